// The 10 MP cameras (Brannoc13, Dervale07, Fyllane04 with a hardware region of interest, Jorvane01
// without): their device classes, for the camera classes in their files and for tests that drive
// the device object alone. The first three are design B of the FX2 standard-map sensors, one
// record per sensor set-up.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/cmos16/fx2_standard.h"
#include "drivers/framework.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// The FX2 board: four bulk transfers of 114,688 bytes (64 lines of 1792) on endpoint 0x82.
class CEzusbFx2Cmos114688 : public CEzusbCmos<4, 114688, 2> {
public:
    using CEzusbCmos::CEzusbCmos;
    // The board leaves its streaming state before the device closes.
    ~CEzusbFx2Cmos114688() override;
};

namespace cmos16 {
// Brannoc13's sensor set-up, and the one Dervale07 and Fyllane04 share.
extern const Fx2StandardSensor kBrannoc13Sensor;
extern const Fx2StandardSensor kDervale07Sensor;
// Jorvane01's line length per resolution and speed (its exposure divides by it too).
uint16_t Jorvane01LineLength(int index, uint16_t speed);
}  // namespace cmos16

#define KESTRIO_TEN_MP_DEVICE(Name)                                                                 \
    class Cdtusb##Name : public CEzusbFx2Cmos114688 {                                              \
    public:                                                                                        \
        using CEzusbFx2Cmos114688::CEzusbFx2Cmos114688;                                            \
    };                                                                                             \
    class CommUsb##Name : public CommUsb<CommUsb##Name, Cdtusb##Name> {                            \
    public:                                                                                        \
        using CommUsb::CommUsb;                                                                    \
        static const ModelTraits &Traits();                                                        \
    };                                                                                             \
    struct eSize##Name {                                                                           \
        static constexpr const ResolutionRow (&kRows)[3] = cmos16::kFx2Standard10MpRows;           \
    };

KESTRIO_TEN_MP_DEVICE(Brannoc13)
KESTRIO_TEN_MP_DEVICE(Dervale07)
KESTRIO_TEN_MP_DEVICE(Fyllane04)
KESTRIO_TEN_MP_DEVICE(Jorvane01)

#undef KESTRIO_TEN_MP_DEVICE

}  // namespace kestrio::drivers
