// Rovask02: 2.3 MP colour camera (1920 x 1200) with a fan and a software trigger: Pavrel04's
// sensor and FPGA relay, with a board FPGA that counts the frames it lets out. 8-bit samples or
// 12-bit samples in two bytes; each frame ends with a four-byte trailer.
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"
#include "drivers/sony/fx2_sensor.h"
#include "drivers/sony/pavrel04.h"
#include "drivers/sony/rovask.h"

namespace kestrio::drivers {

namespace rovask02_local {

using namespace sony;

constexpr KestrioResolution kResolutions[] = {{1920, 1200}};

constexpr uint32_t kMaxSpeed = 2;
constexpr uint32_t kFlags = ModelFlagSensorCmos | ModelFlagGuider | ModelFlagBitDepth12 | ModelFlagFan |
                            ModelFlagTriggerSoftware;
constexpr ModelRowSpec kUsb3Row{"Rovask02", kFlags | ModelFlagUsb3, kMaxSpeed, 1, 0, kResolutions,
                                {ids::kRovask02, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Istrel01   (USB2.0)", ids::kRovask02Usb2);

constexpr uint8_t kSampleBits = 12;
constexpr double kNoColorMatrix[9] = {};
constexpr int kBayerBggr = 2;
constexpr int kInitialLineLength = 1000;

constexpr RelaySensor kSensor{wire::kRovask02BoardId, rovask::kExpoRange[0], rovask::kExpoRange[1], true};

}  // namespace rovask02_local

HolderDefaults rovask::FanCameraDefaults(const uint16_t *gainRange, const uint32_t *expoRange, uint32_t width,
                                         uint32_t height, uint8_t sampleBits, uint8_t defectTables, bool colour)
{
    HolderDefaults defaults = SensorDefaults(gainRange, expoRange, width, height);
    defaults.aeTimeLimit = 350000;
    defaults.aeGainLimit = 500;
    defaults.defectTableCount = defectTables;
    defaults.defectTablesByMode = false;
    defaults.colour = colour;
    defaults.handsColorMatrix = false;
    defaults.handsOutputTone = false;
    defaults.highBitDepth = sampleBits;
    defaults.fanSpeed = 1;
    return defaults;
}

ModelTraits rovask::FanBoardTraits(const ResolutionRow *rows, unsigned count, const HolderDefaults &defaults,
                                   const SensorOps &ops)
{
    ModelTraits t = sony::Fx2Traits(rows, count, defaults, ops);
    t.videoDeadlineMs = 1004000;
    t.frameTrailerBytes = 4;
    t.dropsFrameAfterSwitch = false;
    t.lightFrequency = false;
    return t;
}

ModelTraits rovask::RelayFanTraits(const ResolutionRow *rows, unsigned count, bool colour,
                                   const sony::RelaySensor &sensor)
{
    using namespace rovask02_local;
    ModelTraits t = FanBoardTraits(rows, count,
                                   FanCameraDefaults(kGainRange, kExpoRange, 1920, 1200, kSampleBits, 1, colour),
                                   RelaySensorOps());
    // The sensor's order as the device reports it; grey frames take no Bayer stage.
    t.bayerOrder = kBayerBggr;
    t.initialLineLength = kInitialLineLength;
    t.sensor = &sensor;
    return t;
}

const ModelTraits &CommUsbRovask02::Traits()
{
    using namespace rovask02_local;
    static const ModelTraits traits =
        rovask::RelayFanTraits(eSizeRovask02::kRows, std::size(eSizeRovask02::kRows), true, kSensor);
    return traits;
}

namespace rovask02_local {

// Frame buffer: the frame at two bytes a sample plus 4352 bytes.
class ImplRovask02 : public KestrioImpl<ImplRovask02, CommUsbRovask02, CameraBufferT<4612352>, eSizeRovask02, 1, 0,
                                        2, false> {
public:
    static constexpr char kClassName[] = "Rovask02";
    static constexpr float kPixelSize = 5.86f;
    static constexpr int kMaxFrameRates[1] = {30};
    static constexpr int kOutsideFrameRate = 30;
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = rovask::kExpoRange;
    static constexpr const uint16_t *kGainRange = rovask::kGainRange;

    using KestrioImpl::KestrioImpl;
    KESTRIO_SWITCHED_FAN_SLOTS
};

}  // namespace rovask02_local

KESTRIO_DEFINE_TWIN_MODEL(rovask02_local, Rovask02, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
