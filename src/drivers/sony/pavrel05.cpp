// Pavrel05: 3.1 MP colour camera on a Sony sensor whose registers the controller reaches over
// its I2C relay, read whole (2048 x 1536) or as a 1920 x 1080 window at the same pixel scale,
// with 8-bit samples or 14-bit samples in two bytes each. It has no still resolutions: a still
// is the next preview frame. Each frame ends with a four-byte trailer.
#include "drivers/sony/pavrel05.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"
#include "drivers/sony/fx2_sensor.h"
#include "drivers/sony/sony_fx3.h"

namespace kestrio::drivers {

namespace sony {

const RegisterWrite kPavrel05StartTable[kPavrel05StartTableCount] = {
    {0x3012, 0x0E}, {0x3013, 0x01}, {0x309D, 0x82}, {0x309F, 0x01}, {0x30B3, 0x91},  //
    {0x3021, 0x08}, {0x3024, 0x08}, {0x3027, 0x08}, {0x30F0, 0x0E}, {0x30F1, 0x01},  //
    {0x30F4, 0x0E}, {0x30F5, 0x01}, {0x30F8, 0x0E}, {0x30F9, 0x01}, {0x3106, 0x07},  //
    {0x3107, 0x00}, {0x3108, 0x00}, {0x3109, 0x00}, {0x310A, 0x00}, {0x310B, 0x00},  //
    {0x3110, 0xF2}, {0x3111, 0x03}, {0x3112, 0xEB}, {0x3113, 0x07}, {0x3114, 0xED},  //
    {0x3115, 0x07}, {0x3126, 0x91}, {0x3133, 0x12}, {0x3134, 0x10}, {0x3135, 0x12},  //
    {0x3136, 0x10}, {0x313A, 0x0C}, {0x313B, 0x0C}, {0x313C, 0x0C}, {0x313D, 0x0C},  //
    {0x3140, 0x00}, {0x3141, 0x00}, {0x3144, 0x1E}, {0x3149, 0x55}, {0x314B, 0x99},  //
    {0x314C, 0x99}, {0x3154, 0xE7}, {0x315A, 0x04}, {0x3179, 0x94}, {0x317A, 0x06},  //
    {0x3201, 0x3C}, {0x3202, 0x01}, {0x3203, 0x0E}, {0x3213, 0x05}, {0x321F, 0x05},  //
    {0x325F, 0x03}, {0x3269, 0x03}, {0x32B6, 0x03}, {0x32BA, 0x01}, {0x32C4, 0x01},  //
    {0x32CB, 0x01}, {0x32D9, 0x80}, {0x32DC, 0xB0}, {0x32DD, 0x13}, {0x332A, 0xFF},  //
    {0x332B, 0xFF}, {0x332C, 0xFF}, {0x332D, 0xFF}, {0x332E, 0xFF}, {0x332F, 0xFF},  //
    {0x3335, 0x50}, {0x3336, 0x80}, {0x3337, 0x1B}, {0x333C, 0x01}, {0x333D, 0x03},
};

uint16_t Pavrel05GainCode(uint16_t percent)
{
    // 200 x log10(g / 100) truncated: the largest code whose gain 100 x 10^(code / 200) does not
    // exceed g. The logarithm gives the candidate; whole decades (100 %, 1000 %) land exactly.
    if (percent <= 100)
        return 0;
    return static_cast<uint16_t>(200.0 * std::log10(percent / 100.0));
}

uint32_t Pavrel05ExposureRows(uint32_t us, unsigned resolution, uint32_t lineLength)
{
    // t x k / (L / 2.46), exact in integers: k in tenths and 2.46 in hundredths.
    const uint64_t t = std::clamp<uint32_t>(us, 244, 2000000);
    if (lineLength == 0)
        return 0;
    return static_cast<uint32_t>(t * kPavrel05FactorTenths[resolution > 0 ? 1 : 0] * kPavrel05DivisorHundredths /
                                 (uint64_t{lineLength} * 1000));
}

}  // namespace sony

namespace pavrel05_local {

using namespace sony;

constexpr KestrioResolution kResolutions[] = {{2048, 1536}, {1920, 1080}};

constexpr uint32_t kMaxSpeed = 2;
constexpr ModelRowSpec kUsb3Row{"Pavrel05",
                                ModelFlagSensorCmos | ModelFlagUsb3 | ModelFlagBitDepth14,
                                kMaxSpeed,
                                2,
                                0,
                                kResolutions,
                                {ids::kPavrel05, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Pavrel05(USB2.0)", ids::kPavrel05Usb2);

constexpr uint8_t kSampleBits = 14;
constexpr uint16_t kGainRange[3] = {100, 5000, 100};
constexpr uint32_t kExpoRange[3] = {244, 2000000, 94000};
constexpr int kPreGains[3] = {454, 256, 450};
constexpr double kColorMatrix[9] = {
    1.279319,  -0.320761, 0.041442,   //
    -0.277759, 1.428,     -0.150241,  //
    0.122248,  -0.650094, 1.527846,
};
constexpr int kBayerGrbg = 3;
constexpr uint32_t kFrameDeadlineMs = 6000;
constexpr uint32_t kTrailerBytes = 4;
constexpr int kInitialLineLength = 3360;
constexpr uint32_t kMaxFrameLength = 0x1FFFF;

// Registers of the sensor.
constexpr uint16_t kStandby = 0x3000;
constexpr uint16_t kHold = 0x3001;
constexpr uint16_t kMaster = 0x3002;
constexpr uint16_t kReset = 0x3003;
constexpr uint16_t kGainLow = 0x3014, kGainHigh = 0x3015;
constexpr uint16_t kFrameLength = 0x3018;   // three bytes
constexpr uint16_t kLineLength = 0x301B;    // two bytes
constexpr uint16_t kShutter = 0x301E;       // three bytes
constexpr uint16_t kFrameLengthLess = 0x3103;  // three bytes: frame length minus one
constexpr uint16_t kReadoutStart = 0x3044;

// The per-resolution registers, in their order.
constexpr RegisterWrite kFullReadout[] = {{0x3061, 0xB1}, {0x3062, 0x00}, {0x316C, 0x2C},
                                          {0x316D, 0x09}, {0x3170, 0x61}, {0x3171, 0x2C}};
constexpr RegisterWrite kWindowReadout[] = {{0x3061, 0xA1}, {0x3062, 0x00}, {0x316C, 0x20},
                                            {0x316D, 0x09}, {0x3170, 0x61}, {0x3171, 0x20}};
// The configuration group of the start, between the standby's 1 and 0.
constexpr RegisterWrite kStartConfiguration[] = {{0x3000, 0x01}, {0x3005, 0x03}, {0x3009, 0x01}, {0x3007, 0x02},
                                                 {0x300A, 0x00}, {0x300B, 0x00}, {0x3130, 0x89}, {0x31EB, 0x80},
                                                 {0x3010, 0x01}, {0x3049, 0x0A}};

constexpr uint32_t kIdentifyTimeoutMs = 2000;
constexpr uint32_t kIdentifyRetryMs = 30;
constexpr uint32_t kStepMs = 10;
constexpr uint32_t kStandbyLeaveMs = 25;
constexpr uint32_t kReadoutStepMs = 3;

unsigned IndexOf(const FamilyDriver &driver)
{
    return driver.resolutionIndex() == 1 ? 1u : 0u;
}

void WriteReadoutMode(FamilyDriver &driver)
{
    driver.usb().SonyModeWrite(IndexOf(driver) == 1 ? 1 : 0);
    SleepMs(kStepMs);
}

// The sensor answers on its relay only once it is up; a sensor that never shows its pair fails
// the open before anything is written.
bool Identified(FamilyDriver &driver)
{
    const uint32_t start = MonotonicMs();
    uint16_t low = 0, high = 0;
    for (;;) {
        driver.SensorRead(wire::kSonyI2cIdRegister, &low);
        driver.SensorRead(wire::kSonyI2cIdRegister + 1, &high);
        if (low == wire::kSonyI2cSensorId[0] && high == wire::kSonyI2cSensorId[1])
            return true;
        if (MonotonicMs() - start > kIdentifyTimeoutMs)
            return false;
        SleepMs(kIdentifyRetryMs);
    }
}

bool InitSensor(FamilyDriver &driver)
{
    if (!Identified(driver))
        return false;
    WriteReadoutMode(driver);
    driver.SensorWrite(kReset, 1);
    SleepMs(kStepMs);
    if (IndexOf(driver) == 1)
        WriteAll(driver, kWindowReadout);
    else
        WriteAll(driver, kFullReadout);
    SleepMs(kStepMs);
    WriteAll(driver, kPavrel05StartTable, kPavrel05StartTableCount);
    driver.usb().SonyBitDepthWrite(driver.HighBitDepth() ? 1 : 0);
    WriteAll(driver, kStartConfiguration);
    return true;
}

// After the open's forced speed (line length and exposure): the readout started.
void FinishStart(FamilyDriver &driver)
{
    driver.SensorWrite(kStandby, 0);
    SleepMs(kStandbyLeaveMs);
    driver.SensorWrite(kReadoutStart, 0xF6);
    SleepMs(kReadoutStepMs);
    driver.SensorWrite(kReadoutStart, 0xB6);
    SleepMs(kReadoutStepMs);
    driver.SensorWrite(kMaster, 0);
}

void WriteLineLength(FamilyDriver &driver, uint16_t speed)
{
    int length = kPavrel05LineLengths[std::min<uint16_t>(speed, 3)];
    const bool usb2 = driver.usb2Port();
    // Two-byte samples at speed 2 need the USB2 port's slower line.
    if (speed == 2 && usb2 && driver.HighBitDepth())
        length = kPavrel05LineLengths[1];
    if (usb2)
        length = (length * 4) & 0xFFFF;
    driver.setBaseLineLength(length);
    driver.setLastLineLength(length);
    driver.SensorWrite(kHold, 1);
    driver.SensorWrite(kLineLength, static_cast<uint16_t>(length & 0xFF));
    driver.SensorWrite(kLineLength + 1, static_cast<uint16_t>(length >> 8));
    driver.SensorWrite(kHold, 0);
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t)
{
    return Pavrel05ExposureRows(us, IndexOf(driver), static_cast<uint32_t>(driver.baseLineLength()));
}

void WriteThreeBytes(FamilyDriver &driver, uint16_t reg, uint32_t value)
{
    driver.SensorWrite(reg, static_cast<uint16_t>(value & 0xFF));
    driver.SensorWrite(reg + 1, static_cast<uint16_t>((value >> 8) & 0xFF));
    driver.SensorWrite(reg + 2, static_cast<uint16_t>((value >> 16) & 1));
}

void WriteExposure(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    const uint32_t rows = std::max<uint32_t>(ExposureToRows(driver, us, speed), 1);
    const uint32_t minimum = kPavrel05MinFrameLength[IndexOf(driver)];
    uint32_t frame, shutter = kPavrel05ShutterOffset;
    if (rows < minimum - kPavrel05ShutterOffset) {
        frame = minimum;
        shutter = minimum - rows;
    } else if (rows <= kMaxFrameLength - kPavrel05ShutterOffset - 1) {
        frame = rows + kPavrel05ShutterOffset;
    } else {
        frame = kMaxFrameLength;
    }
    driver.SensorWrite(kHold, 1);
    WriteThreeBytes(driver, kFrameLengthLess, frame - 1);
    WriteThreeBytes(driver, kFrameLength, frame);
    WriteThreeBytes(driver, kShutter, shutter);
    driver.SensorWrite(kHold, 0);
}

void SetGain(FamilyDriver &driver, uint16_t percent)
{
    const uint16_t code = Pavrel05GainCode(percent);
    driver.SensorWrite(kHold, 1);
    driver.SensorWrite(kGainLow, code & 0xFF);
    driver.SensorWrite(kGainHigh, (code >> 8) & 0xFF);
    driver.SensorWrite(kHold, 0);
}

void StopCamera(FamilyDriver &driver)
{
    driver.SensorWrite(kReset, 1);
    SleepMs(kStepMs);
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
    ops.stopCamera = StopCamera;
    ops.putHighBitDepth = fx3::PutHighBitDepth;
    ops.frameBytes = fx3::FrameBytes;
    // Transfers of 64 lines of one-byte samples, whatever the depth.
    ops.transferLength = [](unsigned width) { return width * 64; };
    return ops;
}

// The model's constants beside its sensor programming.
constexpr fx3::ModelConstants kConstants{
    eSizePavrel05::kRows, std::size(eSizePavrel05::kRows),
    {kGainRange, kExpoRange, 2048, 1536, kColorMatrix, kPreGains, kSampleBits, 2, 500},
    kFrameDeadlineMs, kTrailerBytes, kBayerGrbg, kInitialLineLength, 0, false};

}  // namespace pavrel05_local

const ModelTraits &CommUsbPavrel05::Traits()
{
    using namespace pavrel05_local;
    static const ModelTraits traits = sony::fx3::ModelTraitsOf(kConstants, Ops());
    return traits;
}

namespace pavrel05_local {

// Frame buffer: the full frame at two bytes a sample, one spare row and 512 bytes.
class ImplPavrel05 : public KestrioImpl<ImplPavrel05, CommUsbPavrel05, CameraBufferT<6296064>, eSizePavrel05, 2, 0,
                                        2, true> {
public:
    static constexpr char kClassName[] = "Pavrel05";
    static constexpr float kPixelSize = 2.5f;
    static constexpr int kMaxFrameRates[2] = {25, 30};
    static constexpr int kOutsideFrameRate = 25;
    static constexpr const double *kColorMatrix = pavrel05_local::kColorMatrix;
    static constexpr const uint32_t *kExpoRange = pavrel05_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = pavrel05_local::kGainRange;
    static constexpr int kColorOffset[3] = {kPreGains[0], kPreGains[1], kPreGains[2]};

    using KestrioImpl::KestrioImpl;
};

}  // namespace pavrel05_local

KESTRIO_DEFINE_TWIN_MODEL(pavrel05_local, Pavrel05, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
