// Kelvast05: the device classes of the model, for the camera class in kelvast05.cpp and for
// tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/framework.h"
#include "usb/device_ids.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// Four bulk transfers of up to 131,072 bytes (32 lines of the full width) on endpoint 0x81.
class CdtusbKelvast05 : public CEzusbCmos<4, 131072, 1> {
public:
    using CEzusbCmos::CEzusbCmos;

    // The variant board answers with the second product ID of its row. Known once the device
    // has been opened; closing keeps it.
    bool IsAltTiming() override
    {
        const uint16_t id = ProductId();
        return id == ids::kKelvast05Variant || id == ids::kKelvast05Usb2Variant;
    }
};

class CommUsbKelvast05 : public CommUsb<CommUsbKelvast05, CdtusbKelvast05> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeKelvast05 {
    static constexpr ResolutionRow kRows[3] = {{4096, 3286, 1, 1}, {2048, 1644, 2, 1}, {1024, 822, 4, 1}};
};

namespace cmos16 {

// The 14 MP sensor's colour matrix, rows in the order the engine takes them. Rows 2 and 3 do
// not sum to 1; the engine gets them normalised while the colour-matrix option is on.
inline constexpr double kKelvast05ColorMatrix[9] = {
    2.068172,  -0.947522, -0.121386,  //
    -0.326285, 1.577588,  -0.213528,  //
    0.022662,  -0.813646, 1.760265,
};

// The sensor's raw lookup table: entry i is the output for raw sample i. Brannoc16's sensor
// takes the same.
extern const uint8_t kKelvast05RawLut[256];

// Exposure (microseconds) and gain (percent) ranges: minimum, maximum, default.
inline constexpr uint32_t kKelvast05ExpoRange[3] = {100, 2000000, 85000};
inline constexpr uint16_t kKelvast05GainRange[3] = {100, 300, 100};

// What the camera classes of the models with this sensor have in common.
struct Kelvast05Sensor {
    static constexpr float kPixelSize = 1.4f;
    static constexpr int kMaxFrameRates[3] = {7, 22, 60};
    static constexpr const double *kColorMatrix = kKelvast05ColorMatrix;
    static constexpr const uint32_t *kExpoRange = kKelvast05ExpoRange;
    static constexpr const uint16_t *kGainRange = kKelvast05GainRange;
};

}  // namespace cmos16

}  // namespace kestrio::drivers
