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

constexpr double kNoColorMatrix[9] = {};

constexpr ccd::CcdModel kModel{&ccd::kWyrdane15InitTable, &ccd::kWyrdane10Gain, nullptr, &ccd::kWyrdane10Fpga,
                               &ccd::kWyrdane10Lines};

}  // namespace wyrdane15_local

const ModelTraits &CommUsbWyrdane15::Traits()
{
    static const ModelTraits traits =
        Wyrdane10Traits(eSizeWyrdane15::kRows, ccd::TriggeredCcdSensorOps<wyrdane15_local::kModel>::With());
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
    static constexpr const uint32_t *kExpoRange = ccd::kWyrdane10ExpoRange;
    static constexpr const uint16_t *kGainRange = ccd::kWyrdane10GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace wyrdane15_local

KESTRIO_DEFINE_MODEL(wyrdane15_local, Wyrdane15, kRow)

}  // namespace kestrio::drivers
