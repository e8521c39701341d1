// Rovask03: the grey twin of Rovask02 (1920 x 1200, fan, software trigger, 8-bit samples or
// 12-bit samples in two bytes), on a board of its own identification word.
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"
#include "drivers/sony/fx2_sensor.h"
#include "drivers/sony/pavrel04.h"
#include "drivers/sony/rovask.h"

namespace kestrio::drivers {

namespace {

using namespace sony;

constexpr KestrioResolution kResolutions[] = {{1920, 1200}};

constexpr uint32_t kMaxSpeed = 2;
constexpr uint32_t kFlags = ModelFlagSensorCmos | ModelFlagMono | ModelFlagGuider | ModelFlagBitDepth12 | ModelFlagFan |
                            ModelFlagTriggerSoftware;
constexpr ModelRowSpec kUsb3Row{"Rovask03", kFlags | ModelFlagUsb3, kMaxSpeed, 1, 0, kResolutions,
                                {ids::kRovask03, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Rovask03(USB2.0)", ids::kRovask03Usb2);

constexpr uint8_t kSampleBits = 12;
constexpr uint16_t kGainRange[3] = {100, 5000, 100};
constexpr uint32_t kExpoRange[3] = {25, 1000000000, 94000};
// A grey camera has no colour matrix: get_ColorMatrix answers zeros.
constexpr double kNoColorMatrix[9] = {};
// The sensor's order as the device reports it; grey frames take no Bayer stage.
constexpr int kBayerBggr = 2;
// The longest exposure and four seconds more.
constexpr uint32_t kFrameDeadlineMs = 1004000;
constexpr uint32_t kTrailerBytes = 4;
constexpr int kInitialLineLength = 1000;

constexpr RelaySensor kSensor{wire::kRovask03BoardId, kExpoRange[0], kExpoRange[1], true};

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kGainRange, kExpoRange, 1920, 1200);
    defaults.aeTimeLimit = 350000;
    defaults.aeGainLimit = 500;
    defaults.defectTableCount = 1;
    defaults.defectTablesByMode = false;
    defaults.colour = false;
    defaults.handsColorMatrix = false;
    defaults.handsOutputTone = false;
    defaults.highBitDepth = kSampleBits;
    // The fan runs from the first start on.
    defaults.fanSpeed = 1;
    return defaults;
}

}  // namespace

const ModelTraits &CommUsbRovask03::Traits()
{
    static const ModelTraits traits = [] {
        // Opened with the board's idle cycle (states 1, 0, 1) after the self-check.
        ModelTraits t =
            sony::Fx2Traits(eSizeRovask03::kRows, std::size(eSizeRovask03::kRows), Defaults(), RelaySensorOps());
        t.videoDeadlineMs = kFrameDeadlineMs;
        t.frameTrailerBytes = kTrailerBytes;
        t.bayerOrder = kBayerBggr;
        t.initialLineLength = kInitialLineLength;
        t.dropsFrameAfterSwitch = false;
        t.lightFrequency = false;
        t.sensor = &kSensor;
        return t;
    }();
    return traits;
}

namespace {

// Frame buffer: the frame at two bytes a sample plus 4352 bytes.
class ImplRovask03 : public KestrioImpl<ImplRovask03, CommUsbRovask03, CameraBufferT<4612352>, eSizeRovask03, 1, 0,
                                        2, false> {
public:
    static constexpr char kClassName[] = "Rovask03";
    static constexpr float kPixelSize = 5.86f;
    static constexpr int kMaxFrameRates[1] = {30};
    static constexpr int kOutsideFrameRate = 30;
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = drivers::kExpoRange;
    static constexpr const uint16_t *kGainRange = drivers::kGainRange;

    using KestrioImpl::KestrioImpl;
    KESTRIO_SWITCHED_FAN_SLOTS
};

}  // namespace

KESTRIO_DEFINE_TWIN_MODEL(Rovask03, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
