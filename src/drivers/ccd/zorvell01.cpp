// Zorvell01: 1024 x 768 colour progressive CCD on an FX2 board without an FPGA, at two pixel
// clocks (16 and 8 MHz), with its own colour matrix, white-balance pre-gains and raw lookup table.
#include "drivers/ccd/zorvell01.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::ccd {

namespace zorvell01_local {

// The register key of the table's speed entry, {0x30, 0x0}. MakeInitTable receives it together
// with the table.
constexpr uint16_t kZorvell01SpeedKey = 0x30;

// Register:value in table order; {kInitPauseKey, ms} pauses, the speed entry's value is unused.
constexpr CcdInitEntry kZorvell01Table[] = {
    {0x7F, 0x0}, {0x10, 0x1}, {0x15, 0x0}, {0x0, 0x4}, {0x16, 0x1}, {kInitPauseKey, 1},
    {0x7F, 0x1}, {0x0, 0x4FA009}, {0x1, 0x9102D}, {0x2, 0x55000}, {0x3, 0xA5}, {0x4, 0xA5055},
    {0x5, 0x69000}, {0x6, 0xB9}, {0x7, 0x0}, {0x8, 0x0}, {0x9, 0x0}, {0xA, 0x0},
    {0xB, 0x0}, {0x60, 0x4FA009}, {0x61, 0x9102D}, {0x62, 0x3520F5}, {0x63, 0xA5055}, {0x64, 0x0},
    {0x65, 0xA5055}, {0x66, 0x0}, {0x67, 0xB9069}, {0x68, 0x0}, {0x69, 0x0}, {0x6A, 0x0},
    {0x6B, 0x0}, {0x6C, 0x0}, {0x6D, 0x0}, {0x6E, 0x0}, {0x80, 0x8C}, {0x81, 0x1001},
    {0x82, 0x4FA000}, {0x83, 0xEE001}, {0x84, 0xC902D}, {0x85, 0x0}, {0x86, 0x0}, {0x87, 0x2D006},
    {0x88, 0xC}, {0x89, 0x1001}, {0x8A, 0x4FA000}, {0x8B, 0xEE001}, {0x8C, 0xC902D}, {0x8D, 0x0},
    {0x8E, 0x0}, {0x8F, 0x2D006}, {0xD0, 0x1001}, {0xD1, 0x0}, {0xD2, 0xF00E}, {0xD3, 0x0},
    {0xD4, 0x4FA318}, {0xD5, 0x1C0}, {0xD6, 0xE00E}, {0xD7, 0x0}, {0x7F, 0x0}, {0x15, 0x1},
    {kInitPauseKey, 1}, {0x1, 0x9F}, {0x2, 0x0}, {0x3, 0x4}, {0x11, 0x1}, {0x12, 0x1},
    {0x14, 0x0}, {0x16, 0x1}, {0x18, 0x0}, {0x19, 0x0}, {0x1A, 0x0}, {0x1B, 0x200000},
    {0x1C, 0x0}, {0x21, 0x0}, {0x22, 0x180FA}, {0x30, 0x0}, {0x31, 0x1001}, {0x33, 0x801},
    {0x34, 0x0}, {0x35, 0x1249}, {0x36, 0x24}, {0x37, 0x100}, {0x40, 0x0}, {0x41, 0xFFFFFF},
    {0x42, 0xFFFFFF}, {0x50, 0xF}, {0x51, 0x383350}, {0x52, 0x383350}, {0x53, 0xFFFFFF}, {0x54, 0xFFFFFF},
    {0x62, 0x14}, {0x63, 0x1F4000}, {0x64, 0x1}, {0x65, 0x99069}, {0x66, 0xFFFFFF}, {0x67, 0x0},
    {0x68, 0x1000}, {0x69, 0x1}, {0x6A, 0x0}, {0x6B, 0x0}, {0x6C, 0x0}, {0x6D, 0x1},
    {0x6E, 0x0}, {0x6F, 0x0}, {0x70, 0x0}, {0x71, 0x0}, {0x20, 0x1}, {0x11, 0x1},
    {0x13, 0x1}, {kInitPauseKey, 48}, {0x13, 0x0}, {0x15, 0x1},
};

}  // namespace zorvell01_local

// Built from the table and the speed key. kModel below holds its address, along with the gain's
// and the timing's.
const CcdInitTable kZorvell01InitTable =
    MakeInitTable(zorvell01_local::kZorvell01Table, zorvell01_local::kZorvell01SpeedKey, true);
// 848 clocks before the first line of a period; 16 or 8 clocks a microsecond.
const FrameLineTiming kZorvell01Timing = {80000, 160000, 848, 1274, 792, 0x62, 0, 0x63, 791, {160, 60000000, 62000}};
// Gain is written to register 0x01, using the same code as Zorvell06's short form.
const GainCode kZorvell01Gain = {561, 256, 0x01};

// Only a few entries are the sensor's own (0 to 9, 16, 32, 64, 128, 192, 224, 240, 255); the
// others are drawn straight between them, rounded half up.
const uint8_t kZorvell01RawLut[256] = {
      0,   0,   1,   1,   1,   1,   2,   2,   2,   4,   5,   6,   7,   8,   9,  10,
     11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,
     27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,
     44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,
     60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  70,  71,  72,  73,  74,
     75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,
     91,  91,  92,  93,  94,  95,  96,  97,  98,  99, 100, 101, 102, 103, 104, 105,
    106, 107, 108, 109, 110, 111, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120,
    121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136,
    137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152,
    154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169,
    170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185,
    186, 187, 188, 189, 191, 192, 193, 194, 195, 196, 198, 199, 200, 201, 202, 203,
    205, 206, 207, 208, 209, 210, 211, 213, 214, 215, 216, 217, 218, 220, 221, 222,
    223, 224, 225, 226, 227, 228, 229, 230, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};

}  // namespace kestrio::ccd

