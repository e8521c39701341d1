// Pavrel04: 2.3 MP colour camera (1920 x 1200) whose Sony sensor sits behind the board's FPGA:
// every sensor register travels through the FPGA's relay, and the FPGA holds frame length, line
// length, sample depth (8-bit, or 12-bit samples in two bytes) and frame output. Each frame ends
// with a four-byte trailer.
#include "drivers/sony/pavrel04.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"
#include "drivers/sony/fx2_sensor.h"
#include "drivers/sony/sony_fx3.h"

namespace kestrio::drivers {

namespace sony {

const RegisterWrite kPavrel04Table[kPavrel04TableCount] = {
    {PageRegister(2, 0x2E), 0x00}, {PageRegister(2, 0x14), 0x01}, {PageRegister(2, 0x16), 0x02},
    {PageRegister(2, 0x1D), 0x00}, {PageRegister(2, 0x1E), 0x02}, {PageRegister(2, 0x28), 0x30},
    {PageRegister(2, 0x05), 0x10}, {PageRegister(2, 0x1C), 0x31}, {PageRegister(2, 0xA9), 0x18},
    {PageRegister(2, 0x21), 0x01}, {PageRegister(2, 0xBC), 0x10}, {PageRegister(2, 0xBE), 0x45},
    {PageRegister(2, 0xBF), 0x20}, {PageRegister(2, 0xC0), 0x02}, {PageRegister(2, 0xC2), 0xA0},
    {PageRegister(2, 0xD7), 0x00},
    {PageRegister(4, 0x12), 0x20}, {PageRegister(4, 0x13), 0x20}, {PageRegister(4, 0x1A), 0x08},
    {PageRegister(5, 0x67), 0x04}, {PageRegister(5, 0x68), 0x11}, {PageRegister(5, 0x6C), 0x05},
    {PageRegister(5, 0x73), 0x0C}, {PageRegister(5, 0x75), 0x0F}, {PageRegister(5, 0x8F), 0x7C},
    {PageRegister(7, 0xB7), 0x04}, {PageRegister(7, 0xC5), 0x85}, {PageRegister(7, 0xD5), 0x5A},
    {PageRegister(8, 0x25), 0x10}, {PageRegister(8, 0x2B), 0xE0}, {PageRegister(8, 0x2C), 0x0A},
    {PageRegister(8, 0x30), 0xAF}, {PageRegister(8, 0x31), 0x10},
};

uint32_t Pavrel04ExposureRows(uint32_t us, uint32_t lineLength)
{
    return RelayExposureRows(us, lineLength, 244, 2000000);
}

uint32_t RelayExposureRows(uint32_t us, uint32_t lineLength, uint32_t minUs, uint32_t maxUs)
{
    // t x 23.65 / L exactly: the factor in hundredths.
    const uint64_t t = std::clamp<uint32_t>(us, minUs, maxUs);
    if (lineLength == 0)
        return 0;
    return static_cast<uint32_t>(t * 2365 / (uint64_t{lineLength} * 100));
}

uint16_t Pavrel04GainCode(uint16_t percent)
{
    const double code = 200.0 * std::log10(percent / 100.0);
    return code <= 0 ? 0 : static_cast<uint16_t>(code);
}

}  // namespace sony

namespace pavrel04_local {

using namespace sony;

constexpr uint16_t P2(uint8_t reg) { return PageRegister(2, reg); }
constexpr uint16_t P4(uint8_t reg) { return PageRegister(4, reg); }

constexpr KestrioResolution kResolutions[] = {{1920, 1200}};

constexpr uint32_t kMaxSpeed = 2;
constexpr ModelRowSpec kUsb3Row{"Pavrel04",
                                ModelFlagSensorCmos | ModelFlagUsb3 | ModelFlagBitDepth12,
                                kMaxSpeed,
                                1,
                                0,
                                kResolutions,
                                {ids::kPavrel04, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Holvane01     (USB2.0)", ids::kPavrel04Usb2);

constexpr uint8_t kSampleBits = 12;
constexpr uint16_t kGainRange[3] = {100, 5000, 100};
constexpr uint32_t kExpoRange[3] = {244, 2000000, 94000};
constexpr int kPreGains[3] = {523, 256, 415};
constexpr double kColorMatrix[9] = {
    1.38093,   -0.290931, -0.089999,  //
    -0.123706, 1.111394,  0.012312,   //
    0.103921,  -0.55941,  1.455489,
};
constexpr int kBayerBggr = 2;
constexpr uint32_t kFrameDeadlineMs = 6000;
constexpr uint32_t kTrailerBytes = 4;
constexpr int kInitialLineLength = 3750;

// Sensor registers (page 2 and 4).
constexpr uint16_t kStandby = P2(0x00);
constexpr uint16_t kHold = P2(0x0C);
constexpr uint16_t kShutterLow = P2(0x9A), kShutterHigh = P2(0x9B);
constexpr uint16_t kGainLow = P4(0x04), kGainHigh = P4(0x05);
constexpr RegisterWrite kDrive[] = {{P2(0x92), 0x10}, {P2(0x93), 0x02}, {P2(0x94), 0x10}, {P2(0x95), 0x02}};
constexpr RegisterWrite kReadout[] = {{P2(0x15), 0x00}, {P2(0x1F), 0x00}, {P2(0xA0), 0xA4}, {P2(0xA5), 0x08}};
constexpr RegisterWrite kBeforeStart[] = {{P4(0x58), 0x00}, {P4(0x59), 0x00}};

constexpr uint32_t kCommandMs = 20;
constexpr uint32_t kStartMs = 20;
constexpr uint32_t kCountedStartMs = 25;
constexpr uint32_t kStartExposureUs = 10000;

constexpr RelaySensor kSensor{wire::kSonyRelayBoardId, 244, 2000000, false};

const RelaySensor &SensorOf(const FamilyDriver &driver)
{
    return *static_cast<const RelaySensor *>(driver.traits().sensor);
}

void Fpga(FamilyDriver &driver, uint16_t reg, uint16_t value) { driver.usb().SonyFpgaWrite(reg, value); }

// The one readout: mode 0 with the mode's frame length, and its sensor registers.
void WriteReadoutMode(FamilyDriver &driver)
{
    Fpga(driver, fpga::kReadout, 0);
    Fpga(driver, fpga::kFrameLengthHigh, 0);
    Fpga(driver, fpga::kFrameLengthLow, kPavrel04FrameLength);
    WriteAll(driver, kReadout);
}

bool InitSensor(FamilyDriver &driver)
{
    driver.usb().VendorCommand25h();
    SleepMs(kCommandMs);
    // A board that never identifies fails the open before anything is written.
    if (!fx3::BoardIdentified(driver, SensorOf(driver).boardId))
        return false;
    driver.SensorWrite(kStandby, 1);
    WriteAll(driver, kDrive);
    Fpga(driver, fpga::kSampleDepth, driver.HighBitDepth() ? 1 : 0);
    WriteAll(driver, kPavrel04Table, kPavrel04TableCount);
    WriteReadoutMode(driver);
    return true;
}

// After the open's forced speed: the sensor leaves standby, then the FPGA lets frames out (a
// counting FPGA as its start and the trigger mode say, with the fan as set).
void FinishStart(FamilyDriver &driver)
{
    WriteAll(driver, kBeforeStart);
    driver.SensorWrite(kStandby, 0);
    if (!SensorOf(driver).counted) {
        SleepMs(kStartMs);
        Fpga(driver, fpga::kRun, 1);
        return;
    }
    SleepMs(kCountedStartMs);
    driver.WriteExposure(kStartExposureUs, driver.speed());
    fx3::StartCountedFrames(driver, true);
}

void WriteLineLength(FamilyDriver &driver, uint16_t speed)
{
    int length = kPavrel04LineLengths[std::min<uint16_t>(speed, 2)];
    if (driver.usb2Port())
        length *= driver.HighBitDepth() ? 4 : 2;
    driver.setBaseLineLength(length);
    driver.setLastLineLength(length);
    Fpga(driver, fpga::kLineLength, static_cast<uint16_t>(length));
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t)
{
    const RelaySensor &sensor = SensorOf(driver);
    return RelayExposureRows(us, static_cast<uint32_t>(driver.baseLineLength()), sensor.minUs, sensor.maxUs);
}

void WriteExposure(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    const uint32_t rows = std::max<uint32_t>(ExposureToRows(driver, us, speed), 1);
    uint32_t frame = kPavrel04FrameLength, shutter = kPavrel04ShutterOffset;
    if (rows < kPavrel04FrameLength - kPavrel04ShutterOffset)
        shutter = kPavrel04FrameLength - rows;
    else
        frame = rows + kPavrel04ShutterOffset;  // at most 38,145,171 lines: the FPGA's 32 bits hold it
    driver.SensorWrite(kHold, 1);
    driver.SensorWrite(kShutterLow, shutter & 0xFF);
    driver.SensorWrite(kShutterHigh, (shutter >> 8) & 0x0F);
    Fpga(driver, fpga::kFrameLengthHigh, static_cast<uint16_t>(frame >> 16));
    Fpga(driver, fpga::kFrameLengthLow, static_cast<uint16_t>(frame & 0xFFFF));
    driver.SensorWrite(kHold, 0);
}

void SetGain(FamilyDriver &driver, uint16_t percent)
{
    const uint16_t code = Pavrel04GainCode(percent);
    driver.SensorWrite(kHold, 1);
    driver.SensorWrite(kGainLow, code & 0xFF);
    driver.SensorWrite(kGainHigh, (code >> 8) & 1);
    driver.SensorWrite(kHold, 0);
}

// The depth the read thread asked for at a frame boundary: the FPGA's sample depth, then line
// length and exposure again (on a USB2 port the line length follows the depth).
void PutHighBitDepth(FamilyDriver &driver)
{
    Fpga(driver, fpga::kSampleDepth, driver.HighBitDepth() ? 1 : 0);
    driver.SetSpeed(driver.speed(), true);
}

// A counting FPGA holds its frames and switches the fan off; the fan's setting stays for the
// next start.
void StopCamera(FamilyDriver &driver)
{
    const bool counted = SensorOf(driver).counted;
    if (counted)
        driver.usb().HardwareTrigger(0);
    else
        Fpga(driver, fpga::kRun, 0);
    driver.SensorWrite(kStandby, 1);
    if (counted)
        Fpga(driver, fpga::kFan, 0);
    CloseBoard(driver);
}

}  // namespace pavrel04_local

SensorOps sony::RelaySensorOps()
{
    using namespace pavrel04_local;
    SensorOps ops{};
    ops.initSensor = InitSensor;
    ops.afterOpenSpeed = FinishStart;
    ops.programWindow = WriteReadoutMode;
    ops.setSensorClock = WriteLineLength;
    ops.exposureToRows = ExposureToRows;
    ops.writeExposure = WriteExposure;
    ops.setGain = SetGain;
    ops.stopCamera = StopCamera;
    ops.putHighBitDepth = PutHighBitDepth;
    ops.frameBytes = fx3::FrameBytes;
    // Transfers of 64 lines of one-byte samples, whatever the depth.
    ops.transferLength = [](unsigned width) { return width * 64; };
    return ops;
}

namespace pavrel04_local {

HolderDefaults Defaults()
{
    return MakeColourDefaults({kGainRange, kExpoRange, 1920, 1200, kColorMatrix, kPreGains, kSampleBits, 1, 500});
}

}  // namespace pavrel04_local

const ModelTraits &CommUsbPavrel04::Traits()
{
    using namespace pavrel04_local;
    static const ModelTraits traits = [] {
        // Opened with the board's idle cycle (states 1, 0, 1) after the self-check.
        ModelTraits t = sony::Fx2Traits(eSizePavrel04::kRows, std::size(eSizePavrel04::kRows), Defaults(),
                                        RelaySensorOps());
        t.videoDeadlineMs = kFrameDeadlineMs;
        t.frameTrailerBytes = kTrailerBytes;
        t.bayerOrder = kBayerBggr;
        t.initialLineLength = kInitialLineLength;
        t.dropsFrameAfterSwitch = false;
        t.sensor = &kSensor;
        return t;
    }();
    return traits;
}

namespace pavrel04_local {

// Frame buffer: the frame at two bytes a sample plus 4352 bytes.
class ImplPavrel04 : public KestrioImpl<ImplPavrel04, CommUsbPavrel04, CameraBufferT<4612352>, eSizePavrel04, 1, 0,
                                        2, true> {
public:
    static constexpr char kClassName[] = "Pavrel04";
    static constexpr float kPixelSize = 5.86f;
    static constexpr int kMaxFrameRates[1] = {30};
    static constexpr int kOutsideFrameRate = 30;
    static constexpr const double *kColorMatrix = pavrel04_local::kColorMatrix;
    static constexpr const uint32_t *kExpoRange = pavrel04_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = pavrel04_local::kGainRange;
    static constexpr int kColorOffset[3] = {kPreGains[0], kPreGains[1], kPreGains[2]};

    using KestrioImpl::KestrioImpl;
};

}  // namespace pavrel04_local

KESTRIO_DEFINE_TWIN_MODEL(pavrel04_local, Pavrel04, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
