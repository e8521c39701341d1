// Rovask01: 2.3 MP colour camera (1920 x 1200, binned 960 x 600) with a fan and a software
// trigger: Pavrel02's sensor behind the board's FPGA, which relays its registers and holds frame
// timing and the count of frames it lets out, as on Qestra01's board. 8-bit samples or 12-bit
// samples in two bytes; each frame ends with a four-byte trailer.
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"
#include "drivers/sony/fx2_sensor.h"
#include "drivers/sony/qestra01.h"
#include "drivers/sony/rovask.h"
#include "drivers/sony/sony_fx3.h"

namespace kestrio::drivers {

namespace rovask01_local {

using namespace sony;

constexpr KestrioResolution kResolutions[] = {{1920, 1200}, {960, 600}};

constexpr uint32_t kMaxSpeed = 2;
constexpr uint32_t kFlags = ModelFlagSensorCmos | ModelFlagGuider | ModelFlagBitDepth12 | ModelFlagFan |
                            ModelFlagTriggerSoftware;
constexpr ModelRowSpec kUsb3Row{"Rovask01", kFlags | ModelFlagUsb3, kMaxSpeed, 2, 0, kResolutions,
                                {ids::kRovask01, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Istrel01   (USB2.0)", ids::kRovask01Usb2);

constexpr uint8_t kSampleBits = 12;
constexpr uint16_t kGainRange[3] = {100, 5000, 100};
constexpr uint32_t kExpoRange[3] = {25, 1000000000, 94000};
constexpr double kNoColorMatrix[9] = {};
constexpr int kBayerGrbg = 3;
constexpr int kInitialLineLength = 3750;

bool IdentifyBoard(FamilyDriver &driver)
{
    return fx3::BoardIdentified(driver, wire::kRovask01BoardId);
}

constexpr FpgaTimedSensor kSensor{
    IdentifyBoard,
    {{0x3044, 0x61}, {0x3007, 0x00}, {0x3047, 0x38}, {0x3046, 0x30}},
    {{0x3001, 0x00}, {0x300A, 0x50}, {0x300B, 0x00}, {0x3000, 0x00}},
    true,
};


}  // namespace rovask01_local

const ModelTraits &CommUsbRovask01::Traits()
{
    using namespace rovask01_local;
    static const ModelTraits traits = [] {
        const HolderDefaults defaults =
            rovask::FanCameraDefaults(kGainRange, kExpoRange, 1920, 1200, kSampleBits, 2, true);
        ModelTraits t =
            rovask::FanBoardTraits(eSizeRovask01::kRows, std::size(eSizeRovask01::kRows), defaults, FpgaTimedOps());
        t.bayerOrder = kBayerGrbg;
        t.initialLineLength = kInitialLineLength;
        t.sensor = &kSensor;
        return t;
    }();
    return traits;
}

namespace rovask01_local {

// Frame buffer: the full frame at two bytes a sample plus 4352 bytes.
class ImplRovask01 : public KestrioImpl<ImplRovask01, CommUsbRovask01, CameraBufferT<4612352>, eSizeRovask01, 2, 0,
                                        2, false> {
public:
    static constexpr char kClassName[] = "Rovask01";
    static constexpr float kPixelSize = 3.75f;
    static constexpr int kMaxFrameRates[2] = {30, 65};
    static constexpr int kOutsideFrameRate = 30;
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = rovask01_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = rovask01_local::kGainRange;

    using KestrioImpl::KestrioImpl;
    KESTRIO_SWITCHED_FAN_SLOTS
};

}  // namespace rovask01_local

KESTRIO_DEFINE_TWIN_MODEL(rovask01_local, Rovask01, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
