// Dervale10: the device classes of the model, for the camera class in dervale10.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/sony/kelvast06.h"

namespace kestrio::drivers {

// A USB2 board: four bulk transfers of up to 131,072 bytes on endpoint 0x82.
class CdtusbDervale10 : public sony::Fx2SonyBoard<CEzusbCmosSony<4, 131072, 2>> {
public:
    using Fx2SonyBoard::Fx2SonyBoard;
};

class CommUsbDervale10 : public CommUsb<CommUsbDervale10, CdtusbDervale10> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeDervale10 {
    static constexpr ResolutionRow kRows[3] = {{2048, 1536, 1, 1}, {1024, 768, 2, 1}, {684, 512, 3, 1}};
};

}  // namespace kestrio::drivers
