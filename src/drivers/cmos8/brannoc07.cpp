// Brannoc07: the 3.1 MP colour camera that reads the sensor's whole array, and a hardware region of
// interest as the sensor's window: only the window's bytes cross USB.
#include "drivers/cmos8/brannoc07.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace brannoc07_local {

constexpr KestrioResolution kResolutions[] = {{2048, 1536}, {1024, 768}, {680, 510}};

constexpr ModelRowSpec kRow{"Brannoc07", ModelFlagSensorCmos | ModelFlagHwRoi, cmos8::qxga::kMaxSpeed, 3, 3, kResolutions, {ids::kBrannoc07, 0, 0}};

constexpr cmos8::qxga::Model kModel{
    {20, 32, 1536, 2048}, 3, {0x00, 0x11, 0x22}, {}, false, 10, true, {244, 2000000, 94000}, {100, 500, 100},
    cmos8::qxga::kColorMatrixB, false, {}, true};

}  // namespace brannoc07_local

const ModelTraits &CommUsbBrannoc07::Traits()
{
    using namespace brannoc07_local;
    static const ModelTraits traits = cmos8::qxga::Traits(kModel, eSizeBrannoc07::kRows);
    return traits;
}

namespace brannoc07_local {

// Frame buffer: the full frame plus one line and 512 bytes.
class ImplBrannoc07 : public KestrioImpl<ImplBrannoc07, CommUsbBrannoc07, CameraBufferT<3148288>, eSizeBrannoc07, 3, 3, 5, true>,
    public cmos8::qxga::Constants {
public:
    static constexpr char kClassName[] = "Brannoc07";
    static constexpr int kMaxFrameRates[3] = {11, 30, 43};
    static constexpr const double *kColorMatrix = kModel.colorMatrix;
    static constexpr const uint32_t *kExpoRange = kModel.expoRange;
    static constexpr const uint16_t *kGainRange = kModel.gainRange;
    static constexpr const int *kColorOffset = cmos8::qxga::kPreGains;

    using KestrioImpl::KestrioImpl;
};

}  // namespace brannoc07_local

KESTRIO_DEFINE_MODEL(brannoc07_local, Brannoc07, kRow)

}  // namespace kestrio::drivers
