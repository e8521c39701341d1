// Brannoc08: the 5 MP colour camera, the family's reference: its row carries two product IDs.
#include "drivers/cmos8/brannoc08.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace brannoc08_local {

constexpr KestrioResolution kResolutions[] = {{2592, 1944}, {1280, 960}, {640, 480}};

constexpr ModelRowSpec kRow{"Brannoc08", ModelFlagSensorCmos | ModelFlagHwRoi | ModelFlagBinSkip, cmos8::five_mp::kMaxSpeed, 3, 3,
                            kResolutions, {ids::kBrannoc08, ids::kBrannoc08Second, 0}};

constexpr cmos8::five_mp::Variant kVariant{false, false, false, false};

}  // namespace brannoc08_local

const ModelTraits &CommUsbBrannoc08::Traits()
{
    using namespace brannoc08_local;
    static const ModelTraits traits = cmos8::five_mp::Traits(kVariant);
    return traits;
}

namespace brannoc08_local {

// Frame buffer: the full frame (2592 x 1944) plus 3104 bytes.
class ImplBrannoc08 : public KestrioImpl<ImplBrannoc08, CommUsbBrannoc08, CameraBufferT<5041952>, eSizeBrannoc08, 3, 3, 6, true>,
                      public cmos8::five_mp::Constants {
public:
    static constexpr char kClassName[] = "Brannoc08";
    using KestrioImpl::KestrioImpl;
};

}  // namespace brannoc08_local

KESTRIO_DEFINE_MODEL(brannoc08_local, Brannoc08, kRow)

}  // namespace kestrio::drivers
