// Brannoc09: 8 MP colour camera on an FX2 board over USB2, 3264 x 2448 and, binned or skipped, 1600 x 1200 and
// 800 x 600. A speed sets the sensor's PLL multiplier at once, while frames stream.
#include "drivers/cmos16/brannoc09.h"

#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"
#include "usb/device_ids.h"

namespace kestrio::drivers {

namespace brannoc09_local {

using cmos16::FieldWindow;
using cmos16::Fx2StandardSensor;
using cmos16::GainCode;
using cmos16::StartUp;

constexpr KestrioResolution kResolutions[] = {{3264, 2448}, {1600, 1200}, {800, 600}};
// Colour CMOS with bin/skip modes.
constexpr ModelRowSpec kRow{"Brannoc09", ModelFlagSensorCmos | ModelFlagBinSkip, 6, 3, 3,
                            kResolutions, {ids::kBrannoc09, 0, 0}};

constexpr uint32_t kModelExpoRange[3] = {427, 2000000, 150000};
constexpr uint16_t kModelGainRange[3] = {100, 300, 100};

constexpr double kModelColorMatrix[9] = {2.73213,   -2.18082, 0.448695, -0.708726, 2.55703,
                                    -0.848302, -0.321091, -1.84789, 3.16898};

constexpr uint8_t kRawLut[256] = {
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   1,   1,   1,   2,
      2,   4,   5,   6,   8,   9,  10,  11,  12,  13,  14,  15,  17,  18,  19,  20,
     21,  22,  23,  24,  25,  26,  27,  28,  30,  31,  33,  34,  36,  37,  38,  39,
     40,  41,  42,  43,  44,  45,  46,  47,  48,  50,  51,  52,  54,  55,  56,  57,
     58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,
     74,  75,  77,  78,  79,  80,  81,  83,  84,  85,  86,  88,  89,  90,  91,  92,
     93,  94,  95,  96,  96,  97,  98,  99, 100, 101, 102, 103, 104, 105, 106, 107,
    107, 108, 109, 110, 111, 112, 113, 114, 115, 117, 118, 119, 120, 121, 123, 124,
    125, 126, 127, 129, 130, 131, 132, 133, 135, 136, 137, 138, 139, 141, 142, 143,
    144, 145, 146, 147, 148, 149, 150, 151, 152, 152, 153, 154, 155, 156, 157, 158,
    159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 171, 172, 173,
    174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189,
    190, 191, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206,
    207, 208, 209, 210, 211, 212, 213, 214, 216, 217, 218, 219, 220, 221, 222, 223,
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};

// Design A, 8 MP: the register table after an identification check, the PLL at speed 6 (the
// open then sets the stored speed's multiplier), the whole field of each resolution.
constexpr Fx2StandardSensor kSensor{
    false,
    StartUp::CheckedTable,
    wire::kBrannoc09ChipId,
    cmos16::kFx2Standard8MpRows,
    {
        // first column, first row, frame length, line length bin / skip, read mode bin / skip
        FieldWindow{0, 8, 2560, {10240, 10240}, {0x0224, 0x0224}},
        FieldWindow{32, 32, 1536, {4096, 3500}, {0x066C, 0x026C}},
        FieldWindow{32, 32, 700, {3072, 2560}, {0x06FC, 0x02FC}},
    },
    {4, 1, 8, 1, 4, 64},
    0,
    427,
    2000000,
    GainCode::PiecesA8,
    {125, 100, false},  // 1.25, exact
    {135, 100, false},  // the binary 1.35 lies just above it
    6,
    {},
    0,
    0,
    52224,
};

}  // namespace brannoc09_local

const cmos16::Fx2StandardSensor &CommUsbBrannoc09::Sensor()
{
    using namespace brannoc09_local;
    return kSensor;
}

const ModelTraits &CommUsbBrannoc09::Traits()
{
    using namespace brannoc09_local;
    static const ModelTraits traits = cmos16::Fx2StandardTraits<kSensor>(
        cmos16::Fx2StandardDefaults(kSensor, kModelExpoRange, kModelColorMatrix, kRawLut));
    return traits;
}

namespace brannoc09_local {

class ImplBrannoc09
    : public KestrioImpl<ImplBrannoc09, CommUsbBrannoc09, CameraBufferT<7994048>, eSizeBrannoc09, 3, 3, 6, true> {
public:
    static constexpr char kClassName[] = "Brannoc09";
    static constexpr float kPixelSize = 1.75f;
    static constexpr int kMaxFrameRates[3] = {2, 8, 27};
    static constexpr int kOutsideFrameRate = 27;
    static constexpr const double *kColorMatrix = kModelColorMatrix;
    static constexpr const uint32_t *kExpoRange = kModelExpoRange;
    static constexpr const uint16_t *kGainRange = kModelGainRange;
    static constexpr unsigned kDefaultPreviewIndex = 2;
    static constexpr uint16_t kInitialSpeed = 5;

    using KestrioImpl::KestrioImpl;
};

}  // namespace brannoc09_local

KESTRIO_DEFINE_MODEL(brannoc09_local, Brannoc09, kRow)

}  // namespace kestrio::drivers
