// Deskorn01: the 6 MP colour cooled CCD camera (GRBG), read whole (2748 x 2200) or with its
// lines binned in pairs (2748 x 1092).
#include "camera/kestrio_impl.h"
#include "drivers/ad9928/deskorn.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ad9928 {

namespace deskorn01_local {

// Defines the 6 MP sensor's shared pieces and the Deskorn01 camera. The full-readout table, its
// two-register timing tail and BinnedAtIndex1 are declared in deskorn.h and reused by Deskorn03
// and Cestrel04. The binned table, the two readouts, the line timing and kDeskorn01Model belong to
// this model. Defaults() adds the colour matrix and pre-gains to the cooled defaults, Traits()
// joins them with the model once, and ImplDeskorn01 wires the cooled fan and cooler slots.
constexpr TableRow k6MpFullRows[] = {
    {0x560, 0x1},       {0x561, 0x100000},  {0x562, 0xC70},  {0x563, 0x46000},
    {0x564, 0x3FFFFFF}, {0x565, 0x3FFFFFF}, {0x566, 0x3FFFFFF}, {0x567, 0x8D5},
    {0x568, 0x2002},    {0x569, 0x0},       {0x56A, 0x1FFF}, {0x56B, 0x1FFF},
    {0x56C, 0x1FFF},    {0x56D, 0x1FFF},    {0x56E, 0x1FFF}, {0x56F, 0x1FFF},
};
// Writes the same sixteen registers, 0x560 to 0x56F, as the full table; only 0x560 to 0x565 and
// 0x567 take other values.
constexpr TableRow kBinnedRows[] = {
    {0x560, 0x300801},  {0x561, 0x1100000}, {0x562, 0x8C70},    {0x563, 0xA001},
    {0x564, 0x7400D},   {0x565, 0xA164F7},  {0x566, 0x3FFFFFF}, {0x567, 0x4BB},
    {0x568, 0x2002},    {0x569, 0x0},       {0x56A, 0x1FFF},    {0x56B, 0x1FFF},
    {0x56C, 0x1FFF},    {0x56D, 0x1FFF},    {0x56E, 0x1FFF},    {0x56F, 0x1FFF},
};
constexpr ModeTable kBinnedTable{kBinnedRows, std::size(kBinnedRows), false};

}  // namespace deskorn01_local

// Also index 0 of kDeskorn03Modes, so a change here changes Deskorn03 too.
const ModeTable k6MpFullTable{deskorn01_local::k6MpFullRows, std::size(deskorn01_local::k6MpFullRows), true};
const LineTiming::Tail k6MpTimingTail[2] = {{0x04E2, LineTiming::Tail::Own}, {0x050A, LineTiming::Tail::Own}};

const ReadoutMode kDeskorn01Modes[2] = {
    {&k6MpFullTable, 2748, 2200, 436, 3184, 61, 2261},
    {&deskorn01_local::kBinnedTable, 2748, 1092, 436, 3184, 140, 1291},
};
// Matches kDeskorn03Timing except for the 30 in {800, 30}, which the header describes as
// Deskorn01's 30 clocks at speed 1 on USB3.
const LineTiming kDeskorn01Timing{
    436, {375, 0, true, false}, {3329, 375, false, true}, k6MpTimingTail, std::size(k6MpTimingTail), {406, 379, true, true}, {800, 30}, {1400, 900},
    {5000, 4000}};

// Index 1 gives 1 (binned). Index 0, 2 or any other gives 0 (full), so an unknown index falls back
// to the full readout.
unsigned BinnedAtIndex1(unsigned resolution)
{
    return resolution == 1 ? 1u : 0u;
}

const Ad9928Model kDeskorn01Model{
    kDeskorn01Modes, std::size(kDeskorn01Modes), BinnedAtIndex1, wire::kAd9928Handshake6Mp, 0xA2504, kDeskorn01Timing,
    {53846, false}, 1400, 3};

}  // namespace ad9928

namespace deskorn01_local {

constexpr KestrioResolution kResolutions[] = {{2748, 2200}, {2748, 1092}};
constexpr uint32_t kColourFlags = 0x1B4CC2;
constexpr ModelRowSpec kUsb3Row{"Deskorn01", kColourFlags, 1, 2, 0, kResolutions, {ids::kDeskorn01, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Deskorn01(USB2.0)", ids::kDeskorn01Usb2);

constexpr uint16_t kGainRange[3] = {100, 4700, 100};
constexpr uint32_t kExpoRange[3] = {60, 1000000000, 100000};
constexpr int kPreGains[3] = {379, 256, 408};
// Rows sum to 1, e.g. 1.47234 - 0.482594 + 0.010254 = 1.0.
constexpr double kColorMatrix[9] = {
    1.47234,   -0.482594, 0.010254,   //
    -0.233591, 1.405095,  -0.171505,  //
    0.189322,  -0.81178,  1.622458,
};

// The sizes are literals here, not eSizeDeskorn01::kRows, so they must follow that table by hand.
HolderDefaults Defaults()
{
    HolderDefaults defaults = ad9928::CooledDefaults(2748, 2200, 2);
    std::copy(std::begin(kColorMatrix), std::end(kColorMatrix), defaults.colorMatrix);
    defaults.hasWbPreGain = true;
    std::copy(std::begin(kPreGains), std::end(kPreGains), defaults.wbPreGain);
    return defaults;
}

}  // namespace deskorn01_local

// The 64 matches CdtusbDeskorn01's 64-line transfers (2748 x 64 = 175,872 bytes); the row count 2
// is also a literal.
const ModelTraits &CommUsbDeskorn01::Traits()
{
    using namespace deskorn01_local;
    static const ModelTraits traits =
        ad9928::Ad9928Traits(eSizeDeskorn01::kRows, 2, Defaults(), ad9928::kDeskorn01Model,
                             ad9928::Ad9928Ops<ad9928::kDeskorn01Model>::With(), 0, 64);
    return traits;
}

namespace deskorn01_local {

// The largest frame at two bytes a sample, and its 4 trailing bytes.
class ImplDeskorn01 : public KestrioImpl<ImplDeskorn01, CommUsbDeskorn01, CameraBufferT<12097208>, eSizeDeskorn01, 2,
                                         0, 1, false> {
public:
    static constexpr char kClassName[] = "Deskorn01";
    static constexpr float kPixelSize = 4.54f;
    static constexpr int kMaxFrameRates[2] = {7, 13};
    static constexpr int kOutsideFrameRate = 7;
    static constexpr const double *kColorMatrix = deskorn01_local::kColorMatrix;
    static constexpr const uint32_t *kExpoRange = deskorn01_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = deskorn01_local::kGainRange;
    static constexpr int kColorOffset[3] = {kPreGains[0], kPreGains[1], kPreGains[2]};

    using KestrioImpl::KestrioImpl;
    // Forwards fan speed, cooler enable and target, and parameter groups to the Cooled* helpers.
    KESTRIO_COOLED_CAMERA_SLOTS
};

}  // namespace deskorn01_local

KESTRIO_DEFINE_TWIN_MODEL(deskorn01_local, Deskorn01, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
