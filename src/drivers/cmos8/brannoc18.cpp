// Brannoc18: the 3.1 MP colour camera that reads a centred 1600 x 1200 window of the sensor.
#include "drivers/cmos8/brannoc18.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace brannoc18_local {

// Each step halves the previous size, matching the 1, 2 and 4 factors of eSizeBrannoc18's rows.
constexpr KestrioResolution kResolutions[] = {{1600, 1200}, {800, 600}, {400, 300}};

constexpr ModelRowSpec kRow{"Brannoc18", ModelFlagSensorCmos, cmos8::qxga::kMaxSpeed, 3, 3, kResolutions, {ids::kBrannoc18, 0, 0}};

// Centred on the 2048 x 1536 array from Brannoc17's origin: row 20 + (1536 - 1200) / 2 = 188 and
// column 32 + (2048 - 1600) / 2 = 256.
constexpr cmos8::qxga::Model kModel{
    {188, 256, 1200, 1600}, 3, {0x00, 0x11, 0x03},
    {{11472, 6336, 5736, 3468, 3168, 2868}, {7376, 4388, 3688, 2494, 2194, 1844}, {4472, 2936, 2236, 1768, 1468, 1118}},
    false, 10, false, {244, 2000000, 94000}, {100, 500, 100}, cmos8::qxga::kColorMatrixA, false, {}, false};

}  // namespace brannoc18_local

const ModelTraits &CommUsbBrannoc18::Traits()
{
    using namespace brannoc18_local;
    // Built from kModel and the rows on the first call, then returned by reference on every later
    // call.
    static const ModelTraits traits = cmos8::qxga::Traits(kModel, eSizeBrannoc18::kRows);
    return traits;
}

namespace brannoc18_local {

// Frame buffer: the full frame plus one line and 512 bytes.
class ImplBrannoc18 : public KestrioImpl<ImplBrannoc18, CommUsbBrannoc18, CameraBufferT<1922112>, eSizeBrannoc18, 3, 3, 5, true>,
    public cmos8::qxga::Constants {
public:
    static constexpr char kClassName[] = "Brannoc18";
    // One maximum frame rate per resolution index, full frame first.
    static constexpr int kMaxFrameRates[3] = {15, 50, 80};
    // These point into kModel, so the camera class and the traits read the same matrix and ranges.
    static constexpr const double *kColorMatrix = kModel.colorMatrix;
    static constexpr const uint32_t *kExpoRange = kModel.expoRange;
    static constexpr const uint16_t *kGainRange = kModel.gainRange;
    static constexpr const int *kColorOffset = cmos8::qxga::kPreGains;

    using KestrioImpl::KestrioImpl;
};

}  // namespace brannoc18_local

KESTRIO_DEFINE_MODEL(brannoc18_local, Brannoc18, kRow)

}  // namespace kestrio::drivers
