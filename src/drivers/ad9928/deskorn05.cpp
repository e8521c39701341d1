// Deskorn05: the 2.8 MP colour cooled CCD camera (RGGB), three readouts: 1938 x 1460, 1610 x
// 1212 and 1930 x 1092.
#include "camera/kestrio_impl.h"
#include "drivers/ad9928/deskorn.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ad9928 {

namespace deskorn05_local {

// Defines the 2.8 MP sensor's shared readouts and the Deskorn05 camera. kDeskorn05Modes,
// kDeskorn05Timing and ModeOfIndex are declared in deskorn.h and reused by Cestrel02 and
// Cestrel03. Each of the three modes has its own table, and the timing carries a four-register
// own-field tail where the 6 MP timing has two. Defaults() adds colour to the cooled defaults.
// Traits() joins them with kDeskorn05Model once, passing the board's fixed transfer size.
// ImplDeskorn05 wires the cooled slots.
constexpr TableRow kIndex0Rows[] = {
    {0x560, 0x1},       {0x561, 0x100000},  {0x562, 0x940},     {0x563, 0x5A000},
    {0x564, 0x3FFFFFF}, {0x565, 0x3FFFFFF}, {0x566, 0x3FFFFFF}, {0x567, 0x5F1},
    {0x568, 0x2002},    {0x569, 0x0},       {0x56A, 0x1FFF},    {0x56B, 0x1FFF},
    {0x56C, 0x1FFF},    {0x56D, 0x1FFF},    {0x56E, 0x1FFF},    {0x56F, 0x1FFF},
};
// The index 1 and index 2 tables differ only in 0x564 and 0x565; every other register value is
// shared.
constexpr TableRow kIndex1Rows[] = {
    {0x560, 0x300801},  {0x561, 0x1100000}, {0x562, 0x893E},    {0x563, 0xA000},
    {0x564, 0xD800D},   {0x565, 0xA60529},  {0x566, 0x3FFFFFF}, {0x567, 0x4F3},
    {0x568, 0x2002},    {0x569, 0x0},       {0x56A, 0x1FFF},    {0x56B, 0x1FFF},
    {0x56C, 0x1FFF},    {0x56D, 0x1FFF},    {0x56E, 0x1FFF},    {0x56F, 0x1FFF},
};
constexpr TableRow kIndex2Rows[] = {
    {0x560, 0x300801},  {0x561, 0x1100000}, {0x562, 0x893E},    {0x563, 0xA000},
    {0x564, 0xE400D},   {0x565, 0x9764B7},  {0x566, 0x3FFFFFF}, {0x567, 0x4F3},
    {0x568, 0x2002},    {0x569, 0x0},       {0x56A, 0x1FFF},    {0x56B, 0x1FFF},
    {0x56C, 0x1FFF},    {0x56D, 0x1FFF},    {0x56E, 0x1FFF},    {0x56F, 0x1FFF},
};
// Picked by mode index, which ModeOfIndex makes equal to the resolution index.
constexpr ModeTable kTables[] = {
    {kIndex0Rows, std::size(kIndex0Rows), false},
    {kIndex1Rows, std::size(kIndex1Rows), false},
    {kIndex2Rows, std::size(kIndex2Rows), false},
};

// The first two addresses are the 6 MP tail's; 0x532 and 0x55A continue the same 0x28 step.
constexpr LineTiming::Tail kTail[] = {{0x04E2, LineTiming::Tail::Own},
                                      {0x050A, LineTiming::Tail::Own},
                                      {0x0532, LineTiming::Tail::Own},
                                      {0x055A, LineTiming::Tail::Own}};

}  // namespace deskorn05_local

const ReadoutMode kDeskorn05Modes[3] = {
    {&deskorn05_local::kTables[0], 1938, 1460, 397, 2366, 64, 1561},
    {&deskorn05_local::kTables[1], 1610, 1212, 397, 2366, 109, 1347},
    {&deskorn05_local::kTables[2], 1930, 1092, 397, 2366, 115, 1347},
};
// The last three pairs step by 1020: their first values are 1, 2 and 4 times 1020, and their
// second values 0, 1 and 3 times 1020.
const LineTiming kDeskorn05Timing{
    398, {344, 0, true, false}, {3329, 344, false, true}, deskorn05_local::kTail, std::size(deskorn05_local::kTail), {375, 348, true, true},
    {1020, 0}, {2040, 1020}, {4080, 3060}};

