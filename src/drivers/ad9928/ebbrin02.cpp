// Ebbrin02: the cooled colour camera (GRBG) with the 6 MP sensor, on Deskorn01's readouts and
// line timing, with software and external trigger. It has no colour matrix, no white-balance
// pre-gains and no output curve of its own: its engine keeps its identity matrix, unity gains and
// no output table.
#include "camera/kestrio_impl.h"
#include "drivers/ad9928/ebbrin.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ad9928 {

const Ad9928Model kEbbrin02Model{
    kDeskorn01Modes, std::size(kDeskorn01Modes), BinnedAtIndex1, wire::kAd9928Handshake6Mp, 0xA2504, kDeskorn01Timing,
    {53846, false}, 1400, 3};

}  // namespace ad9928

namespace ebbrin02_local {

constexpr KestrioResolution kResolutions[] = {{2748, 2200}, {2748, 1092}};
constexpr uint32_t kColourFlags = 0x1B4CC2;
constexpr ModelRowSpec kUsb3Row{"Ebbrin02", kColourFlags, 1, 2, 0, kResolutions, {ids::kEbbrin02, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Ebbrin02(USB2.0)", ids::kEbbrin02Usb2);

constexpr uint16_t kGainRange[3] = {100, 4700, 100};
constexpr uint32_t kExpoRange[3] = {60, 1000000000, 100000};
constexpr double kNoColorMatrix[9] = {};

HolderDefaults Defaults()
{
    HolderDefaults defaults = ad9928::CooledDefaults(eSizeEbbrin02::kRows);
    defaults.handsColorMatrix = false;
    defaults.handsOutputTone = false;
    return defaults;
}

}  // namespace ebbrin02_local

const ModelTraits &CommUsbEbbrin02::Traits()
{
    using namespace ebbrin02_local;
    static const ModelTraits traits =
        ad9928::Ad9928Traits(eSizeEbbrin02::kRows, std::size(eSizeEbbrin02::kRows), Defaults(), ad9928::kEbbrin02Model,
                             ad9928::Ad9928Ops<ad9928::kEbbrin02Model>::With(), 0, 64);
    return traits;
}

namespace ebbrin02_local {

class ImplEbbrin02 : public KestrioImpl<ImplEbbrin02, CommUsbEbbrin02, CameraBufferT<12097208>, eSizeEbbrin02, 2, 0,
                                        1, false> {
public:
    static constexpr char kClassName[] = "Ebbrin02";
    static constexpr float kPixelSize = 4.54f;
    static constexpr int kMaxFrameRates[2] = {7, 13};
    static constexpr int kOutsideFrameRate = 7;
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = ebbrin02_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = ebbrin02_local::kGainRange;

    using KestrioImpl::KestrioImpl;
    KESTRIO_COOLED_CAMERA_SLOTS
};

}  // namespace ebbrin02_local

KESTRIO_DEFINE_TWIN_MODEL(ebbrin02_local, Ebbrin02, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
