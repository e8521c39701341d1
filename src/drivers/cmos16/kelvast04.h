// Kelvast04: the device classes of the model, for the camera class in kelvast04.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/cmos16/kelvast01.h"

namespace kestrio::drivers {

// Four bulk transfers of up to 114,688 bytes (32 lines of the full width) on endpoint 0x81.
class CdtusbKelvast04 : public CEzusbCmos<4, 114688, 1> {
public:
    using CEzusbCmos::CEzusbCmos;
};

class CommUsbKelvast04 : public CommUsb<CommUsbKelvast04, CdtusbKelvast04> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeKelvast04 {
    static constexpr ResolutionRow kRows[3] = {{3584, 2746, 1, 1}, {1792, 1372, 2, 1}, {896, 680, 4, 1}};
};

}  // namespace kestrio::drivers
