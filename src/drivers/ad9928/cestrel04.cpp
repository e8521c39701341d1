// Cestrel04: the uncooled monochrome camera with the 6 MP sensor, on Deskorn03's
// readouts and line timing, a software trigger only.
#include "camera/kestrio_impl.h"
#include "drivers/ad9928/cestrel.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ad9928 {

// No cooling registers and no trigger input on this board.
const Ad9928Model kCestrel04Model{
    kDeskorn03Modes, std::size(kDeskorn03Modes), BinnedAtIndex1, wire::kAd9928Handshake6Mp, 0xA2003, kDeskorn03Timing,
    {53846, false}, 1400, 3, false, false, false};

}  // namespace ad9928

namespace cestrel04_local {

// Registers the uncooled monochrome Cestrel04 on Deskorn03's 6 MP readouts. Its model record
// repeats kDeskorn03Model's values, the 0xA2003 field included, and spells out three trailing
// false fields. Defaults() makes the uncooled holder grey with ad9928::MakeMono. Traits() joins it
// with that model, once. ImplCestrel04 binds it to the 6 MP buffer size.
constexpr KestrioResolution kResolutions[] = {{2748, 2200}, {2748, 1092}};
constexpr uint32_t kFlags = 0x84052;
// Two resolutions: BinnedAtIndex1 maps index 1 to the binned 2748 x 1092 readout and index 0 to
// the full one.
constexpr ModelRowSpec kUsb3Row{"Cestrel04", kFlags, 1, 2, 0, kResolutions, {ids::kCestrel04, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Cestrel04(USB2.0)", ids::kCestrel04Usb2);

constexpr uint16_t kGainRange[3] = {100, 4700, 100};
constexpr uint32_t kExpoRange[3] = {60, 1000000000, 100000};
constexpr double kNoColorMatrix[9] = {};

HolderDefaults Defaults()
{
    HolderDefaults defaults = ad9928::UncooledDefaults(eSizeCestrel04::kRows);
    ad9928::MakeMono(defaults);
    return defaults;
}

}  // namespace cestrel04_local

const ModelTraits &CommUsbCestrel04::Traits()
{
    using namespace cestrel04_local;
    // Passes kTransferBytes and 0, like the other uncooled models here.
    static const ModelTraits traits =
        ad9928::Ad9928Traits(eSizeCestrel04::kRows, std::size(eSizeCestrel04::kRows), Defaults(), ad9928::kCestrel04Model,
                             ad9928::Ad9928Ops<ad9928::kCestrel04Model>::With(), CdtusbCestrel04::kTransferBytes, 0);
    return traits;
}

namespace cestrel04_local {

// Same buffer size and two-resolution count as Deskorn01 and Deskorn03.
class ImplCestrel04 : public KestrioImpl<ImplCestrel04, CommUsbCestrel04, CameraBufferT<12097208>, eSizeCestrel04, 2, 0,
                                         1, false> {
public:
    static constexpr char kClassName[] = "Cestrel04";
    static constexpr float kPixelSize = 4.54f;
    // One rate per resolution index; kOutsideFrameRate repeats the full readout's 7.
    static constexpr int kMaxFrameRates[2] = {7, 13};
    static constexpr int kOutsideFrameRate = 7;
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = cestrel04_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = cestrel04_local::kGainRange;

    using KestrioImpl::KestrioImpl;
    KESTRIO_UNCOOLED_CAMERA_SLOTS
};

}  // namespace cestrel04_local

KESTRIO_DEFINE_TWIN_MODEL(cestrel04_local, Cestrel04, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
