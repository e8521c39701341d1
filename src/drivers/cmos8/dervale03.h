// Dervale03: the device classes of the model, for the camera class in dervale03.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/cmos8/fx2_3mp_second.h"
#include "drivers/fx2_cmos.h"

namespace kestrio::drivers {

// The FX2 board with four bulk transfers of 131,072 bytes on endpoint 0x82.
class CdtusbDervale03 : public CEzusbFx2Cmos131072, public WindowTiming {
public:
    using CEzusbFx2Cmos131072::CEzusbFx2Cmos131072;
};

class CommUsbDervale03 : public CommUsb<CommUsbDervale03, CdtusbDervale03> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeDervale03 : eSize3mpSecond {};

}  // namespace kestrio::drivers
