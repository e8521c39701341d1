// Deskorn03: the monochrome twin of Deskorn01 (the same 6 MP readouts, its own binned table,
// no line extension at speed 1 on the USB3 row).
#include "camera/kestrio_impl.h"
#include "drivers/ad9928/deskorn.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ad9928 {

namespace deskorn03_local {

// Defines Deskorn03, the monochrome 6 MP cooled camera. It reuses Deskorn01's full table, timing
// tail and BinnedAtIndex1, and supplies its own binned table, readouts, timing and model.
// kDeskorn03Modes, kDeskorn03Timing and the 0xA2003 field are reused by Cestrel04. Defaults()
// turns the cooled defaults grey field by field, instead of through ad9928::MakeMono.
constexpr TableRow kBinnedRows[] = {
    {0x560, 0x300801},  {0x561, 0x1100000}, {0x562, 0x8C70},    {0x563, 0x4601E},
    {0x564, 0xB402B},   {0x565, 0x9CC4D0},  {0x566, 0x3FFFFFF}, {0x567, 0x4BB},
    {0x568, 0x2002},    {0x569, 0x0},       {0x56A, 0x1FFF},    {0x56B, 0x1FFF},
    {0x56C, 0x1FFF},    {0x56D, 0x1FFF},    {0x56E, 0x1FFF},    {0x56F, 0x1FFF},
};
// Its rows differ from Deskorn01's binned table only at 0x563, 0x564 and 0x565.
constexpr ModeTable kBinnedTable{kBinnedRows, std::size(kBinnedRows), false};

}  // namespace deskorn03_local

// Index 1's last two fields are 119 and 1211, where Deskorn01 has 140 and 1291; index 0 is
// Deskorn01's.
const ReadoutMode kDeskorn03Modes[2] = {
    {&k6MpFullTable, 2748, 2200, 436, 3184, 61, 2261},
    {&deskorn03_local::kBinnedTable, 2748, 1092, 436, 3184, 119, 1211},
};
// Same as kDeskorn01Timing except {800, 0} in place of {800, 30}.
const LineTiming kDeskorn03Timing{
    436, {375, 0, true, false}, {3329, 375, false, true}, k6MpTimingTail, std::size(k6MpTimingTail), {406, 379, true, true}, {800, 0},
    {1400, 900}, {5000, 4000}};

const Ad9928Model kDeskorn03Model{
    kDeskorn03Modes, std::size(kDeskorn03Modes), BinnedAtIndex1, wire::kAd9928Handshake6Mp, 0xA2003, kDeskorn03Timing,
    {53846, false}, 1400, 3};

}  // namespace ad9928

namespace deskorn03_local {

constexpr KestrioResolution kResolutions[] = {{2748, 2200}, {2748, 1092}};
// The colour flags 0x1B4CC2 plus bit 0x10.
constexpr uint32_t kMonoFlags = 0x1B4CD2;
constexpr ModelRowSpec kUsb3Row{"Deskorn03", kMonoFlags, 1, 2, 0, kResolutions, {ids::kDeskorn03, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Deskorn03(USB2.0)", ids::kDeskorn03Usb2);

constexpr uint16_t kGainRange[3] = {100, 4700, 100};
constexpr uint32_t kExpoRange[3] = {60, 1000000000, 100000};
constexpr double kNoColorMatrix[9] = {};

HolderDefaults Defaults()
{
    HolderDefaults defaults = ad9928::CooledDefaults(2748, 2200, 2);
    // No colour matrix or pre-gains are copied, and the class has no kColorOffset.
    defaults.colour = false;
    defaults.handsColorMatrix = false;
    defaults.handsOutputTone = false;
    // Both kinds of context take the library's output curve; only the colour stages are left out.
    defaults.greyOutputTone = true;
    defaults.greyDeepOutputTone = true;
    return defaults;
}

}  // namespace deskorn03_local

const ModelTraits &CommUsbDeskorn03::Traits()
{
    using namespace deskorn03_local;
    // The row count 2 and the 0, 64 pair match Deskorn01.
    static const ModelTraits traits =
        ad9928::Ad9928Traits(eSizeDeskorn03::kRows, 2, Defaults(), ad9928::kDeskorn03Model,
                             ad9928::Ad9928Ops<ad9928::kDeskorn03Model>::With(), 0, 64);
    return traits;
}

namespace deskorn03_local {

class ImplDeskorn03 : public KestrioImpl<ImplDeskorn03, CommUsbDeskorn03, CameraBufferT<12097208>, eSizeDeskorn03, 2,
                                         0, 1, false> {
public:
    static constexpr char kClassName[] = "Deskorn03";
    static constexpr float kPixelSize = 4.54f;
    static constexpr int kMaxFrameRates[2] = {7, 13};
    static constexpr int kOutsideFrameRate = 7;
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = deskorn03_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = deskorn03_local::kGainRange;

    using KestrioImpl::KestrioImpl;
    // The same cooled slots as Deskorn01.
    KESTRIO_COOLED_CAMERA_SLOTS
};

}  // namespace deskorn03_local

KESTRIO_DEFINE_TWIN_MODEL(deskorn03_local, Deskorn03, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
