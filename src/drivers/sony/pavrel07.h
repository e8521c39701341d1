// Pavrel07: the device classes of the model, for the camera class in pavrel07.cpp and for tests
// that drive the device object alone.
#pragma once

#include "drivers/sony/pavrel03.h"

namespace kestrio::drivers {

// Pavrel03's board and sensor: four bulk transfers of up to 196,608 bytes on endpoint 0x81.
class CdtusbPavrel07 : public sony::I2cSonyBoard<CEzusbCmosSony<4, 196608, 1>> {
public:
    using I2cSonyBoard::I2cSonyBoard;
};

class CommUsbPavrel07 : public CommUsb<CommUsbPavrel07, CdtusbPavrel07> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizePavrel07 {
    static constexpr ResolutionRow kRows[2] = {{3072, 2048, 1, 1}, {1536, 1024, 2, 1}};
};

}  // namespace kestrio::drivers
