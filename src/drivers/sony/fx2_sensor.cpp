#include "drivers/sony/fx2_sensor.h"

#include <algorithm>

#include "camera/kestrio_impl.h"
#include "base/sync_event.h"

namespace kestrio::drivers::sony {

namespace {

// Pauses: the board takes a readout mode before further registers; the sensor settles after it
// leaves standby, and after a switch's line length and readout.
constexpr uint32_t kModeSettleMs = 10;
constexpr uint32_t kStartSettleMs = 200;
constexpr uint32_t kSwitchStepMs = 5;

constexpr uint32_t kFrameDeadlineMs = 12000;
constexpr uint32_t kLinesPerTransfer = 64;
constexpr int kBayerRggb = 1;

// Clock factors are in tenths: the exposure in clocks is t x factor / 10 + the offset.
constexpr uint64_t kTenths = 10;

uint32_t ClockTenths(const FamilyDriver &driver, const Fx2Sensor &sensor, unsigned index)
{
    return driver.usb2Port() ? sensor.usb2ClockTenths[index] : sensor.usb3ClockTenths[index];
}

unsigned IndexOf(const FamilyDriver &driver, const Fx2Sensor &sensor)
{
    const int index = driver.resolutionIndex();
    return index > 0 && static_cast<unsigned>(index) < sensor.resolutionCount ? static_cast<unsigned>(index) : 0;
}

}  // namespace

const uint16_t kGainCodes[81] = {
      0,  35,  68, 101, 132, 162, 192, 220, 247, 274, 299, 324,
    347, 370, 393, 414, 435, 455, 474, 493, 511, 528, 545, 561,
    577, 592, 607, 621, 635, 648, 661, 673, 685, 696, 708, 718,
    729, 739, 748, 758, 767, 776, 784, 792, 800, 808, 815, 822,
    829, 836, 842, 848, 854, 860, 865, 871, 876, 881, 886, 891,
    895, 899, 904, 908, 912, 916, 919, 923, 926, 930, 933, 936,
    939, 942, 945, 947, 950, 952, 955, 957, 959,
};

const int kFastLineLengths[4] = {3732, 2986, 2488, 2488};
const int kSlowLineLengths[4] = {3732, 2986, 2488, 3732};

unsigned GainStep(uint16_t percent)
{
    const unsigned scaled = 13u * percent / 10u;
    return scaled < 100 ? 0 : (scaled - 100) / 3;
}

uint16_t GainCode(unsigned step)
{
    if (step <= 80)
        return kGainCodes[step];
    // Past the table, bits 10 to 15 count further steps on top of G[80]. The register holds
    // 63 of them: higher gains stay at the top instead of wrapping to a lower one.
    const unsigned extra = std::min(step, kTopGainStep) - 80;
    return static_cast<uint16_t>(extra << 10 | kGainCodes[80]);
}

uint64_t ExposureLines(uint32_t us, uint32_t clockTenths, uint32_t binning, uint32_t lineLength)
{
    // In integers, exact on every platform: the clocks are truncated before the binning.
    const uint64_t clocks = (uint64_t{us} * clockTenths + kExposureOffsetClocks * kTenths) / kTenths;
    return uint64_t{binning} * binning * clocks / lineLength;
}

uint32_t ReachableExposureUs(uint32_t clockTenths, uint32_t binning)
{
    // The largest whole clock count c with binning^2 x c / 4095 <= kMaxFrameLength, then the
    // largest t whose t x factor / 10 + offset stays below c + 1.
    const uint64_t area = uint64_t{binning} * binning;
    const uint64_t clocks = ((uint64_t{kMaxFrameLength} + 1) * kLongExposureLineLength - 1) / area;
    const uint64_t limit = (clocks + 1) * kTenths - 1;
    const uint64_t offset = kExposureOffsetClocks * kTenths;
    if (clockTenths == 0 || limit < offset)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>((limit - offset) / clockTenths, UINT32_MAX));
}

