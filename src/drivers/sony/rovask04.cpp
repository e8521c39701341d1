// Rovask04: 6.3 MP colour camera (3072 x 2048, binned 1536 x 1024) with a hardware region of
// interest, a fan and a software trigger: the 6.3 MP Sony sensor on the controller's I2C relay,
// behind an FPGA that holds frame and line length, cuts the output window, counts the frames it
// lets out and switches the fan. 8-bit samples or 14-bit samples in two bytes; each frame ends
// with a four-byte trailer.
#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"
#include "drivers/sony/fx2_sensor.h"
#include "drivers/sony/pavrel03.h"
#include "drivers/sony/rovask.h"
#include "drivers/sony/sony63_tables.h"
#include "drivers/sony/sony_fx3.h"

namespace kestrio::drivers {

namespace rovask04_local {

constexpr uint16_t kOtherSpeedLineLength = 3750;
// The binned readout's line lengths on the USB3 row by speed, at 8 bits and at the high depth.
// Speed 0's pair is the only one whose high-depth line is the shorter: kept as the camera has it.
constexpr uint16_t kUsb3BinnedLineLengths[3][2] = {{1080, 720}, {480, 720}, {360, 540}};

constexpr uint32_t kMinExposureUs = 244;
constexpr uint32_t kMaxExposureUs = 1000000000;

}  // namespace rovask04_local

uint16_t rovask::Rovask04LineLength(bool usb2Port, unsigned resolution, uint16_t speed, bool deep,
                                    uint16_t fullWidth, uint16_t binnedWidth)
{
    using namespace rovask04_local;
    if (speed > 2)
        return kOtherSpeedLineLength;
    const uint32_t w0 = fullWidth, a = (w0 >> 3) + 504, b = (uint32_t{binnedWidth} >> 3) + 504;
    // x 1.5 x 0.25 truncated is 3x / 8 in integers, x 1.5 x 1.5 x 0.25 is 9x / 16.
    uint32_t length = 0;
    if (!usb2Port && resolution == 1) {
        length = kUsb3BinnedLineLengths[speed][deep ? 1 : 0];
    } else if (!usb2Port) {
        const uint32_t usb3[3][2] = {
            {(a >> 1) * 4, (((w0 >> 3) * 2 + 1008) * 3 / 8) * 4},
            {(a * 3 / 8) * 4, (a * 9 / 16) * 4},
            {(a >> 2) * 4, (a * 3 / 8) * 4},
        };
        length = usb3[speed][deep ? 1 : 0];
    } else if (resolution == 0) {
        const uint32_t usb2[3][2] = {
            {((w0 + 504) >> 1) * 4, w0 * 4 + 2016},
            {((w0 + 504) * 3 / 8) * 4, ((w0 * 3 + 1512) >> 2) * 4},
            {((w0 + 504) >> 2) * 4, ((w0 + 504) >> 1) * 4},
        };
        length = usb2[speed][deep ? 1 : 0];
    } else {
        const uint32_t binned[3] = {b >> 1, b * 3 / 8, b >> 2};
        length = binned[speed] * (deep ? 8 : 4);
    }
    return static_cast<uint16_t>(length);
}

uint32_t rovask::Rovask04ExposureRows(uint32_t us, uint32_t lineLength)
{
    using namespace rovask04_local;
    if (lineLength == 0)
        return 0;
    // t x 31.6 / L exactly: the factor in tenths.
    const uint64_t t = std::clamp(us, kMinExposureUs, kMaxExposureUs);
    return static_cast<uint32_t>(t * 316 / (uint64_t{lineLength} * 10));
}

uint16_t rovask::Rovask04GainCode(uint16_t percent)
{
    return sony::Pavrel03GainCode(percent);
}

RECT rovask::Rovask04AlignRoi(unsigned resolution, const RECT &requested)
{
    constexpr int32_t kFullWidth = 3072, kFullHeight = 2048, kMinWidth = 376, kMinHeight = 320;
    RECT r = requested;
    if ((r.top & 1) != 0)
        r.top -= 1;
    if ((r.bottom & 1) != 0)
        r.bottom += 1;
    r.left &= ~7;
    if ((r.right & 7) != 0)
        r.right = (r.right | 7) + 1;
    if (resolution != 0)
        return r;
    if (requested.left == 0 && requested.top == 0 && requested.right == 0 && requested.bottom == 0)
        return RECT{0, 0, kFullWidth, kFullHeight};
    if (r.right - r.left < kMinWidth) {
        if (r.left < kFullWidth - r.right)
            r.right = r.left + kMinWidth;
        else
            r.left = r.right - kMinWidth;
    }
    if (r.bottom - r.top < kMinHeight) {
        if (r.top < kFullHeight - r.bottom)
            r.bottom = r.top + kMinHeight;
        else
            r.top = r.bottom - kMinHeight;
    }
    return r;
}

namespace rovask04_local {

using namespace sony;

constexpr KestrioResolution kResolutions[] = {{3072, 2048}, {1536, 1024}};

constexpr uint32_t kMaxSpeed = 2;
constexpr uint32_t kFlags = ModelFlagSensorCmos | ModelFlagHwRoi | ModelFlagGuider | ModelFlagBitDepth14 |
                            ModelFlagFan | ModelFlagTriggerSoftware;
constexpr ModelRowSpec kUsb3Row{"Rovask04", kFlags | ModelFlagUsb3, kMaxSpeed, 2, 0, kResolutions,
                                {ids::kRovask04, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Rovask04(USB2.0)", ids::kRovask04Usb2);

constexpr uint8_t kSampleBits = 14;
constexpr uint16_t kGainRange[3] = {100, 5000, 100};
constexpr uint32_t kExpoRange[3] = {kMinExposureUs, kMaxExposureUs, 10000};
constexpr double kNoColorMatrix[9] = {};
constexpr int kBayerRggb = 1;
constexpr int kInitialLineLength = 1008;
constexpr uint32_t kStartExposureUs = 10000;

// Sensor registers.
constexpr uint16_t kStart = 0x3000;
constexpr uint16_t kHold = 0x3007;
constexpr uint16_t kStop = 0x3009;
constexpr uint16_t kGainLow = 0x301F, kGainHigh = 0x3020;
constexpr uint16_t kShutter = 0x3034;  // three bytes
constexpr uint16_t kCropX = 0x319C, kCropWidth = 0x319E, kCropY = 0x31A0, kCropHeight = 0x31A2;  // two bytes each
constexpr RegisterWrite kCropEnable[] = {{0x31A5, 1}, {0x31A4, 1}};
constexpr RegisterWrite kOutput[] = {{0x3004, 0x01}, {0x3059, 0x12}, {0x3066, 0x06},
                                     {0x301B, 0x1E}, {0x3015, 0x00}, {0x3016, 0x00}};
// The readout registers of the full and the binned readout.
constexpr RegisterWrite kReadouts[2][5] = {
    {{0x300D, 0x02}, {0x300E, 0x00}, {0x3010, 0x00}, {0x3101, 0x30}, {0x300F, 0x00}},
    {{0x300D, 0x05}, {0x300E, 0x23}, {0x3010, 0x01}, {0x3101, 0x30}, {0x300F, 0x00}},
};

// FPGA registers of the output window: width, height and its start in the sensor's lines.
constexpr uint16_t kWindowWidth = 0xA200, kWindowHeight = 0xA400, kWindowX = 0xA600, kWindowY = 0xA800;
// Where the window starts in the readout's lines: the full readout's crop starts at (8, 45),
// the binned readout's window at (x + 8, y + 31).
constexpr uint16_t kFullStartX = 8, kFullStartY = 45, kBinnedStartX = 8, kBinnedStartY = 31;
constexpr uint16_t kCropMargin = 16;

// The frame length beyond the window's lines: full readout (window height + 80, the short form
// up to height + 72 lines), binned readout (a fixed 2200, up to 2192 lines).
constexpr uint32_t kFullFrameExtra = 80, kFullThresholdExtra = 73;
constexpr uint32_t kBinnedFrameLength = 2200, kBinnedThreshold = 2193;
constexpr uint32_t kShutterOffset = 8;

constexpr uint32_t kCommandMs = 30;
constexpr uint32_t kStopMs = 100;
constexpr uint32_t kTableMs = 5;
constexpr uint32_t kReadoutMs = 10;
constexpr uint32_t kStartMs = 25;

CdtusbRovask04 &Board(FamilyDriver &driver)
{
    return static_cast<CdtusbRovask04 &>(driver.usb());
}

unsigned IndexOf(const FamilyDriver &driver)
{
    return driver.resolutionIndex() == 1 ? 1u : 0u;
}

void Fpga(FamilyDriver &driver, uint16_t reg, uint16_t value) { driver.usb().SonyFpgaWrite(reg, value); }

void WriteTwoBytes(FamilyDriver &driver, uint16_t reg, uint16_t value)
{
    driver.SensorWrite(reg, value & 0xFF);
    driver.SensorWrite(reg + 1, value >> 8);
}

// The window of a readout (0 full: the sensor crops as well; 1 binned: the FPGA alone), then
// the line length that follows its width and the exposure again.
void SetWindow(FamilyDriver &driver, unsigned mode, uint16_t width, uint16_t height, uint16_t x, uint16_t y)
{
    CdtusbRovask04 &board = Board(driver);
    if (mode == 0) {
        WriteAll(driver, kCropEnable);
        WriteTwoBytes(driver, kCropX, x);
        WriteTwoBytes(driver, kCropY, y);
        WriteTwoBytes(driver, kCropWidth, static_cast<uint16_t>(width + kCropMargin));
        WriteTwoBytes(driver, kCropHeight, static_cast<uint16_t>(height + kCropMargin));
        Fpga(driver, kWindowWidth, width);
        Fpga(driver, kWindowHeight, height);
        Fpga(driver, kWindowX, kFullStartX);
        Fpga(driver, kWindowY, kFullStartY);
    } else {
        Fpga(driver, kWindowWidth, width);
        Fpga(driver, kWindowHeight, height);
        Fpga(driver, kWindowX, static_cast<uint16_t>(x + kBinnedStartX));
        Fpga(driver, kWindowY, static_cast<uint16_t>(y + kBinnedStartY));
    }
    board.windowWidth[mode] = width;
    board.windowHeight[mode] = height;
    driver.SetSpeed(driver.speed(), true);
}

// The readout and whole window of the current resolution.
void WriteWindow(FamilyDriver &driver)
{
    const unsigned index = IndexOf(driver);
    Fpga(driver, fpga::kReadout, static_cast<uint16_t>(index));
    SleepMs(kReadoutMs);
    WriteAll(driver, kReadouts[index]);
    const ResolutionRow &size = eSizeRovask04::kRows[index];
    SetWindow(driver, index, static_cast<uint16_t>(size.width), static_cast<uint16_t>(size.height), 0, 0);
}

void StopSensor(FamilyDriver &driver)
{
    driver.SensorWrite(kStop, 1);
    SleepMs(kStopMs);
}

bool InitSensor(FamilyDriver &driver)
{
    driver.usb().VendorCommand25h();
    SleepMs(kCommandMs);
    // The sensor answers its ready code on the relay only once it is up; one that never does
    // fails the open before anything is written.
    if (!fx3::Identified(driver, wire::kSony63IdRegister, wire::kSony63SensorId))
        return false;
    StopSensor(driver);
    WriteAll(driver, kSony63ResetTable, kSony63ResetTableCount);
    SleepMs(kTableMs);
    WriteAll(driver, kSony63InitTable, kSony63InitTableCount);
    SleepMs(kTableMs);
    driver.SensorWrite(kHold, 1);
    Fpga(driver, fpga::kSampleDepth, driver.HighBitDepth() ? 1 : 0);
    WriteAll(driver, kOutput);
    WriteWindow(driver);
    return true;
}

// After the open's forced speed: the sensor released and started, a 10 ms exposure while the
// FPGA's count is primed by a short free run; frames then held (trigger mode) or let run, and
// the fan as set.
void FinishStart(FamilyDriver &driver)
{
    driver.SensorWrite(kHold, 0);
    driver.SensorWrite(kStart, 0);
    SleepMs(kStartMs);
    driver.WriteExposure(kStartExposureUs, driver.speed());
    fx3::StartCountedFrames(driver, true);
}

void WriteLineLength(FamilyDriver &driver, uint16_t speed)
{
    CdtusbRovask04 &board = Board(driver);
    const uint16_t length = rovask::Rovask04LineLength(driver.usb2Port(), IndexOf(driver), speed,
                                                       driver.HighBitDepth(), board.windowWidth[0],
                                                       board.windowWidth[1]);
    driver.setBaseLineLength(length);
    driver.setLastLineLength(length);
    Fpga(driver, fpga::kLineLength, length);
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t)
{
    return rovask::Rovask04ExposureRows(us, static_cast<uint32_t>(driver.baseLineLength()));
}

void WriteExposure(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    const uint32_t rows = std::max<uint32_t>(ExposureToRows(driver, us, speed), 1);
    const bool full = IndexOf(driver) == 0;
    const uint32_t height = Board(driver).windowHeight[0];
    const uint32_t base = full ? height + kFullFrameExtra : kBinnedFrameLength;
    const uint32_t threshold = full ? height + kFullThresholdExtra : kBinnedThreshold;
    uint32_t frame = base, shutter = kShutterOffset;
    if (rows < threshold)
        shutter = base - rows;
    else
        frame = rows + kShutterOffset;  // at most 87,777,777 lines: the FPGA's 32 bits hold it
    driver.SensorWrite(kHold, 1);
    fx3::WriteThreeBytes(driver, kShutter, shutter);
    driver.SensorWrite(kHold, 0);
    Fpga(driver, fpga::kFrameLengthHigh, static_cast<uint16_t>(frame >> 16));
    Fpga(driver, fpga::kFrameLengthLow, static_cast<uint16_t>(frame & 0xFFFF));
}

void SetGain(FamilyDriver &driver, uint16_t percent)
{
    const uint16_t code = rovask::Rovask04GainCode(percent);
    driver.SensorWrite(kHold, 1);
    driver.SensorWrite(kGainLow, code & 0xFF);
    driver.SensorWrite(kGainHigh, (code >> 8) & 1);
    driver.SensorWrite(kHold, 0);
}

// The FPGA's sample width, then line length (on a USB2 port it follows the depth) and exposure.
void PutHighBitDepth(FamilyDriver &driver)
{
    Fpga(driver, fpga::kSampleDepth, driver.HighBitDepth() ? 1 : 0);
    driver.SetSpeed(driver.speed(), true);
}

RECT AlignRoi(const FamilyDriver &driver, const RECT &requested)
{
    return rovask::Rovask04AlignRoi(IndexOf(driver), requested);
}

void ApplyRoi(FamilyDriver &driver, const RECT &window)
{
    const unsigned index = IndexOf(driver);
    if (window.left == 0 && window.top == 0 && window.right == 0 && window.bottom == 0) {
        const ResolutionRow &size = eSizeRovask04::kRows[index];
        SetWindow(driver, index, static_cast<uint16_t>(size.width), static_cast<uint16_t>(size.height), 0, 0);
        return;
    }
    SetWindow(driver, index, static_cast<uint16_t>(window.right - window.left),
              static_cast<uint16_t>(window.bottom - window.top), static_cast<uint16_t>(window.left),
              static_cast<uint16_t>(window.top));
}

// Frames held and the fan off; its setting stays for the next start.
void StopCamera(FamilyDriver &driver)
{
    driver.usb().HardwareTrigger(0);
    Fpga(driver, fpga::kFan, 0);
    StopSensor(driver);
    CloseBoard(driver);
}

SensorOps Ops()
{
    SensorOps ops{};
    ops.initSensor = InitSensor;
    ops.afterOpenSpeed = FinishStart;
    ops.programWindow = WriteWindow;
    ops.setSensorClock = WriteLineLength;
    ops.exposureToRows = ExposureToRows;
    ops.writeExposure = WriteExposure;
    ops.setGain = SetGain;
    ops.stopCamera = StopCamera;
    ops.putHighBitDepth = PutHighBitDepth;
    ops.frameBytes = fx3::FrameBytes;
    ops.alignRoi = AlignRoi;
    ops.applyRoi = ApplyRoi;
    return ops;
}


}  // namespace rovask04_local

const ModelTraits &CommUsbRovask04::Traits()
{
    using namespace rovask04_local;
    static const ModelTraits traits = [] {
        const HolderDefaults defaults =
            rovask::FanCameraDefaults(kGainRange, kExpoRange, 3072, 2048, kSampleBits, 2, true);
        ModelTraits t = rovask::FanBoardTraits(eSizeRovask04::kRows, std::size(eSizeRovask04::kRows), defaults, Ops());
        t.transferBytes = CdtusbRovask04::kTransferBytes;
        t.bayerOrder = kBayerRggb;
        t.initialLineLength = kInitialLineLength;
        return t;
    }();
    return traits;
}

namespace rovask04_local {

// Frame buffer: the full frame at two bytes a sample plus 6656 bytes.
class ImplRovask04 : public KestrioImpl<ImplRovask04, CommUsbRovask04, CameraBufferT<12589568>, eSizeRovask04, 2, 0,
                                        2, false> {
public:
    static constexpr char kClassName[] = "Rovask04";
    static constexpr float kPixelSize = 2.4f;
    static constexpr int kMaxFrameRates[2] = {15, 25};
    static constexpr int kOutsideFrameRate = 15;
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = rovask04_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = rovask04_local::kGainRange;

    using KestrioImpl::KestrioImpl;
    KESTRIO_SWITCHED_FAN_SLOTS
};

}  // namespace rovask04_local

KESTRIO_DEFINE_TWIN_MODEL(rovask04_local, Rovask04, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
