// Kelvast02: the device classes of the model, for the camera class in kelvast02.cpp and for
// tests that drive the device object alone; and its constants, which Nolvarn01 shares.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/cmos16/map30xx.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// Four bulk transfers of up to 65,536 bytes (32 lines of the full width) on endpoint 0x81.
class CdtusbKelvast02 : public CEzusbCmos<4, 65536, 1> {
public:
    using CEzusbCmos::CEzusbCmos;
};

class CommUsbKelvast02 : public CommUsb<CommUsbKelvast02, CdtusbKelvast02> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeKelvast02 {
    static constexpr ResolutionRow kRows[2] = {{2048, 1534, 1, 1}, {1024, 770, 2, 1}};
};

namespace cmos16 {

// The 3.1 MP sensor's colour matrix, rows in the order the engine takes them; each sums to 1.
inline constexpr double kKelvast02ColorMatrix[9] = {
    1.343064,  -0.187384, -0.15568,  //
    -0.412542, 1.377785,  0.034757,  //
    -0.140301, -0.412295, 1.552596,
};

// Exposure (microseconds) and gain (percent) ranges: minimum, maximum, default.
inline constexpr uint32_t kKelvast02ExpoRange[3] = {100, 2000000, 94000};
inline constexpr uint16_t kKelvast02GainRange[3] = {100, 300, 100};

// The sensor's white-balance pre-gains: red, green, blue (256 = 1.0).
inline constexpr int kKelvast02PreGains[3] = {372, 256, 379};

// What the camera classes of the models with this sensor have in common.
struct Kelvast02Sensor {
    static constexpr float kPixelSize = 2.2f;
    static constexpr int kMaxFrameRates[2] = {28, 60};
    static constexpr const double *kColorMatrix = kKelvast02ColorMatrix;
    static constexpr const uint32_t *kExpoRange = kKelvast02ExpoRange;
    static constexpr const uint16_t *kGainRange = kKelvast02GainRange;
    // The host reads the pre-gains as the colour offset, whether they are in force or not.
    static constexpr int kColorOffset[3] = {kKelvast02PreGains[0], kKelvast02PreGains[1], kKelvast02PreGains[2]};
};

}  // namespace cmos16

}  // namespace kestrio::drivers
