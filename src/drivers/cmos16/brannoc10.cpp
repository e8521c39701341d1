// Brannoc10: 8 MP colour camera on an FX2 board over USB2 with a hardware region of interest: the camera sends
// only the window. One pixel clock; a speed sets the line length, programmed with the window on
// the read thread.
#include "drivers/cmos16/brannoc10.h"

#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"
#include "usb/device_ids.h"

namespace kestrio::drivers {

namespace brannoc10_local {

using cmos16::FieldWindow;
using cmos16::Fx2StandardSensor;
using cmos16::GainCode;
using cmos16::StartUp;

constexpr KestrioResolution kResolutions[] = {{3264, 2448}, {1600, 1200}, {800, 600}};
// Colour CMOS with bin/skip modes, and a hardware region of interest.
constexpr ModelRowSpec kRow{"Brannoc10", ModelFlagSensorCmos | ModelFlagBinSkip | ModelFlagHwRoi, 5, 3, 3,
                            kResolutions, {ids::kBrannoc10, 0, 0}};

constexpr uint32_t kModelExpoRange[3] = {400, 2000000, 6400};
constexpr uint16_t kModelGainRange[3] = {100, 300, 100};

// Design B, 8 MP: 48 pixel clocks per microsecond at every speed.
constexpr Fx2StandardSensor kSensor{
    true,
    StartUp::Polled,
    wire::kCmos16SensorId,
    cmos16::kFx2Standard8MpRows,
    {
        // first column, first row, frame length, line length bin / skip, read mode bin / skip
        FieldWindow{232, 158, 2891, {9528, 9528}, {0x0041, 0x0041}},
        FieldWindow{156, 104, 1600, {5200, 5200}, {0x04C3, 0x00C3}},
        FieldWindow{96, 54, 900, {2800, 2800}, {0x05C7, 0x01C7}},
    },
    {4, 1, 8, 1, 4, 32},
    48,
    400,
    2000000,
    GainCode::PiecesB,
    {115, 100, true},   // the binary 1.15 lies just below it
    {158, 100, false},  // the binary 1.58 lies just above it
    5,
    {
        // added to twice the window's width, speeds 0 to 5, per resolution
        {3000, 2500, 2000, 1500, 1000, 440},
        {2000, 1800, 1500, 1200, 800, 416},
        {1200, 1000, 800, 700, 600, 450},
    },
    0,
    0,
    52224,
};

}  // namespace brannoc10_local

const cmos16::Fx2StandardSensor &CommUsbBrannoc10::Sensor()
{
    using namespace brannoc10_local;
    return kSensor;
}

const ModelTraits &CommUsbBrannoc10::Traits()
{
    using namespace brannoc10_local;
    static const ModelTraits traits = cmos16::Fx2StandardTraits<kSensor>(
        cmos16::Fx2StandardDefaults(kSensor, kModelExpoRange, cmos16::kDesignBColorMatrix, cmos16::kDesignBRawLut));
    return traits;
}

namespace brannoc10_local {

class ImplBrannoc10
    : public KestrioImpl<ImplBrannoc10, CommUsbBrannoc10, CameraBufferT<7994048>, eSizeBrannoc10, 3, 3, 5, true> {
public:
    static constexpr char kClassName[] = "Brannoc10";
    static constexpr float kPixelSize = 1.67f;
    static constexpr int kMaxFrameRates[3] = {2, 8, 27};
    static constexpr int kOutsideFrameRate = 27;
    static constexpr const double *kColorMatrix = cmos16::kDesignBColorMatrix;
    static constexpr const uint32_t *kExpoRange = kModelExpoRange;
    static constexpr const uint16_t *kGainRange = kModelGainRange;
    static constexpr unsigned kDefaultPreviewIndex = 2;
    static constexpr uint16_t kInitialSpeed = 5;

    using KestrioImpl::KestrioImpl;
};

}  // namespace brannoc10_local

KESTRIO_DEFINE_MODEL(brannoc10_local, Brannoc10, kRow)

}  // namespace kestrio::drivers
