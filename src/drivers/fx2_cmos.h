// The FX2 CMOS boards the drivers share: four bulk transfers of 131,072 or 81,920 bytes on
// endpoint 0x82, sensor registers written (0x0B) and read (0x0A) through the board.
//
// The FX2 CMOS board with four bulk transfers of 131,072 bytes on endpoint 0x82, shared by the
// models on it (the 14 MP family, and the 3.1 MP sensors that use the same board). Compiled
// once; a model's device class derives from it to name it.
#pragma once

#include "usb/ezusb.h"

namespace kestrio::drivers {

class CEzusbFx2Cmos131072 : public CEzusbCmos<4, 131072, 2> {
public:
    using CEzusbCmos::CEzusbCmos;
    // The board leaves its streaming state before the device closes.
    ~CEzusbFx2Cmos131072() override;

    // Asks the camera which sensor variant it carries (request 0x2E) and keeps the answer for
    // IsAltTiming; a failed request counts as the standard variant. Nothing is asked while closed.
    void ReadVariant();
};

// The 81,920-byte board of the 1.2 MP sensors: 64 lines of 1280 pixels a transfer.
class CEzusbFx2Cmos81920 : public CEzusbCmos<4, 81920, 2> {
public:
    using CEzusbCmos::CEzusbCmos;
    // The board leaves its streaming state before the device closes.
    ~CEzusbFx2Cmos81920() override;
};

}  // namespace kestrio::drivers
