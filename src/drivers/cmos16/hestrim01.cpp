// Hestrim01, shown to the host as "Fostrel01 ": 1.2 MP colour guide camera on the 81,920-byte
// FX2 board, 1280 x 960 or, reduced in the sensor, 640 x 480, at five speeds. The sensor window
// is the host's region of interest; exposures reach 800 s on a slower clock. No stills at another
// resolution, no light-frequency setting, no colour matrix of its own.
#include "drivers/cmos16/hestrim01.h"

#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace hestrim01_local {

constexpr KestrioResolution kResolutions[] = {{1280, 960}, {640, 480}};

constexpr uint32_t kMaxSpeed = 4;
constexpr ModelRowSpec kRow{"Fostrel01 ", ModelFlagSensorCmos | ModelFlagHwRoi | ModelFlagGuider, kMaxSpeed, 2, 0,
                            kResolutions, {ids::kHestrim01, 0, 0}};

constexpr RegisterWrite kBringUp[] = {
    {0x3082, 0x0029}, {0x301E, 0x0000}, {0x3044, 0x0000}, {0x3064, 0x1802},
    {0x301A, 0x10D8}, {0x30D4, 0xC007}, {0x30BA, 0x0008}, {0x301A, 0x10DE},
};

constexpr uint32_t kSensorExpoRange[3] = {180, 800000000, 85000};
constexpr uint16_t kSensorGainRange[3] = {100, 600, 100};

// 30 s beyond the longest exposure.
constexpr uint32_t kFrameDeadlineMs = 830000;
constexpr unsigned kDefectTables = 2;

constexpr double kNoColorMatrix[9] = {};

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kSensorGainRange, kSensorExpoRange, 1280, 960);
    defaults.aeGainLimit = 500;
    std::copy(std::begin(kNoColorMatrix), std::end(kNoColorMatrix), defaults.colorMatrix);
    defaults.defectTableCount = kDefectTables;
    defaults.defectTablesByMode = false;
    defaults.handsColorMatrix = false;
    defaults.handsOutputTone = false;
    return defaults;
}

}  // namespace hestrim01_local

namespace hestrim01 {

const cmos16::s960::WindowSensor960 kSensor{
    wire::kHestrim01ChipId,
    hestrim01_local::kBringUp,
    static_cast<unsigned>(std::size(hestrim01_local::kBringUp)),
    eSizeHestrim01::kRows,
    // multiplier, post-dividers, clocks per microsecond, duration divisor
    {{{40, 2, 8, 30, 1, 960}, {40, 2, 6, 40, 1, 960}}, {{40, 2, 8, 30, 1, 960}, {40, 2, 5, 48, 1, 960}}},
    {32, 6, 12, 16, 3, 768},
    {2500, 2400, 2300, 2400, 2300},
    {1024, 1100, 1150, 1200},
    {
        {1830, 2000, 2100, 2200, 2300},
        {1630, 1800, 1900, 2000, 2100},
        {1430, 1600, 1700, 1800, 1900},
        {2230, 2400, 2500, 2550, 2600},
        {1830, 2000, 2100, 2150, 2200},
    },
    hestrim01_local::kSensorExpoRange[0],
    hestrim01_local::kSensorExpoRange[1],
    89000000,
    2700,
};

}  // namespace hestrim01

const ModelTraits &CommUsbHestrim01::Traits()
{
    using namespace hestrim01_local;
    static const ModelTraits traits =
        cmos16::s960::WindowSensor960Traits<hestrim01::kSensor>(Defaults(), kFrameDeadlineMs);
    return traits;
}

namespace hestrim01_local {

// Frame buffer: the full frame (1280 x 960) plus 1792 bytes.
class ImplHestrim01 : public KestrioImpl<ImplHestrim01, CommUsbHestrim01, CameraBufferT<1230592>, eSizeHestrim01, 2,
                                         0, 4, false> {
public:
    // The parameter-store path takes the display name, blank included.
    static constexpr char kClassName[] = "Fostrel01 ";
    static constexpr float kPixelSize = 3.75f;
    static constexpr int kOutsideFrameRate = 19;
    static constexpr int kMaxFrameRates[2] = {19, 38};
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = kSensorExpoRange;
    static constexpr const uint16_t *kGainRange = kSensorGainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace hestrim01_local

KESTRIO_DEFINE_MODEL(hestrim01_local, Hestrim01, kRow)

}  // namespace kestrio::drivers
