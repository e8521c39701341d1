// Brannoc11: 9 MP colour camera on an FX2 board over USB2, 3488 x 2616 and, binned or skipped, 1744 x 1308 and
// 872 x 654. A speed sets the sensor's PLL multiplier at once, while frames stream.
#include "drivers/cmos16/brannoc11.h"

#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"
#include "usb/device_ids.h"

namespace kestrio::drivers {

namespace brannoc11_local {

using cmos16::FieldWindow;
using cmos16::Fx2StandardSensor;
using cmos16::GainCode;
using cmos16::StartUp;

constexpr KestrioResolution kResolutions[] = {{3488, 2616}, {1744, 1308}, {872, 654}};
// Colour CMOS with bin/skip modes.
constexpr ModelRowSpec kRow{"Brannoc11", ModelFlagSensorCmos | ModelFlagBinSkip, 6, 3, 3,
                            kResolutions, {ids::kBrannoc11, 0, 0}};

constexpr uint32_t kModelExpoRange[3] = {375, 2000000, 150000};
constexpr uint16_t kModelGainRange[3] = {100, 300, 100};

constexpr double kModelColorMatrix[9] = {2.22622,   -1.36197,   0.13575,  -0.441998, 2.0993,
                                    -0.657303, -0.0654526, -1.28076, 2.34622};

constexpr uint8_t kRawLut[256] = {
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   1,   1,   1,   2,
      2,   3,   5,   6,   7,   8,  10,  11,  12,  13,  14,  15,  16,  17,  19,  20,
     21,  22,  23,  24,  25,  26,  27,  28,  29,  31,  32,  33,  35,  36,  37,  38,
     39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  51,  52,  53,  54,  56,
     57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,
     73,  74,  75,  76,  77,  78,  80,  81,  82,  83,  84,  85,  87,  88,  89,  90,
     91,  92,  93,  94,  95,  96,  97,  98,  98,  99, 100, 101, 102, 103, 104, 105,
    106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 121, 122,
    123, 124, 125, 127, 128, 129, 130, 131, 132, 134, 135, 136, 137, 138, 139, 141,
    142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 152, 153, 154, 155, 156,
    157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 171,
    172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 187, 188,
    189, 190, 191, 192, 193, 194, 195, 196, 197, 199, 200, 201, 202, 203, 204, 205,
    206, 207, 208, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 222, 223,
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};

// Design A, 9 MP: no identification check, the PLL at speed 6, the whole field of each
// resolution with the reset control inside the window group, transfers of one length.
constexpr Fx2StandardSensor kSensor{
    false,
    StartUp::Short,
    0,
    cmos16::kFx2Standard9MpRows,
    {
        // first column, first row, frame length, line length bin / skip, read mode bin / skip
        FieldWindow{0, 0, 2800, {9000, 9000}, {0x0241, 0x0241}},
        FieldWindow{0, 0, 1480, {4500, 3600}, {0x06C3, 0x02C3}},
        FieldWindow{0, 0, 900, {3000, 2000}, {0x07C7, 0x03C7}},
    },
    {4, 1, 8, 1, 4, 64},
    0,
    375,
    2000000,
    GainCode::PiecesA9,
    {118, 100, true},   // the binary 1.18 lies just below it
    {150, 100, false},  // 1.5, exact
    6,
    {},
    0x94D0,
    111616,
    0,
};

}  // namespace brannoc11_local

const cmos16::Fx2StandardSensor &CommUsbBrannoc11::Sensor()
{
    using namespace brannoc11_local;
    return kSensor;
}

const ModelTraits &CommUsbBrannoc11::Traits()
{
    using namespace brannoc11_local;
    static const ModelTraits traits = cmos16::Fx2StandardTraits<kSensor>(
        cmos16::Fx2StandardDefaults(kSensor, kModelExpoRange, kModelColorMatrix, kRawLut));
    return traits;
}

namespace brannoc11_local {

class ImplBrannoc11
    : public KestrioImpl<ImplBrannoc11, CommUsbBrannoc11, CameraBufferT<9128608>, eSizeBrannoc11, 3, 3, 6, true> {
public:
    static constexpr char kClassName[] = "Brannoc11";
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

}  // namespace brannoc11_local

KESTRIO_DEFINE_MODEL(brannoc11_local, Brannoc11, kRow)

}  // namespace kestrio::drivers
