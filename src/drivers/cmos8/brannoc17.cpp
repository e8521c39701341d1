// Brannoc17: the 3.1 MP colour camera that reads the sensor's whole 2048 x 1536 array.
#include "drivers/cmos8/brannoc17.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace brannoc17_local {

// Each step halves the previous size, matching the 1, 2 and 4 factors of eSizeBrannoc17's rows.
constexpr KestrioResolution kResolutions[] = {{2048, 1536}, {1024, 768}, {512, 384}};

// The row sets no hardware-region or bin/skip flag.
constexpr ModelRowSpec kRow{"Brannoc17", ModelFlagSensorCmos, cmos8::qxga::kMaxSpeed, 3, 3, kResolutions, {ids::kBrannoc17, 0, 0}};

// The first four numbers place the 1536 x 2048 readout at row 20 and column 32, the origin from
// which the centred windows of Brannoc18 and Brannoc19 are offset.
constexpr cmos8::qxga::Model kModel{
    {20, 32, 1536, 2048}, 3, {0x00, 0x11, 0x03},
    {{13264, 7232, 6632, 3916, 3616, 3316}, {8272, 4836, 4136, 2718, 2418, 2068}, {4920, 3160, 2460, 1880, 1580, 1230}},
    true, 10, false, {244, 2000000, 94000}, {100, 500, 100}, cmos8::qxga::kColorMatrixA, false, {}, false};

}  // namespace brannoc17_local

const ModelTraits &CommUsbBrannoc17::Traits()
{
    using namespace brannoc17_local;
    // Built from kModel and the rows on the first call, then returned by reference on every later
    // call.
    static const ModelTraits traits = cmos8::qxga::Traits(kModel, eSizeBrannoc17::kRows);
    return traits;
}

namespace brannoc17_local {

// Frame buffer: the full frame plus one line and 512 bytes.
class ImplBrannoc17 : public KestrioImpl<ImplBrannoc17, CommUsbBrannoc17, CameraBufferT<3148288>, eSizeBrannoc17, 3, 3, 5, true>,
    public cmos8::qxga::Constants {
public:
    static constexpr char kClassName[] = "Brannoc17";
    // One maximum frame rate per resolution index, full frame first.
    static constexpr int kMaxFrameRates[3] = {11, 30, 43};
    // These point into kModel, so the camera class and the traits read the same matrix and ranges.
    static constexpr const double *kColorMatrix = kModel.colorMatrix;
    static constexpr const uint32_t *kExpoRange = kModel.expoRange;
    static constexpr const uint16_t *kGainRange = kModel.gainRange;
    static constexpr const int *kColorOffset = cmos8::qxga::kPreGains;

    using KestrioImpl::KestrioImpl;
};

}  // namespace brannoc17_local

KESTRIO_DEFINE_MODEL(brannoc17_local, Brannoc17, kRow)

}  // namespace kestrio::drivers
