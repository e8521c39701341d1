// Dervale05: the device classes of the model, for the camera class in dervale05.cpp and for tests
// that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/cmos16/fx2_standard.h"
#include "drivers/framework.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// The FX2 board: four bulk transfers of 104,448 bytes (32 lines of the full width) on endpoint 0x82.
class CdtusbDervale05 : public CEzusbCmos<4, 104448, 2> {
public:
    using CEzusbCmos::CEzusbCmos;
    ~CdtusbDervale05() override
    {
        SetDeviceState(wire::kStateStopped);
        CloseDevice();
    }
};

class CommUsbDervale05 : public CommUsb<CommUsbDervale05, CdtusbDervale05> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
    // The model's constants, for tests.
    static const cmos16::Fx2StandardSensor &Sensor();
};

struct eSizeDervale05 {
    static constexpr const ResolutionRow (&kRows)[3] = cmos16::kFx2Standard8MpRows;
};

}  // namespace kestrio::drivers
