// Nolvarn09: 18 MP colour camera on the USB3 board, 4912 x 3684 with 2456 x 1842 and 1228 x 922
// binned or skipped, four speeds that set the line length. The board's FPGA takes the line
// width and the height of the output and sends four more bytes after each frame. The sensor
// reports a variant bit that halves its clocks, and its own temperature.
#include "drivers/cmos16/nolvarn09.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "base/sync_event.h"
#include "drivers/cmos16/family.h"
#include "drivers/cmos16/standard_sensor.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace nolvarn09_local {

constexpr KestrioResolution kResolutions[] = {{4912, 3684}, {2456, 1842}, {1228, 922}};

constexpr ModelRowSpec kUsb3Row{"Nolvarn09", cmos16::kUsb3RowFlags | ModelFlagTemperature, cmos16::kMaxSpeed, 3, 3,
                                kResolutions, {ids::kNolvarn09, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Nolvarn09(USB2.0)", ids::kNolvarn09Usb2);

using namespace cmos16::reg;
using cmos16::RegisterWrite;
using cmos16::WriteAll;

constexpr uint16_t kVariantRegister = 0x3064, kVariantBit = 0x2000;
constexpr uint16_t kTemperatureControl = 0x30B4, kTemperatureValue = 0x30B2;
constexpr uint16_t kTemperatureStart = 0x0011;
constexpr uint16_t kLinePck = 0x0342, kFrameLines = 0x0340, kGlobalGain = 0x305E;

constexpr RegisterWrite kSetup[] = {
    {kModeSelect, 0},  {0x31BE, 0x000B}, {0x31AE, 0x0304}, {0x31C6, 0x8002}, {0x31C0, 0x06DB},
    {kDataFormat, 0x0C0C}, {0x3F3C, 0x0001}, {0x3ED2, 0x449D}, {0x31E0, 0x0741}, {0x31E6, 0x1000},
    {0x3EDE, 0x40E0},  {kTemperatureControl, 0x0001}, {kTemperatureControl, kTemperatureStart},
};
constexpr RegisterWrite kStart[] = {{kResetControl, 0x0010}, {0x301E, 0x0000}, {kResetControl, 0x001E}};

// Per resolution: the window start, the sensor's extent (beyond the output, in output units),
// and the read mode skipped and binned.
struct WindowRow {
    uint16_t start, widthFactor, widthExtra, heightFactor, heightExtra;
    uint16_t readModeSkipped, readModeBinned;
};
constexpr WindowRow kWindows[] = {
    {8, 1, 7, 1, 7, 0x0041, 0x0041},
    {8, 2, 5, 2, 5, 0x20C3, 0x28C3},
    {8, 4, 1, 4, 1, 0x21C7, 0x29C7},
};
constexpr uint16_t kFpgaLineCode = 0, kFpgaHeight = 1;

// Base line lengths per speed and resolution; on a USB2 port scaled by tenths per resolution.
constexpr uint16_t kLineLengths[4][3] = {{18000, 9500, 7600}, {15000, 8000, 6600}, {12000, 6500, 5600}, {9000, 5000, 4600}};
constexpr uint32_t kUsb2LineTenths[3] = {32, 26, 14};
constexpr uint16_t kOtherLineLength = 9000;

constexpr uint32_t kMinExposureUs = 100, kMaxExposureUs = 2000000;
constexpr uint32_t kMaxIntegrationRows = 0xFFFF;
constexpr uint32_t kIdentifyTimeoutMs = 3000;
constexpr uint32_t kIdentifyRetryMs = 50;
constexpr uint32_t kFrameTrailerBytes = 4;

constexpr uint32_t kSensorExpoRange[3] = {kMinExposureUs, kMaxExposureUs, 85000};
constexpr uint16_t kSensorGainRange[3] = {100, 500, 100};
// Rows of three, each summing to 1.
constexpr double kSensorColorMatrix[9] = {
    1.191714,  -0.237004, 0.04529,    //
    -0.451213, 1.499421,  -0.048208,  //
    -0.160369, -0.515478, 1.675847,
};

CdtusbNolvarn09 &Board(FamilyDriver &driver)
{
    return static_cast<CdtusbNolvarn09 &>(driver.usb());
}

// The clocks run at full rate on the variant and on the USB3 port.
bool FullClock(FamilyDriver &driver)
{
    return Board(driver).SensorVariant() || driver.usb2Port();
}

unsigned RowIndex(const FamilyDriver &driver)
{
    const int index = driver.resolutionIndex();
    return index <= 0 ? 0 : std::min<unsigned>(static_cast<unsigned>(index), std::size(kWindows) - 1);
}

void ApplyWindow(FamilyDriver &driver)
{
    const unsigned r = RowIndex(driver);
    const WindowRow &w = kWindows[r];
    const ResolutionRow &size = eSizeNolvarn09::kRows[r];
    const uint32_t width = static_cast<uint32_t>(size.width), height = static_cast<uint32_t>(size.height);
    driver.usb().bFX2WriteFpga(kFpgaLineCode, static_cast<uint16_t>(((width + 4) >> 2) - 3));
    driver.usb().bFX2WriteFpga(kFpgaHeight, static_cast<uint16_t>(height));
    driver.SensorWrite(kGroupHold, kHold);
    driver.SensorWrite(kXStart, w.start);
    driver.SensorWrite(kXEnd, static_cast<uint16_t>(w.widthFactor * width + w.widthExtra + 4));
    driver.SensorWrite(kYStart, w.start);
    driver.SensorWrite(kYEnd, static_cast<uint16_t>(w.heightFactor * height + w.heightExtra + 2));
    driver.SensorWrite(kScalingMode, 0);
    driver.SensorWrite(kScalingFactor, 16);
    driver.SensorWrite(kOutputWidth, static_cast<uint16_t>(width + 4));
    driver.SensorWrite(kOutputHeight, static_cast<uint16_t>(height + 2));
    driver.SensorWrite(kReadMode, driver.mode() == 0 ? w.readModeBinned : w.readModeSkipped);
    driver.SensorWrite(kFrameLines, static_cast<uint16_t>(height + 500));
    driver.SensorWrite(kGroupHold, 0);
}

void ApplyLineLength(FamilyDriver &driver, uint16_t speed)
{
    const unsigned r = RowIndex(driver);
    uint32_t length = speed < std::size(kLineLengths) ? kLineLengths[speed][r] : kOtherLineLength;
    if (driver.usb2Port())
        length = length * kUsb2LineTenths[r] / 10;
    else if (!Board(driver).SensorVariant())
        length *= 2;
    driver.SensorWrite(kGroupHold, kHold);
    driver.SensorWrite(kLinePck, static_cast<uint16_t>(length));
    driver.SensorWrite(kGroupHold, 0);
    driver.setBaseLineLength(static_cast<int>(length));
    driver.setLastLineLength(static_cast<int>(length));
}

void SetupPll(FamilyDriver &driver)
{
    const uint16_t divider = !Board(driver).SensorVariant() && driver.usb2Port() ? 2 : 1;
    driver.SensorWrite(kModeSelect, 0);
    driver.SensorWrite(kGroupHold, kHold);
    driver.SensorWrite(kPrePllDiv, 8);
    driver.SensorWrite(kPllMultiplier, 70);
    driver.SensorWrite(kVtSysClkDiv, divider);
    driver.SensorWrite(kOpSysClkDiv, divider);
    driver.SensorWrite(kVtPixClkDiv, 4);
    driver.SensorWrite(kOpPixClkDiv, 12);
    driver.SensorWrite(kGroupHold, 0);
    SleepMs(30);
}

bool InitSensor(FamilyDriver &driver)
{
    // The sensor answers on its register bus only once it is up.
    const uint32_t start = MonotonicMs();
    uint16_t id = 0xFFFF;
    for (;;) {
        driver.SensorRead(wire::kSensorIdRegister, &id);  // a failed read is logged and keeps the value
        if ((id >> 8) == wire::kCmos16SensorId)
            break;
        if (MonotonicMs() - start > kIdentifyTimeoutMs)
            return false;
        SleepMs(kIdentifyRetryMs);
    }
    // A failed read keeps the variant known so far.
    uint16_t variant = 0;
    if (driver.SensorRead(kVariantRegister, &variant))
        Board(driver).SetSensorVariant((variant & kVariantBit) != 0);
    SetupPll(driver);
    WriteAll(driver, kSetup);
    ApplyWindow(driver);
    WriteAll(driver, kStart);
    SleepMs(30);
    return true;
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t)
{
    us = std::clamp(us, kMinExposureUs, kMaxExposureUs);
    const uint64_t clocks = uint64_t{us} * (FullClock(driver) ? 210 : 420);
    uint64_t length = static_cast<uint64_t>(driver.baseLineLength());
    uint64_t rows = clocks / length;
    // The register holds 16 bits: longer exposures run longer lines instead, back to the base
    // line once an exposure fits.
    while (rows > kMaxIntegrationRows) {
        rows /= 2;
        length *= 2;
    }
    if (static_cast<int>(length) != driver.lastLineLength()) {
        driver.SensorWrite(kLineLength, static_cast<uint16_t>(length));
        driver.setLastLineLength(static_cast<int>(length));
    }
    return static_cast<uint32_t>(rows);
}

void SetGain(FamilyDriver &driver, uint16_t gain)
{
    driver.SensorWrite(kGroupHold, kHold);
    driver.SensorWrite(kGlobalGain, cmos16::Nolvarn09GainCode(gain, RowIndex(driver)));
    driver.SensorWrite(kGroupHold, 0);
}

// The engine's gain again, after a bring-up.
void RestoreGain(FamilyDriver &driver)
{
    uint16_t gain = 0;
    bool haveGain = false;
    if (PLHlper::EngineRef engine = driver.Settings().Engine())
        haveGain = ImgEngine_get_ExpoAGain(engine.get(), &gain) != 0;
    if (haveGain)
        driver.Settings().UpdateGain(gain, true);
}

// Each switch brings the sensor up again for the new window.
void SwitchResolution(FamilyDriver &driver, bool still)
{
    cmos16::ResetSensor(driver);
    InitSensor(driver);
    driver.ProgramSwitchSpeed(still);
    if (!still)
        driver.Settings().UpdateExposure(true);
    RestoreGain(driver);
    SleepMs(200);
}

void BeforeInitSensor(FamilyDriver &driver)
{
    StartBoardStreaming(driver);
    SleepMs(30);
}

// The sensor to standby before the board stops.
void StopCamera(FamilyDriver &driver)
{
    driver.SensorWrite(kModeSelect, 0);
    SleepMs(20);
    driver.SetDeviceState(wire::kStateStopped);
    SleepMs(10);
    driver.usb().CloseDevice();
}

uint32_t FrameBytes(const FamilyDriver &, unsigned width, unsigned height)
{
    return width * height + kFrameTrailerBytes;
}

uint32_t TransferLength(unsigned)
{
    return CdtusbNolvarn09::kTransferBytes;
}

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kSensorGainRange, kSensorExpoRange, 4912, 3684);
    defaults.aeGainLimit = 500;
    std::copy(std::begin(kSensorColorMatrix), std::end(kSensorColorMatrix), defaults.colorMatrix);
    defaults.defectTableCount = 5;
    defaults.hasWbPreGain = true;
    defaults.wbPreGain[0] = 153;
    defaults.wbPreGain[1] = 100;
    defaults.wbPreGain[2] = 171;
    return defaults;
}

