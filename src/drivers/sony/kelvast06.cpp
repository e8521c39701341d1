// Kelvast06: 3.1 MP colour camera on a Sony sensor behind an FX2 controller, read whole
// (2048 x 1536) or in the sensor's second readout (1024 x 768), at three line lengths. On a USB2
// port the full readout runs on a slower clock.
#include "drivers/sony/kelvast06.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace kelvast06_local {

constexpr KestrioResolution kResolutions[] = {{2048, 1536}, {1024, 768}};

constexpr uint32_t kMaxSpeed = 2;
constexpr ModelRowSpec kUsb3Row{
    "Kelvast06", ModelFlagSensorCmos | ModelFlagUsb3, kMaxSpeed, 2, 2, kResolutions, {ids::kKelvast06, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Kelvast06(USB2.0)", ids::kKelvast06Usb2);

// Per resolution: readout mode, register 0x02, register 0x04 on each row, clock factor (x 10)
// on each row, binning, longest exposure offered.
constexpr uint16_t kModes[] = {0, 1};
constexpr uint8_t kReadouts[] = {0x00, 0x12};
constexpr uint8_t kDrive[] = {0x09, 0x09};
constexpr uint16_t kUsb3Clock[] = {1079, 270};
constexpr uint16_t kUsb2Clock[] = {270, 270};
constexpr uint8_t kBinning[] = {1, 2};
constexpr uint32_t kMaxExposure[] = {8000000, 2700000};

constexpr sony::Fx2Sensor kSensor{sony::kFastLineLengths, 0x42, 2, kModes, kReadouts, kDrive, kDrive, kUsb3Clock, kUsb2Clock, kBinning, kMaxExposure};

}  // namespace kelvast06_local

namespace sony {

HolderDefaults Kelvast06Defaults()
{
    HolderDefaults defaults = SensorDefaults(kKelvast06GainRange, kKelvast06ExpoRange, 2048, 1536);
    defaults.aeTimeLimit = 350000;
    defaults.aeGainLimit = kKelvast06GainRange[1];
    std::copy(std::begin(kKelvast06ColorMatrix), std::end(kKelvast06ColorMatrix), defaults.colorMatrix);
    defaults.defectTableCount = 2;
    defaults.defectTablesByMode = false;
    defaults.hasWbPreGain = true;
    std::copy(std::begin(kKelvast06PreGains), std::end(kKelvast06PreGains), defaults.wbPreGain);
    defaults.rawLut = kCmosRawLut;
    return defaults;
}

}  // namespace sony

const ModelTraits &CommUsbKelvast06::Traits()
{
    using namespace kelvast06_local;
    static const ModelTraits traits = sony::Fx2Traits(eSizeKelvast06::kRows, std::size(eSizeKelvast06::kRows),
                                                      sony::Kelvast06Defaults(), sony::Fx2SensorOps<kSensor>::With());
    return traits;
}

namespace kelvast06_local {

// Frame buffer: the full frame (2048 x 1536) plus 2560 bytes.
class ImplKelvast06 : public KestrioImpl<ImplKelvast06, CommUsbKelvast06, CameraBufferT<3148288>, eSizeKelvast06,
                                         2, 2, 2, true>,
                      public sony::Kelvast06Sensor {
public:
    static constexpr char kClassName[] = "Kelvast06";
    using Kelvast06Sensor::kColorOffset;

    using KestrioImpl::KestrioImpl;

    HRESULT get_ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs) override
    {
        return sony::ReportPreviewExposureRange(*this, minUs, maxUs, defUs);
    }
};

}  // namespace kelvast06_local

KESTRIO_DEFINE_TWIN_MODEL(kelvast06_local, Kelvast06, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
