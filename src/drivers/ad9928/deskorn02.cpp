// Deskorn02: the 1.4 MP colour cooled CCD camera (BGGR), one readout of 1360 x 1024 whose
// table also sets the front end's clock control.
#include "camera/kestrio_impl.h"
#include "drivers/ad9928/deskorn.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ad9928 {

namespace deskorn02_local {

// Rows 33 and 34 (0x4E2, 0x50A) come before 0x4E3.
constexpr TableRow k14MpRows[] = {
    {0x01C, 0xFF8000},  {0x138, 0xA2A03},   {0x4C0, 0x3},       {0x4C3, 0x0},       {0x4C4, 0x6FE},
    {0x4C5, 0x0},       {0x4C6, 0xB68009},  {0x4C7, 0x0},       {0x4C8, 0x0},       {0x4C9, 0x0},
    {0x4CA, 0xDFC000},  {0x4CB, 0x2001},    {0x4CC, 0x2001},    {0x4CD, 0x1FFF},    {0x4CE, 0x0},
    {0x4CF, 0x1FFF},    {0x4D0, 0x0},       {0x4D1, 0x1FFF},    {0x4D2, 0x0},       {0x4D3, 0x3FFFFFF},
    {0x4D4, 0x3FFFFFF}, {0x4D5, 0x3FFFFFF}, {0x4D6, 0x3FFFFFF}, {0x4D9, 0x3FFFFFF}, {0x4DA, 0x3FFFFFF},
    {0x4DB, 0x3FFFFFF}, {0x4DC, 0x3FFFFFF}, {0x4DD, 0x3FFFFFF}, {0x4DE, 0x3FFFFFF}, {0x4DF, 0x0},
    {0x4E0, 0x0},       {0x4E1, 0x0},       {0x4E2, 0x5000F},   {0x50A, 0x5000F},   {0x4E3, 0x33C010},
    {0x4E4, 0x0},       {0x4E5, 0x0},       {0x4E6, 0x0},       {0x4E7, 0x0},       {0x560, 0x20},
    {0x561, 0x0},       {0x562, 0x6FE},     {0x563, 0xA000},    {0x564, 0x3FFE006}, {0x565, 0x3FFFFFF},
    {0x566, 0x3FFFFFF}, {0x567, 0x83DFFF},  {0x568, 0xA005},    {0x569, 0xF9FFFF},  {0x56A, 0x1FFF},
    {0x56B, 0x1FFF},    {0x56C, 0x1FFF},    {0x56D, 0x1FFF},    {0x56E, 0x1FFF},    {0x56F, 0x1FFF},
};

constexpr LineTiming::Tail kTail[] = {{0x054F, LineTiming::Tail::Clamp}, {0x0550, LineTiming::Tail::Sample}};

}  // namespace deskorn02_local

// Shared with Deskorn04 through k14MpModes.
const ModeTable k14MpTable{deskorn02_local::k14MpRows, std::size(deskorn02_local::k14MpRows), false};
const ReadoutMode k14MpModes[1] = {{&k14MpTable, 1360, 1024, 430, 1790, 30, 1054}};
// Its first value, 430, equals the readout's fourth field. Its fifth field is zeroed where the 6
// MP timing has {406, 379, true, true}.
const LineTiming k14MpTiming{430,     {393, 56, true, false}, {2561, 337, false, true}, deskorn02_local::kTail, std::size(deskorn02_local::kTail),
                             {0, 0, false, false}, {900, 0}, {900, 0}, {2000, 900}};

// The lambda returns 0 for every index, so any resolution selects the single readout. The fifth
// field is 0 where other models give a value shaped like the table's 0x138 row, 0xA2A03. {30000,
// true}, 1200 and 2 replace the 6 MP models' {53846, false}, 1400 and 3.
const Ad9928Model kDeskorn02Model{
    k14MpModes, 1, [](unsigned) { return 0u; }, wire::kAd9928Handshake14Mp, 0, k14MpTiming, {30000, true}, 1200, 2};

}  // namespace ad9928

namespace deskorn02_local {

constexpr KestrioResolution kResolutions[] = {{1360, 1024}};
constexpr uint32_t kColourFlags = 0x1B4CC2;
constexpr ModelRowSpec kUsb3Row{"Deskorn02", kColourFlags, 1, 1, 0, kResolutions, {ids::kDeskorn02, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Deskorn02(USB2.0)", ids::kDeskorn02Usb2);

constexpr uint16_t kGainRange[3] = {100, 4700, 100};
constexpr uint32_t kExpoRange[3] = {60, 1000000000, 100000};
constexpr int kPreGains[3] = {317, 256, 384};
constexpr double kColorMatrix[9] = {
    1.267239,  -0.312888, -0.028034,  //
    -0.093572, 1.189703,  -0.1849,    //
    0.078343,  -0.444512, 1.24067,
};

HolderDefaults Defaults()
{
    // Literal sizes must follow eSizeDeskorn02::kRows.
    HolderDefaults defaults = ad9928::CooledDefaults(1360, 1024, 1);
    std::copy(std::begin(kColorMatrix), std::end(kColorMatrix), defaults.colorMatrix);
    defaults.hasWbPreGain = true;
    std::copy(std::begin(kPreGains), std::end(kPreGains), defaults.wbPreGain);
    return defaults;
}

}  // namespace deskorn02_local

const ModelTraits &CommUsbDeskorn02::Traits()
{
    using namespace deskorn02_local;
    // Like Deskorn01, passes 0 and 64; the 64 matches CdtusbDeskorn02's 64-line transfers (1360 x
    // 64 = 87,040 bytes).
    static const ModelTraits traits =
        ad9928::Ad9928Traits(eSizeDeskorn02::kRows, 1, Defaults(), ad9928::kDeskorn02Model,
                             ad9928::Ad9928Ops<ad9928::kDeskorn02Model>::With(), 0, 64);
    return traits;
}

namespace deskorn02_local {

class ImplDeskorn02 : public KestrioImpl<ImplDeskorn02, CommUsbDeskorn02, CameraBufferT<2788512>, eSizeDeskorn02, 1,
                                         0, 1, false> {
public:
    static constexpr char kClassName[] = "Deskorn02";
    // Larger than the 4.54 of the 6 MP and 2.8 MP models.
    static constexpr float kPixelSize = 6.45f;
    // One readout, one rate; kOutsideFrameRate equals it.
    static constexpr int kMaxFrameRates[1] = {15};
    static constexpr int kOutsideFrameRate = 15;
    static constexpr const double *kColorMatrix = deskorn02_local::kColorMatrix;
    static constexpr const uint32_t *kExpoRange = deskorn02_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = deskorn02_local::kGainRange;
    static constexpr int kColorOffset[3] = {kPreGains[0], kPreGains[1], kPreGains[2]};

    using KestrioImpl::KestrioImpl;
    KESTRIO_COOLED_CAMERA_SLOTS
};

}  // namespace deskorn02_local

KESTRIO_DEFINE_TWIN_MODEL(deskorn02_local, Deskorn02, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