SensorOps Operations()
{
    SensorOps ops{};
    ops.initSensor = InitSensor;
    ops.programWindow = ApplyWindow;
    ops.setSensorClock = ApplyLineLength;
    ops.exposureToRows = ExposureToRows;
    ops.setGain = SetGain;
    ops.reprogramMode = ApplyWindow;
    ops.switchResolution = SwitchResolution;
    ops.beforeInitSensor = BeforeInitSensor;
    ops.stopCamera = StopCamera;
    ops.frameBytes = FrameBytes;
    ops.transferLength = TransferLength;
    return ops;
}

}  // namespace nolvarn09_local

namespace cmos16 {

uint16_t Nolvarn09GainCode(uint32_t percent, unsigned resolutionIndex)
{
    uint32_t g = percent + 30;
    if (resolutionIndex != 0)
        g /= 2;
    const uint32_t a = g < 200 ? 9 : g < 300 ? 10 : g < 400 ? 14 : 122;
    const uint32_t d = g < 200 ? 100 : g < 300 ? 200 : g < 400 ? 300 : 400;
    return static_cast<uint16_t>(a + 128 * (64 * g / d));
}

int Nolvarn09Temperature(uint16_t raw)
{
    // (raw - 331.92) / 1.2261 x 10, exactly: in hundredths over ten-thousandths.
    return static_cast<int>((int64_t{raw} * 100 - 33192) * 1000 / 12261);
}

}  // namespace cmos16

