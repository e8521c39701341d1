// Fyllane06: Fyllane02's camera with software and external trigger through the sensor's own
// trigger read mode, registered under Fyllane02's display name; no still resolutions.
#include "drivers/cmos8/fyllane06.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace fyllane06_local {

constexpr KestrioResolution kResolutions[] = {{2048, 1536}, {1024, 768}, {680, 510}};

constexpr ModelRowSpec kRow{"Fyllane02",
                            ModelFlagSensorCmos | ModelFlagHwRoi | ModelFlagTriggerSoftware |
                                ModelFlagTriggerExternal | ModelFlagTriggerSingle,
                            cmos8::fx2_3mp_second::kMaxSpeed,
                            3,
                            0,
                            kResolutions,
                            {ids::kFyllane06, 0, 0}};

constexpr cmos8::fx2_3mp_second::Variant kVariant{false, true, 65536};

}  // namespace fyllane06_local

const ModelTraits &CommUsbFyllane06::Traits()
{
    using namespace fyllane06_local;
    static const ModelTraits traits = cmos8::fx2_3mp_second::Traits(kVariant, cmos8::fx2_3mp_second::kColorMatrixA);
    return traits;
}

namespace fyllane06_local {

// Frame buffer: the full frame (2048 x 1536) plus 2816 bytes.
class ImplFyllane06 : public KestrioImpl<ImplFyllane06, CommUsbFyllane06, CameraBufferT<3148288>, eSizeFyllane06, 3,
                                         0, 5, true>,
                      public cmos8::fx2_3mp_second::Constants {
public:
    static constexpr char kClassName[] = "Fyllane06";
    using cmos8::fx2_3mp_second::Constants::kColorOffset;
    using KestrioImpl::KestrioImpl;
};

}  // namespace fyllane06_local

KESTRIO_DEFINE_MODEL(fyllane06_local, Fyllane06, kRow)

}  // namespace kestrio::drivers
