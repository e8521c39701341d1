// Brannoc03: the 1.3 MP monochrome sensor of Fyllane01 on a second board. Its pixel clock stays
// at 24 clocks per microsecond; a speed selects the horizontal blanking, and with it the row
// period. Exposures reach half a second.
#include "drivers/cmos8/brannoc03.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace brannoc03_local {

using namespace cmos8::mono_sxga;

constexpr KestrioResolution kResolutions[] = {{1280, 1024}};

constexpr ModelRowSpec kRow{"Brannoc03", ModelFlagSensorCmos | ModelFlagMono, 1, 1, 0, kResolutions,
                            {ids::kBrannoc03, 0, 0}};

// Analog settings after the reset.
constexpr RegisterWrite kSetup[] = {{0x29, 1}, {0x3F, 0}, {0x40, 6}, {0x4A, 0x0060}, {0x4E, 0x000C}, {0x5F, 0}};
constexpr cmos8::MonoSxgaBoard kBoard{kSetup, std::size(kSetup), 48, 40, 0x9104};

constexpr uint32_t kMaxExposureUs = 500000;
constexpr uint32_t kAutoExposureLimitUs = 350000;
constexpr uint32_t kSensorExpoRange[3] = {kMinExposureUs, kMaxExposureUs, kDefaultExposureUs};
constexpr uint32_t kFrameDeadlineMs = 4500;

// Per speed 0 and 1: horizontal blanking, and the row period in pixel clocks (odd, so the
// nearest row is never a tie).
constexpr uint16_t kBlanking[] = {1472, 48};
constexpr int64_t kRowClocks[] = {2977, 1553};
constexpr int64_t kClocksPerUs = 24;

void SendSpeed(FamilyDriver &driver, uint16_t speed)
{
    // The board's clock request is the same at both speeds.
    driver.usb().SetBoardSpeed(0);
    driver.SensorWrite(kHorizontalBlanking, kBlanking[speed == 0 ? 0 : 1]);
}

uint32_t RowsAtSpeed(FamilyDriver &, uint32_t us, uint16_t speed)
{
    const int64_t t = std::clamp(us, kMinExposureUs, kMaxExposureUs);
    const int64_t row = kRowClocks[speed == 1 ? 1 : 0];
    return static_cast<uint32_t>((t * kClocksPerUs + row / 2) / row);
}

void WriteGain(FamilyDriver &driver, uint16_t gain)
{
    const unsigned q = gain / 5u;
    const unsigned code = q >= 1 && q <= 31 ? q : q > 61 ? 96 : 64 + q / 2;
    driver.SensorWrite(kGlobalGain, static_cast<uint16_t>(code));
}

}  // namespace brannoc03_local

const ModelTraits &CommUsbBrannoc03::Traits()
{
    using namespace brannoc03_local;
    static const ModelTraits traits = cmos8::mono_sxga::Traits(
        cmos8::MonoSxgaOps<kBoard>::With(SendSpeed, RowsAtSpeed, WriteGain), kMaxExposureUs, kAutoExposureLimitUs,
        kFrameDeadlineMs);
    return traits;
}

namespace brannoc03_local {

// Frame buffer: the frame (1280 x 1024) plus 1792 bytes.
class ImplBrannoc03 : public KestrioImpl<ImplBrannoc03, CommUsbBrannoc03, CameraBufferT<1312512>, eSizeBrannoc03, 1,
                                         0, 1, true>,
                             public cmos8::mono_sxga::Constants {
public:
    static constexpr char kClassName[] = "Brannoc03";
    static constexpr const uint32_t *kExpoRange = kSensorExpoRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace brannoc03_local

KESTRIO_DEFINE_MODEL(brannoc03_local, Brannoc03, kRow)

}  // namespace kestrio::drivers
