// Brannoc14 and its FX2 twins Dervale08 and Fyllane03: the device classes of the models, for
// their camera classes and for tests that drive the device object alone.
#pragma once

#include "drivers/cmos16/fx2_14mp.h"

namespace kestrio::drivers {

#define KESTRIO_FX2_CMOS14_MODEL(Name)                                                              \
    class Cdtusb##Name : public CEzusbFx2Cmos131072 {                                               \
    public:                                                                                         \
        using CEzusbFx2Cmos131072::CEzusbFx2Cmos131072;                                             \
    };                                                                                              \
    class CommUsb##Name : public CommUsb<CommUsb##Name, Cdtusb##Name> {                             \
    public:                                                                                         \
        using CommUsb::CommUsb;                                                                     \
        static const ModelTraits &Traits();                                                         \
    };                                                                                              \
    using eSize##Name = eSizeFx2Cmos14;

KESTRIO_FX2_CMOS14_MODEL(Brannoc14)
KESTRIO_FX2_CMOS14_MODEL(Dervale08)
KESTRIO_FX2_CMOS14_MODEL(Fyllane03)

#undef KESTRIO_FX2_CMOS14_MODEL

namespace cmos16 {

// The sensor data of Brannoc14, and of its two twins (alike but for name and product ID).
extern const Fx2Cmos14Sensor kBrannoc14Sensor;
extern const Fx2Cmos14Sensor kDervale08Sensor;

}  // namespace cmos16

}  // namespace kestrio::drivers
