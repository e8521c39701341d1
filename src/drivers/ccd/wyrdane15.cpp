// Wyrdane15, shown to the host as "Holvane07    ": Wyrdane10 with a software trigger: the board
// sends as many frames as its trigger-count register allows.
#include "drivers/ccd/wyrdane15.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::ccd {

namespace wyrdane15_local {
// Entry 361 (counted from 1): register 0x37.
constexpr size_t kRegister37Entry = 360;
}  // namespace wyrdane15_local

const CcdInitTable kWyrdane15InitTable = WithEntry(kWyrdane10InitTable, wyrdane15_local::kRegister37Entry, {0x37, 0x20});

}  // namespace kestrio::ccd

namespace kestrio::drivers {

namespace wyrdane15_local {

constexpr KestrioResolution kResolutions[] = {{640, 480}};
constexpr ModelRowSpec kRow{"Holvane07    ", ModelFlagCcdProgressive | ModelFlagMono | ModelFlagTriggerSoftware, 1, 1,
                            0, kResolutions, {ids::kWyrdane15, 0, 0}};

constexpr uint32_t kWyrdane15ExpoRange[3] = {126, 240000000, 12000};
constexpr uint16_t kWyrdane15GainRange[3] = {100, 500, 100};
constexpr double kNoColorMatrix[9] = {};
constexpr uint32_t kTransferBytes = 40960;
constexpr uint32_t kFrameDeadlineMs = 244000;
constexpr int kBayerRggb = 1;

constexpr ccd::CcdModel kModel{&ccd::kWyrdane15InitTable, &ccd::kWyrdane10Gain, nullptr, &ccd::kWyrdane10Fpga,
                               &ccd::kWyrdane10Lines};

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kWyrdane15GainRange, kWyrdane15ExpoRange, 640, 480);
    defaults.aeTimeLimit = 350000;
    defaults.aeGainLimit = 500;
    defaults.defectTableCount = 1;
    defaults.defectTablesByMode = false;
    defaults.colour = false;
    defaults.handsColorMatrix = false;
    defaults.handsOutputTone = false;
    defaults.greyOutputTone = true;
    return defaults;
}

}  // namespace wyrdane15_local

const ModelTraits &CommUsbWyrdane15::Traits()
{
    using namespace wyrdane15_local;
    static const ModelTraits traits = [] {
        ModelTraits t = ccd::CcdTraits(eSizeWyrdane15::kRows, Defaults(), kTransferBytes, kFrameDeadlineMs,
                                       ccd::TriggeredCcdSensorOps<kModel>::With());
        // The engine is told RGGB, as by the colour boards; a mono frame's format does not change.
        t.bayerOrder = kBayerRggb;
        return t;
    }();
    return traits;
}

namespace wyrdane15_local {

class ImplWyrdane15 : public KestrioImpl<ImplWyrdane15, CommUsbWyrdane15, CameraBufferT<308352>, eSizeWyrdane15, 1,
                                         0, 1, false> {
public:
    static constexpr char kClassName[] = "Wyrdane15";
    static constexpr float kPixelSize = 5.6f;
    static constexpr int kMaxFrameRates[1] = {15};
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = kWyrdane15ExpoRange;
    static constexpr const uint16_t *kGainRange = kWyrdane15GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace wyrdane15_local

KESTRIO_DEFINE_MODEL(wyrdane15_local, Wyrdane15, kRow)

}  // namespace kestrio::drivers
