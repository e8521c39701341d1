// Kelvast06: the device classes of the model, for the camera class in kelvast06.cpp and for
// tests that drive the device object alone; and the constants Nolvarn08 shares.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/sony/fx2_sensor.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// Four bulk transfers of up to 131,072 bytes (64 lines of the full width) on endpoint 0x81.
class CdtusbKelvast06 : public sony::Fx2SonyBoard<CEzusbCmosSony<4, 131072, 1>> {
public:
    using Fx2SonyBoard::Fx2SonyBoard;
};

class CommUsbKelvast06 : public CommUsb<CommUsbKelvast06, CdtusbKelvast06> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeKelvast06 {
    static constexpr ResolutionRow kRows[2] = {{2048, 1536, 1, 1}, {1024, 768, 2, 1}};
};

namespace sony {

inline constexpr double kKelvast06ColorMatrix[9] = {
    1.277592, -0.365244, 0.087652,   //
    -0.20856, 1.316861,  -0.108301,  //
    -0.02804, -0.556305, 1.584345,
};

// The nominal exposure range at full resolution (the sensor's own cap may end it sooner, see
// ExposureRange) and the gain range. The gain register's last step is reached at 409 %.
inline constexpr uint32_t kKelvast06ExpoRange[3] = {244, 8000000, 94000};
inline constexpr uint16_t kKelvast06GainRange[3] = {100, 409, 100};
inline constexpr int kKelvast06PreGains[3] = {230, 252, 255};

// The holder's values of the models with this sensor.
HolderDefaults Kelvast06Defaults();

// What the camera classes of the models with this sensor have in common.
struct Kelvast06Sensor {
    static constexpr float kPixelSize = 2.5f;
    static constexpr int kMaxFrameRates[2] = {13, 33};
    static constexpr int kOutsideFrameRate = 45;
    static constexpr const double *kColorMatrix = kKelvast06ColorMatrix;
    static constexpr const uint32_t *kExpoRange = kKelvast06ExpoRange;
    static constexpr const uint16_t *kGainRange = kKelvast06GainRange;
    static constexpr int kColorOffset[3] = {kKelvast06PreGains[0], kKelvast06PreGains[1], kKelvast06PreGains[2]};
};

}  // namespace sony

}  // namespace kestrio::drivers
