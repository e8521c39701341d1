// Brannoc15: the grey 5 MP camera: one gain for every channel, fixed line lengths, a
// mirrored window and no colour path.
#include "drivers/cmos8/brannoc15.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace brannoc15_local {

constexpr KestrioResolution kResolutions[] = {{2592, 1944}, {1280, 960}, {640, 480}};

constexpr ModelRowSpec kRow{"Brannoc15", ModelFlagSensorCmos | ModelFlagHwRoi | ModelFlagMono | ModelFlagBinSkip, cmos8::five_mp::kMaxSpeed, 3, 3,
                            kResolutions, {ids::kBrannoc15, 0, 0}};

constexpr cmos8::five_mp::Variant kVariant{false, false, true, true};

}  // namespace brannoc15_local

const ModelTraits &CommUsbBrannoc15::Traits()
{
    using namespace brannoc15_local;
    static const ModelTraits traits = cmos8::five_mp::Traits(kVariant);
    return traits;
}

namespace brannoc15_local {

// Frame buffer: the full frame (2592 x 1944) plus 3104 bytes.
class ImplBrannoc15 : public KestrioImpl<ImplBrannoc15, CommUsbBrannoc15, CameraBufferT<5041952>, eSizeBrannoc15, 3, 3, 6, true>,
                      public cmos8::five_mp::Constants {
public:
    static constexpr char kClassName[] = "Brannoc15";
    static constexpr const double *kColorMatrix = cmos8::five_mp::kNoColorMatrix;
    using KestrioImpl::KestrioImpl;
};

}  // namespace brannoc15_local

KESTRIO_DEFINE_MODEL(brannoc15_local, Brannoc15, kRow)

}  // namespace kestrio::drivers
