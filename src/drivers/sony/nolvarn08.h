// Nolvarn08: Kelvast06's camera under its own name, whose board drives the full readout
// otherwise on a USB2 port. The device classes, for the camera class in nolvarn08.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/sony/kelvast06.h"

namespace kestrio::drivers {

class CdtusbNolvarn08 : public sony::Fx2SonyBoard<CEzusbCmosSony<4, 131072, 1>> {
public:
    using Fx2SonyBoard::Fx2SonyBoard;
};

class CommUsbNolvarn08 : public CommUsb<CommUsbNolvarn08, CdtusbNolvarn08> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeNolvarn08 {
    static constexpr ResolutionRow kRows[2] = {{2048, 1536, 1, 1}, {1024, 768, 2, 1}};
};

}  // namespace kestrio::drivers
