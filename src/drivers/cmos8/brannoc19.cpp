// Brannoc19: the 3.1 MP colour camera that reads a centred 1280 x 1024 window of the sensor.
#include "drivers/cmos8/brannoc19.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace brannoc19_local {

// Each step halves the previous size, matching the 1, 2 and 4 factors of eSizeBrannoc19's rows.
constexpr KestrioResolution kResolutions[] = {{1280, 1024}, {640, 512}, {320, 256}};

constexpr ModelRowSpec kRow{"Brannoc19", ModelFlagSensorCmos, cmos8::qxga::kMaxSpeed, 3, 3, kResolutions, {ids::kBrannoc19, 0, 0}};

// Centred on the 2048 x 1536 array from Brannoc17's origin: row 20 + (1536 - 1024) / 2 = 276 and
// column 32 + (2048 - 1280) / 2 = 416.
constexpr cmos8::qxga::Model kModel{
    {276, 416, 1024, 1280}, 3, {0x00, 0x11, 0x03},
    {{10192, 5696, 5096, 3148, 2848, 2548}, {6736, 4068, 3368, 2334, 2034, 1684}, {4152, 2776, 2076, 1688, 1388, 1038}},
    true, 10, false, {244, 2000000, 94000}, {100, 500, 100}, cmos8::qxga::kColorMatrixA, false, {}, false};

}  // namespace brannoc19_local

const ModelTraits &CommUsbBrannoc19::Traits()
{
    using namespace brannoc19_local;
    // Built from kModel and the rows on the first call, then returned by reference on every later
    // call.
    static const ModelTraits traits = cmos8::qxga::Traits(kModel, eSizeBrannoc19::kRows);
    return traits;
}

namespace brannoc19_local {

// Frame buffer: the full frame plus one line and 512 bytes.
class ImplBrannoc19 : public KestrioImpl<ImplBrannoc19, CommUsbBrannoc19, CameraBufferT<1312512>, eSizeBrannoc19, 3, 3, 5, true>,
    public cmos8::qxga::Constants {
public:
    static constexpr char kClassName[] = "Brannoc19";
    // One maximum frame rate per resolution index, full frame first.
    static constexpr int kMaxFrameRates[3] = {20, 40, 60};
    // These point into kModel, so the camera class and the traits read the same matrix and ranges.
    static constexpr const double *kColorMatrix = kModel.colorMatrix;
    static constexpr const uint32_t *kExpoRange = kModel.expoRange;
    static constexpr const uint16_t *kGainRange = kModel.gainRange;
    static constexpr const int *kColorOffset = cmos8::qxga::kPreGains;
    // A pixel size of 5.2, a constant that neither Brannoc17's nor Brannoc18's class sets.
    static constexpr float kPixelSize = 5.2f;
    using KestrioImpl::KestrioImpl;
};

}  // namespace brannoc19_local

KESTRIO_DEFINE_MODEL(brannoc19_local, Brannoc19, kRow)

}  // namespace kestrio::drivers