namespace kestrio::drivers {

namespace zorvell01_local {

// Must agree with the row in eSizeZorvell01 and with the 1024 x 768 passed to SensorDefaults.
constexpr KestrioResolution kResolutions[] = {{1024, 768}};
// There is no mono flag because this is a colour sensor; its Bayer order is set in Traits().
constexpr ModelRowSpec kRow{"Zorvell01", ModelFlagCcdProgressive, 1, 1, 0, kResolutions, {ids::kZorvell01, 0, 0}};

// Holds the same three values as the timing's last field, so change both together. The camera
// class reports this array.
constexpr uint32_t kZorvell01ExpoRange[3] = {160, 60000000, 62000};
// aeGainLimit below equals the top of this range, 500.
constexpr uint16_t kZorvell01GainRange[3] = {100, 500, 100};
// Each row sums to about 1 (first row: 1.54096 - 0.529985 - 0.0109804 = 0.99999), so a neutral
// grey keeps its level.
constexpr double kZorvell01ColorMatrix[9] = {
    1.54096,   -0.529985, -0.0109804,  //
    -0.224953, 1.48832,   -0.263372,   //
    0.0341369, -0.733514, 1.69938,
};
// Copied into the defaults' white-balance pre-gains and, entry by entry, into the camera class's
// kColorOffset, so both read 352, 218, 305.
constexpr int kZorvell01PreGains[3] = {352, 218, 305};
// 64,000 ms is 64 s, which is 4 s past the exposure range's top of 60,000,000 when that is read as
// microseconds.
constexpr uint32_t kFrameDeadlineMs = 64000;
// Bayer code 2. Zorvell06 uses 0 for GBRG and 1 for RGGB.
constexpr int kBayerBggr = 2;

// Gives the table, gain and timing only, with no form set, because this board always takes the
// short write form.
constexpr ccd::CcdModel kModel{&ccd::kZorvell01InitTable, &ccd::kZorvell01Gain, &ccd::kZorvell01Timing};

HolderDefaults Defaults()
{
    // Starts from the common sensor defaults for these ranges and this size; the lines below
    // override the fields where this model differs.
    HolderDefaults defaults = SensorDefaults(kZorvell01GainRange, kZorvell01ExpoRange, 1024, 768);
    defaults.aeTimeLimit = 350000;
    defaults.aeGainLimit = 500;
    // One defect table, shared by every mode.
    defaults.defectTableCount = 1;
    defaults.defectTablesByMode = false;
    // Copies all nine coefficients, so defaults.colorMatrix must hold at least nine.
    std::copy(std::begin(kZorvell01ColorMatrix), std::end(kZorvell01ColorMatrix), defaults.colorMatrix);
    defaults.hasWbPreGain = true;
    std::copy(std::begin(kZorvell01PreGains), std::end(kZorvell01PreGains), defaults.wbPreGain);
    // Stores a pointer, not a copy; the table is a namespace-scope array, so it outlives the
    // defaults.
    defaults.rawLut = ccd::kZorvell01RawLut;
    return defaults;
}

ModelTraits Traits()
{
    // The transfer size is the board class's 65,536 bytes. The sensor ops are bound to kModel
    // through the template argument.
    ModelTraits traits = ccd::CcdTraits(eSizeZorvell01::kRows, Defaults(), CdtusbZorvell01::kTransferBytes, kFrameDeadlineMs,
                                        ccd::CcdSensorOps<kModel>::With());
    // CcdTraits takes no Bayer order, so it is set afterwards.
    traits.bayerOrder = kBayerBggr;
    return traits;
}

}  // namespace zorvell01_local

const ModelTraits &CommUsbZorvell01::Traits()
{
    // Built once, on the first call; each call returns the same object.
    static const ModelTraits traits = zorvell01_local::Traits();
    return traits;
}

namespace zorvell01_local {

// Frame buffer: the frame (1024 x 768) plus 1536 bytes.
class ImplZorvell01 : public KestrioImpl<ImplZorvell01, CommUsbZorvell01, CameraBufferT<787968>, eSizeZorvell01, 1, 0,
                                         1, false> {
public:
    static constexpr char kClassName[] = "Zorvell01";
    static constexpr float kPixelSize = 4.65f;
    static constexpr int kMaxFrameRates[1] = {16};
    static constexpr const double *kColorMatrix = kZorvell01ColorMatrix;
    // Taken from kZorvell01PreGains so the two cannot drift apart.
    static constexpr int kColorOffset[3] = {kZorvell01PreGains[0], kZorvell01PreGains[1], kZorvell01PreGains[2]};
    // These are the same arrays that Defaults() uses, so the camera class and the defaults report
    // one range.
    static constexpr const uint32_t *kExpoRange = kZorvell01ExpoRange;
    static constexpr const uint16_t *kGainRange = kZorvell01GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace zorvell01_local

KESTRIO_DEFINE_MODEL(zorvell01_local, Zorvell01, kRow)

}  // namespace kestrio::drivers
