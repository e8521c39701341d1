// Fyllane01: 1.3 MP monochrome camera, 1280 x 1024, on a USB2 board whose speed request switches
// the pixel clock between 24 and 48 clocks per microsecond.
#include "drivers/cmos8/fyllane01.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace fyllane01_local {

using namespace cmos8::mono_sxga;

constexpr KestrioResolution kResolutions[] = {{1280, 1024}};

constexpr ModelRowSpec kRow{"Fyllane01", ModelFlagSensorCmos | ModelFlagMono, 1, 1, 0, kResolutions,
                            {ids::kFyllane01, 0, 0}};

constexpr cmos8::MonoSxgaBoard kBoard{nullptr, 0, 803, 31, 0x1104};

constexpr uint32_t kMaxExposureUs = 128961;
constexpr uint32_t kSensorExpoRange[3] = {kMinExposureUs, kMaxExposureUs, kDefaultExposureUs};
// 4000 ms more than the longest exposure.
constexpr uint32_t kFrameDeadlineMs = 4128;

// Pixel clocks per microsecond at speed 1 (else half), and the clocks of a row.
constexpr int64_t kFastClocksPerUs = 48, kSlowClocksPerUs = 24, kRowClocks = 2308;

void SendSpeed(FamilyDriver &driver, uint16_t speed)
{
    // The board's fast clock for any speed but 0.
    driver.usb().SetBoardSpeed(speed != 0 ? 1 : 0);
}

uint32_t RowsAtSpeed(FamilyDriver &, uint32_t us, uint16_t speed)
{
    const int64_t t = std::clamp(us, kMinExposureUs, kMaxExposureUs);
    const int64_t clocksPerUs = speed == 1 ? kFastClocksPerUs : kSlowClocksPerUs;
    // To the nearest row.
    return static_cast<uint32_t>((t * clocksPerUs + kRowClocks / 2) / kRowClocks);
}

void WriteGain(FamilyDriver &driver, uint16_t gain)
{
    const unsigned q = gain / 5u;
    const unsigned code = q >= 1 && q <= 64 ? q : q >= 65 && q <= 128 ? q / 2 + 64 : 20;
    driver.SensorWrite(kGlobalGain, static_cast<uint16_t>(code));
}

}  // namespace fyllane01_local

const ModelTraits &CommUsbFyllane01::Traits()
{
    using namespace fyllane01_local;
    static const ModelTraits traits = cmos8::mono_sxga::Traits(
        cmos8::MonoSxgaOps<kBoard>::With(SendSpeed, RowsAtSpeed, WriteGain), kMaxExposureUs, kMaxExposureUs,
        kFrameDeadlineMs);
    return traits;
}

namespace fyllane01_local {

// Frame buffer: the frame (1280 x 1024) plus 1792 bytes.
class ImplFyllane01 : public KestrioImpl<ImplFyllane01, CommUsbFyllane01, CameraBufferT<1312512>, eSizeFyllane01, 1,
                                         0, 1, true>,
                             public cmos8::mono_sxga::Constants {
public:
    static constexpr char kClassName[] = "Fyllane01";
    static constexpr const uint32_t *kExpoRange = kSensorExpoRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace fyllane01_local

KESTRIO_DEFINE_MODEL(fyllane01_local, Fyllane01, kRow)

}  // namespace kestrio::drivers
