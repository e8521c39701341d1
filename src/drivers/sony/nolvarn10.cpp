// Nolvarn10: 16 MP colour camera (4632 x 3488) whose Sony sensor sits behind the board's FPGA.
// The sensor takes its registers over the controller's SPI relay; the FPGA holds frame length,
// line length, sample depth (8-bit, or 12-bit samples in two bytes) and the readout: whole,
// 2 x 2 (2320 x 1740) or 3 x 3 (1536 x 1160). Each frame ends with a four-byte trailer.
#include "drivers/sony/nolvarn10.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"
#include "drivers/sony/fx2_sensor.h"
#include "drivers/sony/sony_fx3.h"

namespace kestrio::drivers {

namespace sony {

const RegisterWrite kNolvarn10SensorTable[kNolvarn10SensorTableCount] = {
    {0x08, 0x4299}, {0x0F, 0x7FFF}, {0x01, 0x0030}, {0x02, 0x0003}, {0x03, 0x07E9}, {0x00, 0x0003},
    {0x04, 0x0087}, {0x06, 0x1104}, {0x09, 0x02C0}, {0x05, 0x0001}, {0x07, 0x7FFF}, {0x0A, 0x0000},
    {0x0B, 0x0100}, {0x0C, 0x0000}, {0x0D, 0x2090}, {0x0E, 0x0103}, {0x10, 0x0000}, {0x11, 0x0000},
};

uint16_t Nolvarn10GainCode(uint16_t percent)
{
    // log10(g x 1.15 / 100) x 20 / 0.09375 + 256, truncated, within the register's 128 to 511.
    const double x = std::log10(percent * 1.15 / 100.0) * 20.0 / 0.09375 + 256.0;
    if (!(x >= 128.0))
        return 128;
    return static_cast<uint16_t>(std::min(x, 511.0));
}

uint32_t Nolvarn10ExposureRows(uint32_t us, uint32_t lineLength)
{
    // t x 53.539 / L, exact in integers (the factor in thousandths).
    const uint64_t t = std::clamp<uint32_t>(us, 244, 2000000);
    if (lineLength == 0)
        return 0;
    return static_cast<uint32_t>(t * 53539 / (uint64_t{lineLength} * 1000));
}

}  // namespace sony

namespace nolvarn10_local {

using namespace sony;

constexpr KestrioResolution kResolutions[] = {{4632, 3488}, {2320, 1740}, {1536, 1160}};

constexpr uint32_t kMaxSpeed = 2;
constexpr ModelRowSpec kUsb3Row{"Nolvarn10",
                                ModelFlagSensorCmos | ModelFlagUsb3 | ModelFlagBitDepth12,
                                kMaxSpeed,
                                3,
                                3,
                                kResolutions,
                                {ids::kNolvarn10, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Nolvarn10(USB2.0)", ids::kNolvarn10Usb2);

constexpr uint8_t kSampleBits = 12;
constexpr uint16_t kGainRange[3] = {100, 1400, 100};
constexpr uint32_t kExpoRange[3] = {244, 2000000, 94000};
constexpr int kPreGains[3] = {518, 256, 427};
constexpr double kColorMatrix[9] = {
    1.283077,  -0.326853, 0.043776,  //
    -0.312312, 1.221577,  0.090735,  //
    -0.107046, -0.611722, 1.718768,
};
constexpr int kBayerBggr = 2;
constexpr uint32_t kFrameDeadlineMs = 6000;
constexpr uint32_t kTrailerBytes = 4;
constexpr int kInitialLineLength = 7440;
constexpr uint32_t kMaxFrameLength = 0x1FFFF;
constexpr uint32_t kShutterOffset = 10;
constexpr uint16_t kShutterMask = 0x1FFF;

// Sensor registers.
constexpr uint16_t kStandby = 0x00;
constexpr uint16_t kPowerSequence = 0x08;
constexpr uint16_t kStart = 0x3B;
constexpr uint16_t kGain = 0x61;
constexpr uint16_t kShutterHigh = 0x63;
constexpr uint16_t kShutter = 0x64;
constexpr uint16_t kGainSelector = 0x6000;
// The two registers of the sensor table that differ for the reduced readouts.
constexpr uint16_t kDrive = 0x04, kDriveReduced = 0x0083;
constexpr uint16_t kTiming = 0x06, kTimingReduced = 0x11DC;
// After the table, the sensor leaves its power-up state with these.
constexpr RegisterWrite kTableFinish[] = {{kStandby, 0x0053}, {kPowerSequence, 0x0298}};
constexpr uint16_t kPowerUpTiming = 1;

constexpr uint32_t kTableSettleMs = 5;
constexpr uint32_t kFpgaSettleMs = 20;
constexpr uint32_t kReadoutSettleMs = 10;

unsigned IndexOf(const FamilyDriver &driver)
{
    return static_cast<unsigned>(std::clamp(driver.resolutionIndex(), 0, 2));
}

void Fpga(FamilyDriver &driver, uint16_t reg, uint16_t value) { driver.usb().SonyFpgaWrite(reg, value); }

void WriteSensorTable(FamilyDriver &driver, unsigned resolution)
{
    for (const RegisterWrite &write : kNolvarn10SensorTable) {
        uint16_t value = write.value;
        if (resolution != 0 && write.reg == kDrive)
            value = kDriveReduced;
        else if (resolution != 0 && write.reg == kTiming)
            value = kTimingReduced;
        driver.SensorWrite(write.reg, value);
    }
    SleepMs(kTableSettleMs);
    WriteAll(driver, kTableFinish);
    SleepMs(kTableSettleMs);
}

void WriteReadoutMode(FamilyDriver &driver)
{
    const unsigned r = IndexOf(driver);
    Fpga(driver, fpga::kReadout, static_cast<uint16_t>(r));
    Fpga(driver, fpga::kTiming, static_cast<uint16_t>(r + 2));
    SleepMs(kReadoutSettleMs);
}

bool InitSensor(FamilyDriver &driver)
{
    // A board that never identifies fails the open before anything is written.
    if (!fx3::BoardIdentified(driver, wire::kSonyFpgaBoardId))
        return false;
    WriteSensorTable(driver, 0);
    Fpga(driver, fpga::kTiming, kPowerUpTiming);
    SleepMs(kFpgaSettleMs);
    Fpga(driver, fpga::kReadout, 0);
    Fpga(driver, fpga::kTiming, 2);
    SleepMs(kFpgaSettleMs);
    Fpga(driver, fpga::kSampleDepth, driver.HighBitDepth() ? 1 : 0);
    Fpga(driver, fpga::kRun, 1);
    SleepMs(kFpgaSettleMs);
    Fpga(driver, fpga::kRun, 0);
    SleepMs(kFpgaSettleMs);
    WriteSensorTable(driver, IndexOf(driver));
    driver.SensorWrite(kStart, 0);
    WriteReadoutMode(driver);
    return true;
}

// After the open's forced speed: frames flow.
void FinishStart(FamilyDriver &driver) { Fpga(driver, fpga::kRun, 1); }

void WriteLineLength(FamilyDriver &driver, uint16_t speed)
{
    const bool usb2 = driver.usb2Port();
    int length = kNolvarn10LineLengths[usb2 ? 1 : 0][std::min<uint16_t>(speed, 3)][IndexOf(driver)];
    // Two-byte samples on a USB2 port take a line twice as long.
    if (usb2 && driver.HighBitDepth())
        length *= 2;
    driver.setBaseLineLength(length);
    driver.setLastLineLength(length);
    Fpga(driver, fpga::kLineLength, static_cast<uint16_t>(length));
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t)
{
    return Nolvarn10ExposureRows(us, static_cast<uint32_t>(driver.baseLineLength()));
}

void WriteExposure(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    const uint32_t rows = std::max<uint32_t>(ExposureToRows(driver, us, speed), 1);
    const uint32_t minimum = kNolvarn10MinFrameLength[IndexOf(driver)];
    uint32_t frame, shutter = kShutterOffset;
    if (rows < minimum - kShutterOffset) {
        frame = minimum;
        shutter = (minimum - rows) & kShutterMask;
    } else if (rows < kMaxFrameLength - kShutterOffset) {
        frame = rows + kShutterOffset;
    } else {
        frame = kMaxFrameLength;
    }
    driver.SensorWrite(kShutterHigh, 0);
    driver.SensorWrite(kShutter, static_cast<uint16_t>(shutter));
    Fpga(driver, fpga::kFrameLengthHigh, static_cast<uint16_t>(frame >> 16));
    Fpga(driver, fpga::kFrameLengthLow, static_cast<uint16_t>(frame & 0xFFFF));
}

void SetGain(FamilyDriver &driver, uint16_t percent)
{
    driver.SensorWrite(kGain, kGainSelector | Nolvarn10GainCode(percent));
}

// A still's readout keeps the light per pixel of the preview: the exposure scales by the two
// readouts' factors.
void SwitchResolution(FamilyDriver &driver, bool still)
{
    uint32_t us = 0;
    if (driver.Settings().Engine().Call(ImgEngine_get_ExpoTime, ImgEngine16_get_ExpoTime, &us) == 0)
        us = kExpoRange[2];
    const unsigned from = static_cast<unsigned>(std::clamp(driver.previousResolution(), 0, 2));
    const uint32_t scaled = kNolvarn10ExposureScale[from] * us / kNolvarn10ExposureScale[IndexOf(driver)];
    Fpga(driver, fpga::kRun, 0);
    WriteSensorTable(driver, IndexOf(driver));
    WriteReadoutMode(driver);
    if (still) {
        driver.WriteSensorClock(0);
        SleepMs(kTableSettleMs);
        driver.WriteExposure(scaled, 0);
    } else {
        driver.SetSpeed(driver.speed(), true);
    }
    Fpga(driver, fpga::kRun, 1);
    SleepMs(kFpgaSettleMs);
}

// The depth the read thread asked for at a frame boundary: the FPGA's sample depth, then line
// length and exposure again (on a USB2 port the line length follows the depth).
void PutHighBitDepth(FamilyDriver &driver)
{
    Fpga(driver, fpga::kSampleDepth, driver.HighBitDepth() ? 1 : 0);
    driver.SetSpeed(driver.speed(), true);
}

void StopCamera(FamilyDriver &driver)
{
    Fpga(driver, fpga::kRun, 0);
    driver.SensorWrite(kStandby, 0);
    CloseBoard(driver);
}

SensorOps Ops()
{
    SensorOps ops{};
    ops.initSensor = InitSensor;
    ops.afterOpenSpeed = FinishStart;
    ops.programWindow = WriteReadoutMode;
    ops.setSensorClock = WriteLineLength;
    ops.exposureToRows = ExposureToRows;
    ops.writeExposure = WriteExposure;
    ops.setGain = SetGain;
    ops.switchResolution = SwitchResolution;
    ops.stopCamera = StopCamera;
    ops.putHighBitDepth = PutHighBitDepth;
    ops.frameBytes = fx3::FrameBytes;
    return ops;
}

HolderDefaults Defaults()
{
    return MakeColourDefaults({kGainRange, kExpoRange, 4632, 3488, kColorMatrix, kPreGains, kSampleBits, 3, 500});
}

}  // namespace nolvarn10_local

const ModelTraits &CommUsbNolvarn10::Traits()
{
    using namespace nolvarn10_local;
    static const ModelTraits traits = [] {
        ModelTraits t = sony::Fx2Traits(eSizeNolvarn10::kRows, std::size(eSizeNolvarn10::kRows), Defaults(), Ops());
        t.videoDeadlineMs = kFrameDeadlineMs;
        t.frameTrailerBytes = kTrailerBytes;
        t.transferBytes = CdtusbNolvarn10::kTransferBytes;
        t.bayerOrder = kBayerBggr;
        t.initialLineLength = kInitialLineLength;
        // One frame per read: the still keeps the first frame after the switch.
        t.dropsFrameAfterSwitch = false;
        return t;
    }();
    return traits;
}

namespace nolvarn10_local {

// Frame buffer: the full frame at two bytes a sample, one spare row and 512 bytes.
class ImplNolvarn10 : public KestrioImpl<ImplNolvarn10, CommUsbNolvarn10, CameraBufferT<32322608>, eSizeNolvarn10,
                                         3, 3, 2, true> {
public:
    static constexpr char kClassName[] = "Nolvarn10";
    static constexpr float kPixelSize = 1.335f;
    static constexpr int kMaxFrameRates[3] = {6, 15, 26};
    static constexpr int kOutsideFrameRate = 6;
    static constexpr const double *kColorMatrix = nolvarn10_local::kColorMatrix;
    static constexpr const uint32_t *kExpoRange = nolvarn10_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = nolvarn10_local::kGainRange;
    static constexpr int kColorOffset[3] = {kPreGains[0], kPreGains[1], kPreGains[2]};

    using KestrioImpl::KestrioImpl;
};

}  // namespace nolvarn10_local

KESTRIO_DEFINE_TWIN_MODEL(nolvarn10_local, Nolvarn10, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
