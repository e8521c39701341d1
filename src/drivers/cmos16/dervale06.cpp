// Dervale06: Brannoc12's camera (9 MP, hardware region of interest) with a faster pixel clock: its own PLL,
// line lengths and exposure count.
#include "drivers/cmos16/dervale06.h"

#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"
#include "usb/device_ids.h"

namespace kestrio::drivers {

namespace dervale06_local {

using cmos16::FieldWindow;
using cmos16::Fx2StandardSensor;
using cmos16::GainCode;
using cmos16::StartUp;

constexpr KestrioResolution kResolutions[] = {{3488, 2616}, {1744, 1308}, {872, 654}};
// Colour CMOS with bin/skip modes, and a hardware region of interest.
constexpr ModelRowSpec kRow{"Dervale06", ModelFlagSensorCmos | ModelFlagBinSkip | ModelFlagHwRoi, 5, 3, 3,
                            kResolutions, {ids::kDervale06, 0, 0}};

constexpr uint32_t kModelExpoRange[3] = {400, 2000000, 6400};
constexpr uint16_t kModelGainRange[3] = {100, 300, 100};

// Design B, 9 MP, at 96 pixel clocks per microsecond: Brannoc12's windows with longer lines.
constexpr Fx2StandardSensor kSensor{
    true,
    StartUp::Polled,
    wire::kCmos16SensorId,
    cmos16::kFx2Standard9MpRows,
    {
        // first column, first row, frame length, line length bin / skip, read mode bin / skip
        FieldWindow{120, 74, 2891, {12976, 12976}, {0x0041, 0x0041}},
        FieldWindow{84, 48, 1600, {8488, 8488}, {0x04C3, 0x00C3}},
        FieldWindow{60, 28, 900, {4744, 4744}, {0x05C7, 0x01C7}},
    },
    {6, 1, 12, 1, 1, 24},
    96,
    400,
    2000000,
    GainCode::PiecesB,
    {115, 100, true},   // the binary 1.15 lies just below it
    {158, 100, false},  // the binary 1.58 lies just above it
    5,
    {
        // added to twice the window's width, speeds 0 to 5, per resolution
        {8000, 4000, 3500, 3000, 2500, 2024},
        {5000, 3000, 2500, 1800, 1200, 812},
        {3000, 2000, 1800, 1500, 1250, 756},
    },
    0,
    0,
    55808,
};

}  // namespace dervale06_local

const cmos16::Fx2StandardSensor &CommUsbDervale06::Sensor()
{
    using namespace dervale06_local;
    return kSensor;
}

const ModelTraits &CommUsbDervale06::Traits()
{
    using namespace dervale06_local;
    static const ModelTraits traits = cmos16::Fx2StandardTraits<kSensor>(
        cmos16::Fx2StandardDefaults(kSensor, kModelExpoRange, cmos16::kDesignBColorMatrix, cmos16::kDesignBRawLut));
    return traits;
}

namespace dervale06_local {

class ImplDervale06
    : public KestrioImpl<ImplDervale06, CommUsbDervale06, CameraBufferT<9128608>, eSizeDervale06, 3, 3, 5, true> {
public:
    static constexpr char kClassName[] = "Dervale06";
    static constexpr float kPixelSize = 1.67f;
    static constexpr int kMaxFrameRates[3] = {5, 10, 52};
    static constexpr int kOutsideFrameRate = 52;
    static constexpr const double *kColorMatrix = cmos16::kDesignBColorMatrix;
    static constexpr const uint32_t *kExpoRange = kModelExpoRange;
    static constexpr const uint16_t *kGainRange = kModelGainRange;
    static constexpr unsigned kDefaultPreviewIndex = 2;
    static constexpr uint16_t kInitialSpeed = 5;

    using KestrioImpl::KestrioImpl;
};

}  // namespace dervale06_local

KESTRIO_DEFINE_MODEL(dervale06_local, Dervale06, kRow)

}  // namespace kestrio::drivers