namespace fx2 {

void ExposureRange(const FamilyDriver &driver, const Fx2Sensor &sensor, unsigned index, uint32_t range[3])
{
    if (index >= sensor.resolutionCount)
        index = 0;
    // An exposure past what the frame-length register holds at the longest line would expose no
    // longer: the range ends where the sensor does.
    const uint32_t reachable = ReachableExposureUs(ClockTenths(driver, sensor, index), sensor.binning[index]);
    range[0] = kMinExposureUs;
    range[1] = std::min(sensor.maxExposureUs[index], reachable);
    range[2] = kDefaultExposureUs;
}

void WriteReadoutMode(FamilyDriver &driver, const Fx2Sensor &sensor)
{
    const unsigned index = IndexOf(driver, sensor);
    driver.usb().SonyModeWrite(sensor.modes[index]);
    SleepMs(kModeSettleMs);
    driver.SensorWrite(reg::kReadout, sensor.readouts[index]);
    driver.SensorWrite(reg::kReadoutDrive, driver.usb2Port() ? sensor.usb2Drive[index] : sensor.usb3Drive[index]);
}

bool StartSensor(FamilyDriver &driver, const Fx2Sensor &sensor)
{
    driver.SensorWrite(0x2D, 0x00);
    driver.SensorWrite(0x01, 0x00);
    driver.SensorWrite(0x03, 0x00);
    driver.SensorWrite(0x25, sensor.startDrive);
    WriteReadoutMode(driver, sensor);
    return true;
}

void FinishStart(FamilyDriver &driver)
{
    driver.SensorWrite(0x26, 0x00);
    driver.SensorWrite(0x28, 0x00);
    driver.SensorWrite(0x29, 0xC1);
    driver.SensorWrite(0x1F, 0x00);
    driver.SensorWrite(reg::kStandby, 0x44);
    SleepMs(kStartSettleMs);
    driver.SensorWrite(0x2D, 0x00);
}

void WriteLineLength(FamilyDriver &driver, const Fx2Sensor &sensor, uint16_t speed)
{
    const int length = sensor.lineLengths[std::min<uint16_t>(speed, 3)];
    driver.setBaseLineLength(length);
    driver.setLastLineLength(length);
    driver.SensorWrite(reg::kLineLengthLow, static_cast<uint16_t>(length & 0xFF));
    driver.SensorWrite(reg::kLineLengthHigh, static_cast<uint16_t>(length >> 8));
}

uint32_t RowsForClocks(FamilyDriver &driver, uint64_t clocks)
{
    // The base line length is a speed's, never 0.
    int length = driver.baseLineLength();
    uint64_t rows = clocks / static_cast<uint32_t>(length);
    if (rows > kMaxFrameLength) {
        length = kLongExposureLineLength;
        rows = clocks / kLongExposureLineLength;
    }
    if (length != driver.lastLineLength()) {
        driver.SensorWrite(reg::kLineLengthLow, static_cast<uint16_t>(length & 0xFF));
        driver.SensorWrite(reg::kLineLengthHigh, static_cast<uint16_t>(length >> 8));
        driver.setLastLineLength(length);
    }
    return static_cast<uint32_t>(std::min<uint64_t>(rows, kMaxFrameLength));
}

uint32_t ExposureToRows(FamilyDriver &driver, const Fx2Sensor &sensor, uint32_t us)
{
    const unsigned index = IndexOf(driver, sensor);
    uint32_t range[3];
    ExposureRange(driver, sensor, index, range);
    const uint32_t t = std::clamp(us, range[0], range[1]);
    const uint32_t clock = ClockTenths(driver, sensor, index), binning = sensor.binning[index];
    // Lines of one clock: binning^2 x the clocks.
    return RowsForClocks(driver, ExposureLines(t, clock, binning, 1));
}

void WriteFrameLength(FamilyDriver &driver, uint32_t rows)
{
    // Exposure is the frame length less the shutter offset; short ones keep the shortest frame.
    const uint32_t frameLength = std::max(rows, kMinFrameLength);
    const uint32_t offset = frameLength - rows;
    driver.SensorWrite(reg::kFrameLength0, static_cast<uint16_t>(frameLength & 0xFF));
    driver.SensorWrite(reg::kFrameLength1, static_cast<uint16_t>(frameLength >> 8 & 0xFF));
    driver.SensorWrite(reg::kFrameLength2, static_cast<uint16_t>(frameLength >> 16 & 0x01));
    driver.SensorWrite(reg::kShutterLow, static_cast<uint16_t>(offset & 0xFF));
    driver.SensorWrite(reg::kShutterHigh, static_cast<uint16_t>(offset >> 8 & 0xFF));
}

void WriteExposure(FamilyDriver &driver, const Fx2Sensor &sensor, uint32_t us)
{
    WriteFrameLength(driver, ExposureToRows(driver, sensor, us));
}

void SetGain(FamilyDriver &driver, uint16_t percent)
{
    const uint16_t code = GainCode(GainStep(percent));
    driver.SensorWrite(reg::kGainLow, code & 0xFF);
    driver.SensorWrite(reg::kGainHigh, code >> 8 & 0x03);
    driver.SensorWrite(reg::kGainTop, code >> 10);
}

void SwitchResolution(FamilyDriver &driver, const Fx2Sensor &sensor, bool still)
{
    if (still) {
        // The still is read at speed 0's line with the preview's exposure scaled by the ratio of
        // the two readouts' areas; the stored speed stays for the return.
        uint32_t us = kDefaultExposureUs;
        uint32_t engineUs = 0;
        if (driver.Settings().Engine().Call(ImgEngine_get_ExpoTime, ImgEngine16_get_ExpoTime, &engineUs) != 0)
            us = engineUs;
        const uint64_t from = static_cast<uint64_t>(driver.previousResolution()) + 1;
        const uint64_t to = static_cast<uint64_t>(driver.resolutionIndex()) + 1;
        const uint64_t scaled = from * from * us / (to * to);
        driver.WriteSensorClock(0);
        SleepMs(kSwitchStepMs);
        driver.WriteExposure(static_cast<uint32_t>(std::min<uint64_t>(scaled, UINT32_MAX)), 0);
    } else {
        driver.SetSpeed(driver.speed(), true);
    }
    WriteReadoutMode(driver, sensor);
    SleepMs(kSwitchStepMs);
}

void StopCamera(FamilyDriver &driver)
{
    driver.SensorWrite(reg::kShutterHigh, 0x01);
    CloseBoard(driver);
}

}  // namespace fx2

