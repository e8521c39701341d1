// Brannoc10: the device classes of the model, for the camera class in brannoc10.cpp and for tests
// that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/cmos16/fx2_standard.h"
#include "drivers/framework.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// The FX2 board: four bulk transfers of 104,448 bytes (32 lines of the full width) on endpoint 0x82.
class CdtusbBrannoc10 : public CEzusbCmos<4, 104448, 2> {
public:
    using CEzusbCmos::CEzusbCmos;
    ~CdtusbBrannoc10() override
    {
        SetDeviceState(wire::kStateStopped);
        CloseDevice();
    }
};

class CommUsbBrannoc10 : public CommUsb<CommUsbBrannoc10, CdtusbBrannoc10> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
    // The model's constants, for tests.
    static const cmos16::Fx2StandardSensor &Sensor();
};

struct eSizeBrannoc10 {
    static constexpr const ResolutionRow (&kRows)[3] = cmos16::kFx2Standard8MpRows;
};

}  // namespace kestrio::drivers
