// Fyllane05: 14 MP colour camera on the 81,920-byte FX2 board that reads small frames only:
// 1280 x 720, 1100 x 800 and 1024 x 768, each as a centred crop of the array or a centred field
// two or four times as wide and high read with every second or fourth row and column pair. The
// sensor is the 14 MP sensor's alternative variant: it outputs four more columns, which the board
// removes once told the frame format. No stills of their own, two speeds.
#include "drivers/cmos16/fyllane05.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "base/sync_event.h"
#include "drivers/cmos16/fx2_14mp.h"
#include "drivers/cmos16/kelvast05.h"
#include "drivers/cmos16/standard_sensor.h"
#include "drivers/models.h"
#include "usb/device_ids.h"

namespace kestrio::drivers {

namespace cmos16 {

const Fyllane05Mode kFyllane05Modes[8] = {
    {0, 1664, 2947, 1284, 2003, 0x0241, 1284, 720, 750}, {0, 1024, 3585, 924, 2361, 0x02C3, 1284, 720, 750},
    {1, 1754, 2857, 1244, 2043, 0x0241, 1104, 800, 820}, {1, 1204, 3405, 844, 2441, 0x02C3, 1104, 800, 820},
    {1, 104, 4501, 44, 3237, 0x03C7, 1104, 800, 820},    {2, 1792, 2819, 1260, 2027, 0x0241, 1028, 768, 800},
    {2, 1280, 3329, 876, 2409, 0x02C3, 1028, 768, 800},  {2, 256, 4349, 108, 3173, 0x03C7, 1028, 768, 800},
};

}  // namespace cmos16

namespace fyllane05_local {

using namespace cmos16::reg;

constexpr KestrioResolution kResolutions[] = {{1280, 720}, {1280, 720}, {1100, 800}, {1100, 800},
                                              {1100, 800}, {1024, 768}, {1024, 768}, {1024, 768}};

constexpr uint32_t kMaxSpeed = 1;
// Colour, bin/skip flag (the skipping follows the index), no hardware region, no stills.
constexpr ModelRowSpec kRow{"Fyllane05", ModelFlagSensorCmos | ModelFlagBinSkip, kMaxSpeed, 8, 0, kResolutions,
                            {ids::kFyllane05, 0, 0}};

constexpr uint16_t kLineLengths[kMaxSpeed + 1] = {1800, 1650};
constexpr uint16_t kOtherLineLength = 4500;
constexpr int64_t kClocksPerUs = 48;
constexpr int64_t kMaxIntegrationRows = 0xFFFF;
constexpr uint16_t kPllMultiplier = 64;
constexpr uint32_t kLineSettleMs = 20;
constexpr uint32_t kFrameDeadlineMs = 6000;
constexpr unsigned kDefectTables = 8;

const cmos16::Fyllane05Mode &Mode(const FamilyDriver &driver)
{
    return cmos16::kFyllane05Modes[std::clamp(driver.resolutionIndex(), 0,
                                              static_cast<int>(std::size(cmos16::kFyllane05Modes)) - 1)];
}

// The board's frame format first (a failed request is logged by the transport), then the
// sensor's mode under one hold, left in standby.
void WriteWindow(FamilyDriver &driver)
{
    const cmos16::Fyllane05Mode &m = Mode(driver);
    driver.usb().bFX2WriteResMode(0, m.boardMode);
    driver.SensorWrite(kModeSelect, 0);
    driver.SensorWrite(kGroupHold, kHold);
    driver.SensorWrite(kXStart, m.xStart);
    driver.SensorWrite(kXEnd, m.xEnd);
    driver.SensorWrite(kYStart, m.yStart);
    driver.SensorWrite(kYEnd, m.yEnd);
    driver.SensorWrite(kReadMode, m.readMode);
    driver.SensorWrite(kScalingMode, 0);
    driver.SensorWrite(kScalingFactor, 16);
    driver.SensorWrite(kOutputWidth, m.outputWidth);
    driver.SensorWrite(kOutputHeight, m.outputHeight);
    driver.SensorWrite(kFrameLength, m.frameLength);
    driver.SensorWrite(kGroupHold, 0);
}

bool InitSensor(FamilyDriver &driver)
{
    if (!cmos16::fx2cmos14::IdentifySensor(driver))
        return false;
    cmos16::fx2cmos14::BringUpAltSensor(driver, {kPllMultiplier, 0, WriteWindow});
    return true;
}

// A speed is a line length, changed while streaming.
void WriteLineLength(FamilyDriver &driver, uint16_t speed)
{
    const uint16_t line = cmos16::Fyllane05LineLength(speed);
    driver.SensorWrite(kLineLength, line);
    SleepMs(kLineSettleMs);
    driver.setBaseLineLength(line);
    driver.setLastLineLength(line);
}

// To the nearest row over the line length last written (the sensor's starting one before the
// first speed). The camera's range keeps the rows inside the register; a count past it is its
// largest value, never its low bits.
uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t)
{
    const int64_t line = driver.baseLineLength();
    if (line <= 0)
        return 0;
    const int64_t rows = (int64_t{us} * kClocksPerUs + line / 2) / line;
    return static_cast<uint32_t>(std::min(rows, kMaxIntegrationRows));
}

HolderDefaults Defaults()
{
    HolderDefaults defaults =
        SensorDefaults(cmos16::kFx2Cmos14GainRange, cmos16::kFx2Cmos14ExpoRange, kResolutions[0].width,
                       kResolutions[0].height);
    std::copy(std::begin(cmos16::kFx2Cmos14ColorMatrix), std::end(cmos16::kFx2Cmos14ColorMatrix),
              defaults.colorMatrix);
    // One factory table per resolution index.
    defaults.defectTableCount = kDefectTables;
    defaults.defectTablesByMode = false;
    defaults.rawLut = cmos16::kKelvast05RawLut;
    return defaults;
}

ModelTraits MakeTraits()
{
    SensorOps ops{};
    ops.initSensor = InitSensor;
    ops.programWindow = WriteWindow;
    ops.setSensorClock = WriteLineLength;
    ops.exposureToRows = ExposureToRows;
    ops.setGain = cmos16::fx2cmos14::SetGain;
    ops.afterOpenSpeed = cmos16::fx2cmos14::AfterOpenSpeed;
    ops.stopCamera = cmos16::fx2cmos14::StopCamera;
    ModelTraits traits{eSizeFyllane05::kRows, std::size(eSizeFyllane05::kRows), Defaults(), kIntegrationRows,
                       kFrameDeadlineMs, ops, OpenSequence::SelfCheckThenIdleCycle, kOtherLineLength};
    traits.transferBytes = CdtusbFyllane05::kTransferBytes;
    AsCycledBoard(traits);
    traits.maxSpeed = kMaxSpeed;
    // One frame per read: the mode changes only at a Start.
    traits.dropsFrameAfterSwitch = false;
    return traits;
}

}  // namespace fyllane05_local

