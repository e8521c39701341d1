// Rovask03: the grey twin of Rovask02 (1920 x 1200, fan, software trigger, 8-bit samples or
// 12-bit samples in two bytes), on a board of its own identification word.
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"
#include "drivers/sony/fx2_sensor.h"
#include "drivers/sony/pavrel04.h"
#include "drivers/sony/rovask.h"

namespace kestrio::drivers {

namespace rovask03_local {

using namespace sony;

constexpr KestrioResolution kResolutions[] = {{1920, 1200}};

constexpr uint32_t kMaxSpeed = 2;
constexpr uint32_t kFlags = ModelFlagSensorCmos | ModelFlagMono | ModelFlagGuider | ModelFlagBitDepth12 | ModelFlagFan |
                            ModelFlagTriggerSoftware;
constexpr ModelRowSpec kUsb3Row{"Rovask03", kFlags | ModelFlagUsb3, kMaxSpeed, 1, 0, kResolutions,
                                {ids::kRovask03, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Rovask03(USB2.0)", ids::kRovask03Usb2);

// A grey camera has no colour matrix: get_ColorMatrix answers zeros.
constexpr double kNoColorMatrix[9] = {};

constexpr RelaySensor kSensor{wire::kRovask03BoardId, rovask::kExpoRange[0], rovask::kExpoRange[1], true};

}  // namespace rovask03_local

const ModelTraits &CommUsbRovask03::Traits()
{
    using namespace rovask03_local;
    static const ModelTraits traits =
        rovask::RelayFanTraits(eSizeRovask03::kRows, std::size(eSizeRovask03::kRows), false, kSensor);
    return traits;
}

namespace rovask03_local {

// Frame buffer: the frame at two bytes a sample plus 4352 bytes.
class ImplRovask03 : public KestrioImpl<ImplRovask03, CommUsbRovask03, CameraBufferT<4612352>, eSizeRovask03, 1, 0,
                                        2, false> {
public:
    static constexpr char kClassName[] = "Rovask03";
    static constexpr float kPixelSize = 5.86f;
    static constexpr int kMaxFrameRates[1] = {30};
    static constexpr int kOutsideFrameRate = 30;
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = rovask::kExpoRange;
    static constexpr const uint16_t *kGainRange = rovask::kGainRange;

    using KestrioImpl::KestrioImpl;
    KESTRIO_SWITCHED_FAN_SLOTS
};

}  // namespace rovask03_local

KESTRIO_DEFINE_TWIN_MODEL(rovask03_local, Rovask03, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