const ModelTraits &CommUsbNolvarn09::Traits()
{
    using namespace nolvarn09_local;
    static const ModelTraits traits = [] {
        ModelTraits t{eSizeNolvarn09::kRows, std::size(eSizeNolvarn09::kRows), Defaults(), kIntegrationRows, 6000,
                      Operations(), OpenSequence::PauseThenSelfCheck, kOtherLineLength};
        t.maxSpeed = 3;
        return t;
    }();
    return traits;
}

bool CommUsbNolvarn09::OpenCamera(unsigned index)
{
    const bool opened = FamilyDriver::OpenCamera(index);
    started_ = opened;
    return opened;
}

void CommUsbNolvarn09::StopCamera()
{
    started_ = false;
    FamilyDriver::StopCamera();
}

HRESULT CommUsbNolvarn09::GetTemperature(short *tenthsOfDegree)
{
    using namespace nolvarn09_local;
    if (tenthsOfDegree == nullptr)
        return E_POINTER;
    // Without a running sensor there is nothing to read: a made-up value would pass for one.
    // The look and the read are one group, so that a Stop cannot close the device between them.
    CEzusbBase::RequestGroup group(usb());
    if (!started_ || !FamilyDriver::IsOpen())
        return E_UNEXPECTED;
    SensorWrite(kTemperatureControl, kTemperatureStart);
    uint16_t raw = 0;
    if (!SensorRead(kTemperatureValue, &raw))
        return E_FAIL;
    *tenthsOfDegree = static_cast<short>(cmos16::Nolvarn09Temperature(raw));
    return S_OK;
}

namespace nolvarn09_local {

// Frame buffer: the full frame (4912 x 3684), one more line and 512 bytes.
class ImplNolvarn09 : public KestrioImpl<ImplNolvarn09, CommUsbNolvarn09, CameraBufferT<18101232>, eSizeNolvarn09,
                                         3, 3, 3, true> {
public:
    static constexpr char kClassName[] = "Nolvarn09";
    static constexpr float kPixelSize = 1.25f;
    static constexpr int kMaxFrameRates[3] = {7, 22, 60};
    static constexpr int kColorOffset[3] = {153, 100, 171};
    static constexpr const double *kColorMatrix = kSensorColorMatrix;
    static constexpr const uint32_t *kExpoRange = kSensorExpoRange;
    static constexpr const uint16_t *kGainRange = kSensorGainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace nolvarn09_local

KESTRIO_DEFINE_TWIN_MODEL(nolvarn09_local, Nolvarn09, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