uint16_t cmos16::Fyllane05LineLength(uint16_t speed)
{
    using namespace fyllane05_local;
    return speed <= kMaxSpeed ? kLineLengths[speed] : kOtherLineLength;
}

const ModelTraits &CommUsbFyllane05::Traits()
{
    using namespace fyllane05_local;
    static const ModelTraits traits = MakeTraits();
    return traits;
}

namespace fyllane05_local {

// Frame buffer: the largest frame (1280 x 720) plus 1792 bytes.
class ImplFyllane05 : public KestrioImpl<ImplFyllane05, CommUsbFyllane05, CameraBufferT<923392>, eSizeFyllane05, 8,
                                         0, kMaxSpeed, true>,
                      public cmos16::Fx2Cmos14Camera {
public:
    static constexpr char kClassName[] = "Fyllane05";
    static constexpr int kMaxFrameRates[8] = {24, 24, 24, 28, 28, 28, 24, 24};
    static constexpr int kOutsideFrameRate = 24;
    // 1280 x 720 skipped two-fold.
    static constexpr unsigned kDefaultPreviewIndex = 1;
    static constexpr uint16_t kInitialSpeed = 1;

    using KestrioImpl::KestrioImpl;
};

}  // namespace fyllane05_local

KESTRIO_DEFINE_MODEL(fyllane05_local, Fyllane05, kRow)

}  // namespace kestrio::drivers
