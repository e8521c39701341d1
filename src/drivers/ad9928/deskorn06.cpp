// Deskorn06: the monochrome twin of Deskorn05 (the same three readouts of the 2.8 MP sensor,
// tables and timing), cooled, with software and external trigger.
#include "camera/kestrio_impl.h"
#include "drivers/ad9928/deskorn.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ad9928 {

// Before its first speed the front end counts the 6 MP sensor's line of 3184 clocks.
const Ad9928Model kDeskorn06Model{
    kDeskorn05Modes, std::size(kDeskorn05Modes), ModeOfIndex, wire::kAd9928Handshake28Mp, 0xA2505, kDeskorn05Timing,
    {53846, false}, 1400, 1, true, true, false, 3184};

}  // namespace ad9928

namespace deskorn06_local {

constexpr KestrioResolution kResolutions[] = {{1938, 1460}, {1610, 1212}, {1930, 1092}};
constexpr uint32_t kMonoFlags = 0x1B4CD2;
constexpr ModelRowSpec kUsb3Row{"Deskorn06", kMonoFlags, 1, 3, 0, kResolutions, {ids::kDeskorn06, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Deskorn06(USB2.0)", ids::kDeskorn06Usb2);

constexpr uint16_t kGainRange[3] = {100, 4700, 100};
constexpr uint32_t kExpoRange[3] = {60, 1000000000, 100000};
constexpr double kNoColorMatrix[9] = {};

HolderDefaults Defaults()
{
    HolderDefaults defaults = ad9928::CooledDefaults(eSizeDeskorn06::kRows);
    ad9928::MakeMono(defaults);
    return defaults;
}

}  // namespace deskorn06_local

const ModelTraits &CommUsbDeskorn06::Traits()
{
    using namespace deskorn06_local;
    static const ModelTraits traits =
        ad9928::Ad9928Traits(eSizeDeskorn06::kRows, std::size(eSizeDeskorn06::kRows), Defaults(), ad9928::kDeskorn06Model,
                             ad9928::Ad9928Ops<ad9928::kDeskorn06Model>::With(), CdtusbDeskorn06::kTransferBytes, 0);
    return traits;
}

namespace deskorn06_local {

class ImplDeskorn06 : public KestrioImpl<ImplDeskorn06, CommUsbDeskorn06, CameraBufferT<5663348>, eSizeDeskorn06, 3,
                                         0, 1, false> {
public:
    static constexpr char kClassName[] = "Deskorn06";
    static constexpr float kPixelSize = 4.54f;
    static constexpr int kMaxFrameRates[3] = {15, 20, 25};
    static constexpr int kOutsideFrameRate = 15;
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = deskorn06_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = deskorn06_local::kGainRange;

    using KestrioImpl::KestrioImpl;
    KESTRIO_COOLED_CAMERA_SLOTS
};

}  // namespace deskorn06_local

KESTRIO_DEFINE_TWIN_MODEL(deskorn06_local, Deskorn06, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
