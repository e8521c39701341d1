// Cestrel01: the uncooled colour camera (GRBG) with the 6 MP sensor: Deskorn01's
// readouts on Deskorn03's line timing, a software trigger only.
#include "camera/kestrio_impl.h"
#include "drivers/ad9928/cestrel.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ad9928 {

// No cooling registers and no trigger input on this board.
const Ad9928Model kCestrel01Model{
    kDeskorn01Modes, std::size(kDeskorn01Modes), BinnedAtIndex1, wire::kAd9928Handshake6Mp, 0xA2504, kDeskorn03Timing,
    {53846, false}, 1400, 3, false, false, false};

}  // namespace ad9928

namespace cestrel01_local {

// There is one entry per row of eSizeCestrel01::kRows, in the same order.
constexpr KestrioResolution kResolutions[] = {{2748, 2200}, {2748, 1092}};
constexpr uint32_t kFlags = 0x84042;
constexpr ModelRowSpec kUsb3Row{"Cestrel01", kFlags, 1, 2, 0, kResolutions, {ids::kCestrel01, 0, 0}};
// This is the same row with its own USB 2.0 name and id.
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Cestrel01(USB2.0)", ids::kCestrel01Usb2);

// With the model's gain factor of 1400, GainToCode maps 100 to code 89 (x = 2.8, 8.94 dB) and 4700
// to code 1023 (x = 131.6, 42.39 dB).
constexpr uint16_t kGainRange[3] = {100, 4700, 100};
// The first two values equal the clamp in ExposureToLines, so requests outside 60 us to
// 1,000,000,000 us are clamped there anyway.
constexpr uint32_t kExpoRange[3] = {60, 1000000000, 100000};
constexpr int kPreGains[3] = {379, 256, 408};
constexpr double kColorMatrix[9] = {
    1.47234,   -0.482594, 0.010254,   //
    -0.233591, 1.405095,  -0.171505,  //
    0.189322,  -0.81178,  1.622458,
};

// This starts from the uncooled defaults for the size rows, then replaces the colour matrix and
// supplies white-balance pre-gains, marking them present.
HolderDefaults Defaults()
{
    HolderDefaults defaults = ad9928::UncooledDefaults(eSizeCestrel01::kRows);
    std::copy(std::begin(kColorMatrix), std::end(kColorMatrix), defaults.colorMatrix);
    defaults.hasWbPreGain = true;
    std::copy(std::begin(kPreGains), std::end(kPreGains), defaults.wbPreGain);
    return defaults;
}

}  // namespace cestrel01_local

const ModelTraits &CommUsbCestrel01::Traits()
{
    using namespace cestrel01_local;
    // This is a function-local static, so it is built once, on the first call. The transfer size
    // comes from the device class, and lines per transfer is 0.
    static const ModelTraits traits =
        ad9928::Ad9928Traits(eSizeCestrel01::kRows, std::size(eSizeCestrel01::kRows), Defaults(), ad9928::kCestrel01Model,
                             ad9928::Ad9928Ops<ad9928::kCestrel01Model>::With(), CdtusbCestrel01::kTransferBytes, 0);
    return traits;
}

namespace cestrel01_local {

class ImplCestrel01 : public KestrioImpl<ImplCestrel01, CommUsbCestrel01, CameraBufferT<12097208>, eSizeCestrel01, 2, 0,
                                         1, false> {
public:
    static constexpr char kClassName[] = "Cestrel01";
    static constexpr float kPixelSize = 4.54f;
    static constexpr int kMaxFrameRates[2] = {7, 13};
    static constexpr int kOutsideFrameRate = 7;
    static constexpr const double *kColorMatrix = cestrel01_local::kColorMatrix;
    static constexpr const uint32_t *kExpoRange = cestrel01_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = cestrel01_local::kGainRange;
    // These are the same values as kPreGains, element by element, so a change to kPreGains changes
    // both.
    static constexpr int kColorOffset[3] = {kPreGains[0], kPreGains[1], kPreGains[2]};

    using KestrioImpl::KestrioImpl;
    KESTRIO_UNCOOLED_CAMERA_SLOTS
};

}  // namespace cestrel01_local

// Both rows, the USB3 one and its USB 2.0 twin, are passed with the implementation's namespace.
KESTRIO_DEFINE_TWIN_MODEL(cestrel01_local, Cestrel01, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
