// Fyllane02: the device classes of the model, for the camera class in fyllane02.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/cmos8/fx2_3mp_second.h"

namespace kestrio::drivers {

// The FX2 board: four bulk transfers of up to 65,536 bytes on endpoint 0x82.
class CdtusbFyllane02 : public StreamingBoard<CEzusbCmos<4, 65536, 2>>, public WindowTiming {
public:
    using StreamingBoard::StreamingBoard;
};

class CommUsbFyllane02 : public CommUsb<CommUsbFyllane02, CdtusbFyllane02> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeFyllane02 : eSize3mpSecond {};

}  // namespace kestrio::drivers
