// Brannoc14: 14 MP colour camera on the FX2 board, the reference model of its sensor (see
// fx2_14mp.h): 48 pixel clocks per microsecond on the standard variant at every speed.
#include "drivers/cmos16/brannoc14.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace cmos16 {

const Fx2Cmos14Sensor kBrannoc14Sensor{
    {{48, 48, 48, 48, 48, 48}, {36, 36, 36, 36, 36, 36}},
    {
        {{9300, 5200, 3200}, {9100, 5000, 3000}, {8900, 4800, 2800}, {8700, 4600, 2600}, {8500, 4400, 2400},
         {8300, 4200, 2200}},
        {{6000, 4200, 3000}, {5700, 3600, 2700}, {5400, 3300, 2400}, {5100, 3000, 2100}, {4800, 2700, 1800},
         {4500, 2400, 1500}},
    },
    2, 4, 5, nullptr, 20, 30, true,
};

}  // namespace cmos16

namespace brannoc14_local {

constexpr KestrioResolution kResolutions[] = {{4096, 3288}, {2048, 1644}, {1024, 822}};
constexpr ModelRowSpec kRow{"Brannoc14", ModelFlagSensorCmos | ModelFlagBinSkip, 5, 3, 3, kResolutions,
                            {ids::kBrannoc14, 0, 0}};

// Frame buffer: the full frame (4096 x 3288), one more line and 512 bytes.
class ImplBrannoc14 : public KestrioImpl<ImplBrannoc14, CommUsbBrannoc14, CameraBufferT<13472256>, eSizeBrannoc14, 3,
                                         3, 5, true>,
                      public cmos16::Fx2Cmos14Camera {
public:
    static constexpr char kClassName[] = "Brannoc14";
    static constexpr int kMaxFrameRates[3] = {3, 11, 32};

    using KestrioImpl::KestrioImpl;
};

}  // namespace brannoc14_local

const ModelTraits &CommUsbBrannoc14::Traits()
{
    static const ModelTraits traits = cmos16::Fx2Cmos14Ops<cmos16::kBrannoc14Sensor>::Traits();
    return traits;
}

KESTRIO_DEFINE_MODEL(brannoc14_local, Brannoc14, kRow)

}  // namespace kestrio::drivers
