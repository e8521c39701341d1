// Fyllane03: Dervale08 under its own name and product ID.
#include "drivers/cmos16/brannoc14.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace fyllane03_local {

// Each reduced resolution is exactly half and a quarter of 4096 × 3288.
constexpr KestrioResolution kResolutions[] = {{4096, 3288}, {2048, 1644}, {1024, 822}};
constexpr ModelRowSpec kRow{"Fyllane03", ModelFlagSensorCmos | ModelFlagBinSkip, 5, 3, 3, kResolutions,
                            {ids::kFyllane03, 0, 0}};

class ImplFyllane03 : public KestrioImpl<ImplFyllane03, CommUsbFyllane03, CameraBufferT<13472256>, eSizeFyllane03, 3,
                                         3, 5, true>,
                      public cmos16::Fx2Cmos14Camera {
public:
    static constexpr char kClassName[] = "Fyllane03";
    // One maximum frame rate per resolution, in the order of kResolutions.
    static constexpr int kMaxFrameRates[3] = {3, 11, 46};

    using KestrioImpl::KestrioImpl;
};

}  // namespace fyllane03_local

const ModelTraits &CommUsbFyllane03::Traits()
{
    // Built once on first call from the Dervale08 record through the Fx2Cmos14 operations rather
    // than the Fx2Standard ones, so this model takes that sensor's sequences.
    static const ModelTraits traits = cmos16::Fx2Cmos14Ops<cmos16::kDervale08Sensor>::Traits();
    return traits;
}

KESTRIO_DEFINE_MODEL(fyllane03_local, Fyllane03, kRow)

}  // namespace kestrio::drivers
