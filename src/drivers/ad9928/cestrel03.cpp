// Cestrel03: the monochrome twin of Cestrel02, the one AD9928 model whose engine
// rounds exposures to the light period.
#include "camera/kestrio_impl.h"
#include "drivers/ad9928/cestrel.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ad9928 {

// No cooling registers and no trigger input on this board.
const Ad9928Model kCestrel03Model{
    kDeskorn05Modes, std::size(kDeskorn05Modes), ModeOfIndex, wire::kAd9928Handshake28Mp, 0xA2D05, kDeskorn05Timing,
    {53846, false}, 1400, 0, false, false, true, 3184};

}  // namespace ad9928

namespace cestrel03_local {

// Registers the uncooled monochrome Cestrel03 on the same readouts, timing and resolutions as
// Cestrel02. Defaults() starts from the uncooled defaults and turns them grey through
// ad9928::MakeMono, instead of copying a matrix and pre-gains. Traits() joins them with
// kCestrel03Model, once. ImplCestrel03 ties that to the same buffer size as Cestrel02.
constexpr KestrioResolution kResolutions[] = {{1938, 1460}, {1610, 1212}, {1930, 1092}};
// The colour Cestrel02's 0x84042 plus bit 0x10.
constexpr uint32_t kFlags = 0x84052;
constexpr ModelRowSpec kUsb3Row{"Cestrel03", kFlags, 1, 3, 0, kResolutions, {ids::kCestrel03, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Cestrel03(USB2.0)", ids::kCestrel03Usb2);

constexpr uint16_t kGainRange[3] = {100, 4700, 100};
constexpr uint32_t kExpoRange[3] = {60, 1000000000, 100000};
// All nine entries are zero; it exists only so the class has a kColorMatrix to point at.
constexpr double kNoColorMatrix[9] = {};

HolderDefaults Defaults()
{
    HolderDefaults defaults = ad9928::UncooledDefaults(eSizeCestrel03::kRows);
    ad9928::MakeMono(defaults);
    return defaults;
}

}  // namespace cestrel03_local

// A function-local static, so the traits are built on the first call only and shared after.
const ModelTraits &CommUsbCestrel03::Traits()
{
    using namespace cestrel03_local;
    static const ModelTraits traits =
        ad9928::Ad9928Traits(eSizeCestrel03::kRows, std::size(eSizeCestrel03::kRows), Defaults(), ad9928::kCestrel03Model,
                             ad9928::Ad9928Ops<ad9928::kCestrel03Model>::With(), CdtusbCestrel03::kTransferBytes, 0);
    return traits;
}

namespace cestrel03_local {

// Its last template argument is true where Cestrel02's is false. There is no kColorOffset, as this
// model has no pre-gains.
class ImplCestrel03 : public KestrioImpl<ImplCestrel03, CommUsbCestrel03, CameraBufferT<5663348>, eSizeCestrel03, 3, 0,
                                         1, true> {
public:
    static constexpr char kClassName[] = "Cestrel03";
    static constexpr float kPixelSize = 4.54f;
    static constexpr int kMaxFrameRates[3] = {15, 20, 25};
    static constexpr int kOutsideFrameRate = 15;
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = cestrel03_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = cestrel03_local::kGainRange;

    using KestrioImpl::KestrioImpl;
    // Fan and cooler calls stay at E_NOTIMPL.
    KESTRIO_UNCOOLED_CAMERA_SLOTS
};

}  // namespace cestrel03_local

KESTRIO_DEFINE_TWIN_MODEL(cestrel03_local, Cestrel03, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
