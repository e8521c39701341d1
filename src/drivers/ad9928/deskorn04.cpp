// Deskorn04: the monochrome twin of Deskorn02 (the same readout, table and timing).
#include "camera/kestrio_impl.h"
#include "drivers/ad9928/deskorn.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ad9928 {

// Defines Deskorn04, the monochrome twin of Deskorn02. Its model record repeats kDeskorn02Model
// field for field, with the lambda again sending every resolution index to mode 0. Defaults()
// clears the colour fields of the cooled defaults by hand, as Deskorn03 does, and keeps the grey
// output curve at both depths. Traits() builds the traits once, and ImplDeskorn04 wires the cooled
// fan and cooler slots.
const Ad9928Model kDeskorn04Model{
    k14MpModes, 1, [](unsigned) { return 0u; }, wire::kAd9928Handshake14Mp, 0, k14MpTiming, {30000, true}, 1200, 2};

}  // namespace ad9928

namespace deskorn04_local {

constexpr KestrioResolution kResolutions[] = {{1360, 1024}};
// Deskorn02's flags plus bit 0x10.
constexpr uint32_t kMonoFlags = 0x1B4CD2;
constexpr ModelRowSpec kUsb3Row{"Deskorn04", kMonoFlags, 1, 1, 0, kResolutions, {ids::kDeskorn04, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Deskorn04(USB2.0)", ids::kDeskorn04Usb2);

constexpr uint16_t kGainRange[3] = {100, 4700, 100};
constexpr uint32_t kExpoRange[3] = {60, 1000000000, 100000};
constexpr double kNoColorMatrix[9] = {};

HolderDefaults Defaults()
{
    // Literal sizes must follow eSizeDeskorn04::kRows.
    HolderDefaults defaults = ad9928::CooledDefaults(1360, 1024, 1);
    defaults.colour = false;
    defaults.handsColorMatrix = false;
    defaults.handsOutputTone = false;
    // Both kinds of context take the library's output curve; only the colour stages are left out.
    defaults.greyOutputTone = true;
    defaults.greyDeepOutputTone = true;
    return defaults;
}

}  // namespace deskorn04_local

const ModelTraits &CommUsbDeskorn04::Traits()
{
    using namespace deskorn04_local;
    // The 64 matches CdtusbDeskorn04's 1360 x 64 transfers.
    static const ModelTraits traits =
        ad9928::Ad9928Traits(eSizeDeskorn04::kRows, 1, Defaults(), ad9928::kDeskorn04Model,
                             ad9928::Ad9928Ops<ad9928::kDeskorn04Model>::With(), 0, 64);
    return traits;
}

namespace deskorn04_local {

class ImplDeskorn04 : public KestrioImpl<ImplDeskorn04, CommUsbDeskorn04, CameraBufferT<2788512>, eSizeDeskorn04, 1,
                                         0, 1, false> {
public:
    static constexpr char kClassName[] = "Deskorn04";
    // The 1.4 MP pixel size, as in Deskorn02.
    static constexpr float kPixelSize = 6.45f;
    static constexpr int kMaxFrameRates[1] = {15};
    static constexpr int kOutsideFrameRate = 15;
    // Nine zeros; a mono model has no kColorOffset either.
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = deskorn04_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = deskorn04_local::kGainRange;

    using KestrioImpl::KestrioImpl;
    KESTRIO_COOLED_CAMERA_SLOTS
};

}  // namespace deskorn04_local

KESTRIO_DEFINE_TWIN_MODEL(deskorn04_local, Deskorn04, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
