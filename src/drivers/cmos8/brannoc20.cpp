// Brannoc20: Brannoc08's camera whose sensor start-up also sets its readout control
// (register 0x20); with it the frames come in the reference's GBRG order at every Start.
#include "drivers/cmos8/brannoc20.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace brannoc20_local {

constexpr KestrioResolution kResolutions[] = {{2592, 1944}, {1280, 960}, {640, 480}};

constexpr ModelRowSpec kRow{"Brannoc20", ModelFlagSensorCmos | ModelFlagHwRoi | ModelFlagBinSkip, cmos8::five_mp::kMaxSpeed, 3, 3,
                            kResolutions, {ids::kBrannoc20, 0, 0}};

constexpr cmos8::five_mp::Variant kVariant{false, false, true, false};

}  // namespace brannoc20_local

const ModelTraits &CommUsbBrannoc20::Traits()
{
    using namespace brannoc20_local;
    static const ModelTraits traits = cmos8::five_mp::Traits(kVariant);
    return traits;
}

namespace brannoc20_local {

// Frame buffer: the full frame (2592 x 1944) plus 3104 bytes.
class ImplBrannoc20 : public KestrioImpl<ImplBrannoc20, CommUsbBrannoc20, CameraBufferT<5041952>, eSizeBrannoc20, 3, 3, 6, true>,
                      public cmos8::five_mp::Constants {
public:
    static constexpr char kClassName[] = "Brannoc20";
    using KestrioImpl::KestrioImpl;
};

}  // namespace brannoc20_local

KESTRIO_DEFINE_MODEL(brannoc20_local, Brannoc20, kRow)

}  // namespace kestrio::drivers
