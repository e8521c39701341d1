// Dervale08: Brannoc14's camera with another clocking of the standard sensor variant (its PLL
// multiplier moves with the speed, and so the exposure clock) and longer lines.
#include "drivers/cmos16/brannoc14.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace cmos16 {

namespace dervale08_local {
constexpr uint16_t kDervale08Multipliers[kFx2Cmos14Speeds] = {80, 112, 112, 128, 128, 128};
}  // namespace dervale08_local

const Fx2Cmos14Sensor kDervale08Sensor{
    {{60, 84, 84, 96, 96, 96}, {36, 36, 36, 36, 36, 36}},
    {
        {{13000, 6000, 3500}, {13000, 6000, 3500}, {11000, 5500, 3000}, {13000, 6000, 3500}, {11000, 5500, 3000},
         {10500, 5300, 2800}},
        {{6600, 4200, 3000}, {5700, 3600, 2700}, {5400, 3300, 2400}, {5100, 3000, 2100}, {4800, 2700, 1800},
         {4500, 2400, 1500}},
    },
    1, 2, 0, dervale08_local::kDervale08Multipliers, 30, 0, false,
};

}  // namespace cmos16

namespace dervale08_local {

constexpr KestrioResolution kResolutions[] = {{4096, 3288}, {2048, 1644}, {1024, 822}};
constexpr ModelRowSpec kRow{"Dervale08", ModelFlagSensorCmos | ModelFlagBinSkip, 5, 3, 3, kResolutions,
                            {ids::kDervale08, 0, 0}};

class ImplDervale08 : public KestrioImpl<ImplDervale08, CommUsbDervale08, CameraBufferT<13472256>, eSizeDervale08, 3,
                                         3, 5, true>,
                      public cmos16::Fx2Cmos14Camera {
public:
    static constexpr char kClassName[] = "Dervale08";
    static constexpr int kMaxFrameRates[3] = {3, 11, 46};

    using KestrioImpl::KestrioImpl;
};

}  // namespace dervale08_local

const ModelTraits &CommUsbDervale08::Traits()
{
    static const ModelTraits traits = cmos16::Fx2Cmos14Ops<cmos16::kDervale08Sensor>::Traits();
    return traits;
}

KESTRIO_DEFINE_MODEL(dervale08_local, Dervale08, kRow)

}  // namespace kestrio::drivers
