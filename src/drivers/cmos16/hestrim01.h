// Hestrim01: the device classes of the model, for the camera class in hestrim01.cpp and for
// tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/cmos16/sensor960.h"
#include "drivers/framework.h"
#include "drivers/fx2_cmos.h"

namespace kestrio::drivers {

class CdtusbHestrim01 : public CEzusbFx2Cmos81920 {
public:
    using CEzusbFx2Cmos81920::CEzusbFx2Cmos81920;
};

class CommUsbHestrim01 : public CommUsb<CommUsbHestrim01, CdtusbHestrim01>, public cmos16::s960::WindowState960 {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

// 640 x 480 is a window of twice the size reduced two by two in the sensor.
struct eSizeHestrim01 {
    static constexpr ResolutionRow kRows[2] = {{1280, 960, 1, 1}, {640, 480, 2, 1}};
};

namespace hestrim01 {
// The model's sensor, for the models of the same design and for tests.
extern const cmos16::s960::WindowSensor960 kSensor;
}  // namespace hestrim01

}  // namespace kestrio::drivers
