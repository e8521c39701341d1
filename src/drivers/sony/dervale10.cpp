// Dervale10: Kelvast06's 3.1 MP Sony sensor on a USB2 FX2 board, read whole, in its second
// readout (1024 x 768) or its third (684 x 512, a third in each direction), on slower clocks.
#include "drivers/sony/dervale10.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace dervale10_local {

constexpr KestrioResolution kResolutions[] = {{2048, 1536}, {1024, 768}, {684, 512}};

constexpr ModelRowSpec kRow{"Dervale10", ModelFlagSensorCmos, 2, 3, 3, kResolutions, {ids::kDervale10, 0, 0}};

// Per resolution: readout mode, register 0x02, register 0x04, clock factor (x 10), binning,
// longest exposure offered.
constexpr uint16_t kModes[] = {0, 1, 2};
constexpr uint8_t kReadouts[] = {0x00, 0x12, 0x24};
constexpr uint8_t kDrive[] = {0x12, 0x09, 0x09};
constexpr uint16_t kClock[] = {480, 480, 213};
constexpr uint8_t kBinning[] = {1, 2, 3};
constexpr uint32_t kMaxExposure[] = {8000000, 2700000, 2700000};

constexpr sony::Fx2Sensor kSensor{sony::kSlowLineLengths, 0x46,     3,        kModes,       kReadouts, kDrive,
                                  kDrive,                 kClock,   kClock,   kBinning,     kMaxExposure};

constexpr uint16_t kGainRange[3] = {100, 400, 100};
constexpr unsigned kThirdReadoutWidth = 684;
// The third readout's frame is exactly four transfers of 128 lines.
constexpr uint32_t kThirdReadoutTransfer = kThirdReadoutWidth * 128;

uint32_t TransferLength(unsigned width)
{
    return width == kThirdReadoutWidth ? kThirdReadoutTransfer : width * 64;
}

HolderDefaults Defaults()
{
    HolderDefaults defaults = sony::Kelvast06Defaults();
    std::copy(std::begin(kGainRange), std::end(kGainRange), defaults.gainRange);
    defaults.aeGainLimit = kGainRange[1];
    defaults.defectTableCount = 3;
    defaults.width = 1024;
    defaults.height = 768;
    return defaults;
}

SensorOps Ops()
{
    SensorOps ops = sony::Fx2SensorOps<kSensor>::With();
    ops.transferLength = TransferLength;
    return ops;
}

}  // namespace dervale10_local

const ModelTraits &CommUsbDervale10::Traits()
{
    using namespace dervale10_local;
    static const ModelTraits traits =
        sony::Fx2Traits(eSizeDervale10::kRows, std::size(eSizeDervale10::kRows), Defaults(), Ops());
    return traits;
}

namespace dervale10_local {

// Frame buffer: the full frame (2048 x 1536) plus 2560 bytes.
class ImplDervale10 : public KestrioImpl<ImplDervale10, CommUsbDervale10, CameraBufferT<3148288>, eSizeDervale10,
                                         3, 3, 2, true>,
                      public sony::Kelvast06Sensor {
public:
    static constexpr char kClassName[] = "Dervale10";
    // The figure past the two first readouts stands for the third too.
    static constexpr int kMaxFrameRates[3] = {13, 33, 45};
    static constexpr const uint16_t *kGainRange = dervale10_local::kGainRange;
    // The camera previews the second readout until told otherwise.
    static constexpr unsigned kDefaultPreviewIndex = 1;
    using Kelvast06Sensor::kColorOffset;

    using KestrioImpl::KestrioImpl;

    HRESULT get_ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs) override
    {
        return sony::ReportPreviewExposureRange(*this, minUs, maxUs, defUs);
    }
};

}  // namespace dervale10_local

KESTRIO_DEFINE_MODEL(dervale10_local, Dervale10, kRow)

}  // namespace kestrio::drivers
