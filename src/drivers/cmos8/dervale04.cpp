// Dervale04: the 5 MP colour camera on a board whose PLL setting depends on the speed alone
// (24 to 48 MHz at every resolution); its windows also set the vertical blanking.
#include "drivers/cmos8/dervale04.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace dervale04_local {

constexpr KestrioResolution kResolutions[] = {{2592, 1944}, {1280, 960}, {640, 480}};

constexpr ModelRowSpec kRow{"Dervale04", ModelFlagSensorCmos | ModelFlagHwRoi | ModelFlagBinSkip, cmos8::five_mp::kMaxSpeed, 3, 3,
                            kResolutions, {ids::kDervale04, 0, 0}};

constexpr cmos8::five_mp::Variant kVariant{true, true, false, false};

}  // namespace dervale04_local

const ModelTraits &CommUsbDervale04::Traits()
{
    using namespace dervale04_local;
    static const ModelTraits traits = cmos8::five_mp::Traits(kVariant);
    return traits;
}

namespace dervale04_local {

// Frame buffer: the full frame (2592 x 1944) plus 3104 bytes.
class ImplDervale04 : public KestrioImpl<ImplDervale04, CommUsbDervale04, CameraBufferT<5041952>, eSizeDervale04, 3, 3, 6, true>,
                      public cmos8::five_mp::Constants {
public:
    static constexpr char kClassName[] = "Dervale04";
    static constexpr int kMaxFrameRates[3] = {7, 20, 56};
    using KestrioImpl::KestrioImpl;
};

}  // namespace dervale04_local

KESTRIO_DEFINE_MODEL(dervale04_local, Dervale04, kRow)

}  // namespace kestrio::drivers
