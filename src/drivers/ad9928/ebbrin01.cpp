// Ebbrin01: the cooled monochrome camera with the 6 MP sensor, on Deskorn03's readouts and line
// timing, with software and external trigger. Its engine contexts get no output curve.
#include "camera/kestrio_impl.h"
#include "drivers/ad9928/ebbrin.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ad9928 {

const Ad9928Model kEbbrin01Model{
    kDeskorn03Modes, std::size(kDeskorn03Modes), BinnedAtIndex1, wire::kAd9928Handshake6Mp, 0xA2003, kDeskorn03Timing,
    {53846, false}, 1400, 3};

}  // namespace ad9928

namespace ebbrin01_local {

constexpr KestrioResolution kResolutions[] = {{2748, 2200}, {2748, 1092}};
constexpr uint32_t kMonoFlags = 0x1B4CD2;
constexpr ModelRowSpec kUsb3Row{"Ebbrin01", kMonoFlags, 1, 2, 0, kResolutions, {ids::kEbbrin01, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Ebbrin01(USB2.0)", ids::kEbbrin01Usb2);

constexpr uint16_t kGainRange[3] = {100, 4700, 100};
constexpr uint32_t kExpoRange[3] = {60, 1000000000, 100000};
constexpr double kNoColorMatrix[9] = {};

HolderDefaults Defaults()
{
    HolderDefaults defaults = ad9928::CooledDefaults(eSizeEbbrin01::kRows);
    // Grey contexts that take nothing but a raw table: no output curve at either depth.
    defaults.colour = false;
    defaults.handsColorMatrix = false;
    defaults.handsOutputTone = false;
    return defaults;
}

}  // namespace ebbrin01_local

const ModelTraits &CommUsbEbbrin01::Traits()
{
    using namespace ebbrin01_local;
    static const ModelTraits traits =
        ad9928::Ad9928Traits(eSizeEbbrin01::kRows, std::size(eSizeEbbrin01::kRows), Defaults(), ad9928::kEbbrin01Model,
                             ad9928::Ad9928Ops<ad9928::kEbbrin01Model>::With(), 0, 64);
    return traits;
}

namespace ebbrin01_local {

class ImplEbbrin01 : public KestrioImpl<ImplEbbrin01, CommUsbEbbrin01, CameraBufferT<12097208>, eSizeEbbrin01, 2, 0,
                                        1, false> {
public:
    static constexpr char kClassName[] = "Ebbrin01";
    static constexpr float kPixelSize = 4.54f;
    static constexpr int kMaxFrameRates[2] = {7, 13};
    static constexpr int kOutsideFrameRate = 7;
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = ebbrin01_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = ebbrin01_local::kGainRange;

    using KestrioImpl::KestrioImpl;
    KESTRIO_COOLED_CAMERA_SLOTS
};

}  // namespace ebbrin01_local

KESTRIO_DEFINE_TWIN_MODEL(ebbrin01_local, Ebbrin01, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
