// Dervale05: Brannoc10's camera (8 MP, hardware region of interest) with a faster pixel clock: its own PLL,
// line lengths and exposure count.
#include "drivers/cmos16/dervale05.h"

#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"
#include "usb/device_ids.h"

namespace kestrio::drivers {

namespace dervale05_local {

using cmos16::FieldWindow;
using cmos16::Fx2StandardSensor;
using cmos16::GainCode;
using cmos16::StartUp;

constexpr KestrioResolution kResolutions[] = {{3264, 2448}, {1600, 1200}, {800, 600}};
// Colour CMOS with bin/skip modes, and a hardware region of interest.
constexpr ModelRowSpec kRow{"Dervale05", ModelFlagSensorCmos | ModelFlagBinSkip | ModelFlagHwRoi, 5, 3, 3,
                            kResolutions, {ids::kDervale05, 0, 0}};

constexpr uint32_t kModelExpoRange[3] = {400, 2000000, 6400};
constexpr uint16_t kModelGainRange[3] = {100, 300, 100};

// Design B, 8 MP, at 96 pixel clocks per microsecond: Brannoc10's windows with longer lines.
constexpr Fx2StandardSensor kSensor{
    true,
    StartUp::Polled,
    wire::kCmos16SensorId,
    cmos16::kFx2Standard8MpRows,
    {
        // first column, first row, frame length, line length bin / skip, read mode bin / skip
        FieldWindow{232, 158, 2891, {12528, 12528}, {0x0041, 0x0041}},
        FieldWindow{156, 104, 1600, {8200, 8200}, {0x04C3, 0x00C3}},
        FieldWindow{96, 54, 900, {4600, 4600}, {0x05C7, 0x01C7}},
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
        {6000, 3500, 3000, 2500, 2200, 1972},
        {3000, 2500, 2000, 1500, 1200, 800},
        {2500, 2000, 1600, 1300, 1000, 700},
    },
    0,
    0,
    52224,
};

}  // namespace dervale05_local

const cmos16::Fx2StandardSensor &CommUsbDervale05::Sensor()
{
    using namespace dervale05_local;
    return kSensor;
}

const ModelTraits &CommUsbDervale05::Traits()
{
    using namespace dervale05_local;
    static const ModelTraits traits = cmos16::Fx2StandardTraits<kSensor>(
        cmos16::Fx2StandardDefaults(kSensor, kModelExpoRange, cmos16::kDesignBColorMatrix, cmos16::kDesignBRawLut));
    return traits;
}

namespace dervale05_local {

class ImplDervale05
    : public KestrioImpl<ImplDervale05, CommUsbDervale05, CameraBufferT<7994048>, eSizeDervale05, 3, 3, 5, true> {
public:
    static constexpr char kClassName[] = "Dervale05";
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

}  // namespace dervale05_local

KESTRIO_DEFINE_MODEL(dervale05_local, Dervale05, kRow)

}  // namespace kestrio::drivers
