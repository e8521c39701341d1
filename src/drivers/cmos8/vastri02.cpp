// Vastri02: Brannoc08's camera under its own name and product ID.
#include "drivers/cmos8/vastri02.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace vastri02_local {

constexpr KestrioResolution kResolutions[] = {{2592, 1944}, {1280, 960}, {640, 480}};

constexpr ModelRowSpec kRow{"Vastri02", ModelFlagSensorCmos | ModelFlagHwRoi | ModelFlagBinSkip, cmos8::five_mp::kMaxSpeed, 3, 3,
                            kResolutions, {ids::kVastri02, 0, 0}};

constexpr cmos8::five_mp::Variant kVariant{false, false, false, false};

}  // namespace vastri02_local

const ModelTraits &CommUsbVastri02::Traits()
{
    using namespace vastri02_local;
    static const ModelTraits traits = cmos8::five_mp::Traits(kVariant);
    return traits;
}

namespace vastri02_local {

// Frame buffer: the full frame (2592 x 1944) plus 3104 bytes.
class ImplVastri02 : public KestrioImpl<ImplVastri02, CommUsbVastri02, CameraBufferT<5041952>, eSizeVastri02, 3, 3, 6, true>,
                      public cmos8::five_mp::Constants {
public:
    static constexpr char kClassName[] = "Vastri02";
    using KestrioImpl::KestrioImpl;
};

}  // namespace vastri02_local

KESTRIO_DEFINE_MODEL(vastri02_local, Vastri02, kRow)

}  // namespace kestrio::drivers