// Returns its argument unchanged, so resolution 2 selects kDeskorn05Modes[2] (1930 x 1092); it
// checks no bounds itself.
unsigned ModeOfIndex(unsigned resolution)
{
    return resolution;
}

// Before its first speed the front end counts the 6 MP sensor's line of 3184 clocks, as the
// other models of the board do.
const Ad9928Model kDeskorn05Model{
    kDeskorn05Modes, std::size(kDeskorn05Modes), ModeOfIndex, wire::kAd9928Handshake28Mp, 0xA2505, kDeskorn05Timing,
    {53846, false}, 1400, 1, true, true, false, 3184};

}  // namespace ad9928

namespace deskorn05_local {

constexpr KestrioResolution kResolutions[] = {{1938, 1460}, {1610, 1212}, {1930, 1092}};
constexpr uint32_t kColourFlags = 0x1B4CC2;
constexpr ModelRowSpec kUsb3Row{"Deskorn05", kColourFlags, 1, 3, 0, kResolutions, {ids::kDeskorn05, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Deskorn05(USB2.0)", ids::kDeskorn05Usb2);

constexpr uint16_t kGainRange[3] = {100, 4700, 100};
constexpr uint32_t kExpoRange[3] = {60, 1000000000, 100000};
constexpr int kPreGains[3] = {403, 256, 442};
// Identical to Cestrel02's; each row sums to 1.
constexpr double kColorMatrix[9] = {
    1.207408,  -0.202043, -0.005365,  //
    -0.123718, 1.149408,  -0.025689,  //
    0.090248,  -0.433927, 1.343679,
};

HolderDefaults Defaults()
{
    // Literal sizes must follow eSizeDeskorn05::kRows.
    HolderDefaults defaults = ad9928::CooledDefaults(1938, 1460, 3);
    std::copy(std::begin(kColorMatrix), std::end(kColorMatrix), defaults.colorMatrix);
    defaults.hasWbPreGain = true;
    std::copy(std::begin(kPreGains), std::end(kPreGains), defaults.wbPreGain);
    return defaults;
}

}  // namespace deskorn05_local

const ModelTraits &CommUsbDeskorn05::Traits()
{
    using namespace deskorn05_local;
    // Passes CdtusbDeskorn05::kTransferBytes (a fixed 131,072 bytes) and 0, rather than
    // Deskorn01's 0 and 64.
    static const ModelTraits traits =
        ad9928::Ad9928Traits(eSizeDeskorn05::kRows, 3, Defaults(), ad9928::kDeskorn05Model,
                             ad9928::Ad9928Ops<ad9928::kDeskorn05Model>::With(), CdtusbDeskorn05::kTransferBytes, 0);
    return traits;
}

namespace deskorn05_local {

// Same buffer size as Cestrel02 and Cestrel03, which share these readouts.
class ImplDeskorn05 : public KestrioImpl<ImplDeskorn05, CommUsbDeskorn05, CameraBufferT<5663348>, eSizeDeskorn05, 3,
                                         0, 1, false> {
public:
    static constexpr char kClassName[] = "Deskorn05";
    static constexpr float kPixelSize = 4.54f;
    // Rates for 1938 x 1460, 1610 x 1212 and 1930 x 1092, in that order.
    static constexpr int kMaxFrameRates[3] = {15, 20, 25};
    static constexpr int kOutsideFrameRate = 15;
    static constexpr const double *kColorMatrix = deskorn05_local::kColorMatrix;
    static constexpr const uint32_t *kExpoRange = deskorn05_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = deskorn05_local::kGainRange;
    static constexpr int kColorOffset[3] = {kPreGains[0], kPreGains[1], kPreGains[2]};

    using KestrioImpl::KestrioImpl;
    KESTRIO_COOLED_CAMERA_SLOTS
};

}  // namespace deskorn05_local

KESTRIO_DEFINE_TWIN_MODEL(deskorn05_local, Deskorn05, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
