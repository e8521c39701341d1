// Zorvell13, shown to the host as "Zorvell05": Zorvell12's board with a colour sensor (RGGB
// Bayer): its own gain scale, colour matrix, white-balance pre-gains and raw lookup table.
#include "drivers/ccd/zorvell13.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::ccd {

// kModel pairs this gain code with Zorvell12's init table, FPGA framing and line timing.
const GainCode kZorvell13Gain = {773, 335, 0x05};

// Only a few entries are the sensor's own (0 to 17, 32, 64, 128, 192, 224, 240, 255); the
// others are drawn straight between them, rounded half up.
const uint8_t kZorvell13RawLut[256] = {
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   1,   1,   2,
      2,   4,   5,   6,   7,   8,   9,  10,  11,  13,  14,  15,  16,  17,  18,  19,
     20,  21,  22,  23,  24,  25,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,
     38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  50,  51,  52,  53,  54,
     55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,
     71,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,
     86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99, 100, 101,
    102, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116,
    117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132,
    133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148,
    149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164,
    165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180,
    181, 182, 184, 185, 186, 188, 189, 190, 192, 193, 194, 195, 197, 198, 199, 201,
    202, 203, 205, 206, 207, 209, 210, 211, 213, 214, 215, 216, 218, 219, 220, 222,
    223, 224, 225, 226, 227, 228, 229, 230, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};

}  // namespace kestrio::ccd

namespace kestrio::drivers {

namespace zorvell13_local {

constexpr KestrioResolution kResolutions[] = {{1360, 1024}};
// The host sees the name "Zorvell05", while the camera class's kClassName is "Zorvell13".
constexpr ModelRowSpec kRow{"Zorvell05", ModelFlagCcdProgressive, 1, 1, 0, kResolutions, {ids::kZorvell13, 0, 0}};

// Minimum, maximum and default exposure. The 60,000,000 maximum is 60 s, 4 s under
// kFrameDeadlineMs.
constexpr uint32_t kZorvell13ExpoRange[3] = {127, 60000000, 110000};
constexpr uint16_t kZorvell13GainRange[3] = {100, 500, 100};
// Used twice: copied into the defaults' colorMatrix and exposed as ImplZorvell13::kColorMatrix.
constexpr double kZorvell13ColorMatrix[9] = {
    1.61359,   -0.576641, -0.0369465,  //
    -0.246383, 1.64853,   -0.402151,   //
    0.0333748, -0.752198, 1.71882,
};
// Copied into the defaults' wbPreGain and also used element by element as
// ImplZorvell13::kColorOffset.
constexpr int kZorvell13PreGains[3] = {337, 221, 311};
constexpr uint32_t kFrameDeadlineMs = 64000;
// Stored in traits.bayerOrder after CcdTraits returns.
constexpr int kBayerRggb = 1;

// Must stay constexpr because CcdSensorOps<kModel> takes it as a template argument.
constexpr ccd::CcdModel kModel{&ccd::kZorvell12InitTable, &ccd::kZorvell13Gain, nullptr, &ccd::kZorvell12Fpga,
                               &ccd::kZorvell12Lines};

// Starts from SensorDefaults with the ranges and 1360 x 1024 size, then overrides fields. The
// automatic-exposure time limit of 350,000 is far below the 60 s maximum, and the gain limit of
// 500 equals the gain range's top.
HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kZorvell13GainRange, kZorvell13ExpoRange, 1360, 1024);
    defaults.aeTimeLimit = 350000;
    defaults.aeGainLimit = 500;
    // A single defect table, not one per mode, since there is only one resolution.
    defaults.defectTableCount = 1;
    defaults.defectTablesByMode = false;
    std::copy(std::begin(kZorvell13ColorMatrix), std::end(kZorvell13ColorMatrix), defaults.colorMatrix);
    defaults.hasWbPreGain = true;
    std::copy(std::begin(kZorvell13PreGains), std::end(kZorvell13PreGains), defaults.wbPreGain);
    defaults.rawLut = ccd::kZorvell13RawLut;
    return defaults;
}

ModelTraits Traits()
{
    // The transfer size and frame deadline go to CcdTraits alongside the sensor ops built from
    // kModel.
    ModelTraits traits = ccd::CcdTraits(eSizeZorvell13::kRows, Defaults(), ccd::kZorvell12TransferBytes,
                                        kFrameDeadlineMs, ccd::CcdSensorOps<kModel>::With());
    // Set after CcdTraits, so it replaces whatever order CcdTraits filled in.
    traits.bayerOrder = kBayerRggb;
    return traits;
}

}  // namespace zorvell13_local

const ModelTraits &CommUsbZorvell13::Traits()
{
    // Built once on the first call and shared afterwards.
    static const ModelTraits traits = zorvell13_local::Traits();
    return traits;
}

namespace zorvell13_local {

// Frame buffer: the frame (1360 x 1024) plus 1872 bytes.
class ImplZorvell13 : public KestrioImpl<ImplZorvell13, CommUsbZorvell13, CameraBufferT<1394512>, eSizeZorvell13, 1,
                                         0, 1, false> {
public:
    static constexpr char kClassName[] = "Zorvell13";
    static constexpr float kPixelSize = 4.65f;
    static constexpr int kMaxFrameRates[1] = {12};
    static constexpr const double *kColorMatrix = kZorvell13ColorMatrix;
    // Built from the pre-gains entry by entry so the two stay equal.
    static constexpr int kColorOffset[3] = {kZorvell13PreGains[0], kZorvell13PreGains[1], kZorvell13PreGains[2]};
    static constexpr const uint32_t *kExpoRange = kZorvell13ExpoRange;
    static constexpr const uint16_t *kGainRange = kZorvell13GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace zorvell13_local

KESTRIO_DEFINE_MODEL(zorvell13_local, Zorvell13, kRow)

}  // namespace kestrio::drivers