HolderDefaults MakeColourDefaults(const ColourDefaults &model)
{
    HolderDefaults defaults = SensorDefaults(model.gainRange, model.expoRange, model.width, model.height);
    defaults.aeTimeLimit = 350000;
    defaults.aeGainLimit = model.aeGainLimit;
    std::copy(model.colorMatrix, model.colorMatrix + 9, defaults.colorMatrix);
    defaults.defectTableCount = model.defectTables;
    defaults.defectTablesByMode = false;
    defaults.hasWbPreGain = true;
    std::copy(model.preGains, model.preGains + 3, defaults.wbPreGain);
    defaults.highBitDepth = model.sampleBits;
    return defaults;
}

ModelTraits Fx2Traits(const ResolutionRow *resolutions, unsigned count, const HolderDefaults &holder,
                      const SensorOps &ops)
{
    ModelTraits traits{resolutions,      count, holder, 0, kFrameDeadlineMs, ops, OpenSequence::SelfCheckThenIdleCycle,
                       kSlowestLineLength};
    traits.linesPerTransfer = kLinesPerTransfer;
    traits.bayerOrder = kBayerRggb;
    // A host's speed, exposure or gain and the read thread's depth or switch write the same
    // registers: each group goes to the sensor whole.
    traits.orderedSensorGroups = true;
    AsCycledBoard(traits);
    return traits;
}

HRESULT ReportPreviewExposureRange(StreamingCamera &camera, unsigned *minUs, unsigned *maxUs, unsigned *defUs)
{
    auto &driver = static_cast<FamilyDriver &>(camera.device());
    uint32_t range[3];
    driver.traits().ops.exposureRange(driver, camera.stream().previewIndex(), range);
    return ReportRange(range, minUs, maxUs, defUs);
}

}  // namespace kestrio::drivers::sony
