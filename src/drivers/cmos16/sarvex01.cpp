// Sarvex01: 14 MP colour camera on the USB3 board whose FPGA processes the image: it applies the
// engine's colour matrix and the lookup switches, and delivers 8-bit or 12-bit samples (two
// bytes each, little-endian). 4096 x 3286 with 2048 x 1644 and 1024 x 822 binned or skipped, four
// speeds that set the line length; the PLL follows the port, the resolution and the depth.
#include "drivers/cmos16/sarvex01.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "base/sync_event.h"
#include "drivers/cmos16/family.h"
#include "drivers/cmos16/fx2_14mp.h"
#include "drivers/cmos16/standard_sensor.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace sarvex01_local {

constexpr KestrioResolution kResolutions[] = {{4096, 3286}, {2048, 1644}, {1024, 822}};

constexpr ModelRowSpec kUsb3Row{"Sarvex01", cmos16::kUsb3RowFlags | ModelFlagBitDepth12 | ModelFlagIsp,
                                cmos16::kMaxSpeed, 3, 3, kResolutions, {ids::kSarvex01, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Sarvex01(USB2.0)", ids::kSarvex01Usb2);

using namespace cmos16::reg;
using cmos16::RegisterWrite;
using cmos16::WindowRow;
using cmos16::WriteAll;

constexpr RegisterWrite kSetup[] = {{kModeSelect, 0},  {0x31C6, 0x8006}, {kDataFormat, 0x0C0C},
                                    {0x31C0, 0x06DB},  {0x3140, 0x2214}, {0x304A, 0x0010}};
constexpr uint16_t kStreamRestart = 0x001E;

// The window per resolution, read with two more columns on each side, and the FPGA's line code
// (the output width over 4, less 3).
constexpr WindowRow kWindows[] = {
    {288, 4383, 32, 3317, 4096, 3286, 0x0241, 0x0241, 3432},
    {288, 4381, 32, 3317, 2048, 1644, 0x06C3, 0x02C3, 1844},
    {288, 4377, 32, 3313, 1024, 822, 0x07C7, 0x03C7, 1000},
};
constexpr uint16_t kExtraColumns = 2;
constexpr uint16_t kLineCodes[] = {1022, 510, 254};
constexpr uint16_t kFpgaLineCode = 0, kFpgaSampleDepth = 0x200;

// Line lengths per speed. USB3: full resolution, reduced ones. USB2: full at 8 and 12 bits, half
// at 8 and 12 bits, quarter skipped at 8 bits, binned at 8 bits, at 12 bits.
constexpr uint16_t kUsb3Lines[4][2] = {{9000, 5500}, {7000, 4200}, {5500, 3200}, {4500, 2400}};
constexpr uint16_t kUsb2Lines[4][7] = {
    {9400, 18800, 5000, 10000, 5000, 6000, 6000},
    {8400, 16800, 4500, 9000, 4000, 5000, 5000},
    {7400, 14800, 4000, 8000, 3000, 4000, 4000},
    {6400, 12800, 3500, 7000, 2000, 3000, 3000},
};
constexpr int kInitialLineLength = 4500;

constexpr uint32_t kMinExposureUs = 100, kMaxExposureUs = 2000000;
constexpr uint64_t kIntegrationOverhead = 1340;
constexpr uint32_t kMaxIntegrationRows = 0xFFFF;
constexpr uint32_t kIdentifyTimeoutMs = 3000;
constexpr uint32_t kIdentifyRetryMs = 50;
constexpr uint8_t kSampleBits = 12;

constexpr uint32_t kSensorExpoRange[3] = {kMinExposureUs, kMaxExposureUs, 85000};
constexpr uint16_t kSensorGainRange[3] = {100, 300, 100};

unsigned RowIndex(const FamilyDriver &driver)
{
    const int index = driver.resolutionIndex();
    return index <= 0 ? 0 : std::min<unsigned>(static_cast<unsigned>(index), std::size(kWindows) - 1);
}

// The PLL multiplier: the USB2 port's, else the full resolution's at 8 bits or the 12-bit and
// reduced resolutions' one.
uint16_t Multiplier(const FamilyDriver &driver)
{
    if (driver.usb2Port())
        return 40;
    return RowIndex(driver) == 0 && !driver.HighBitDepth() ? 100 : 80;
}

void ApplyWindow(FamilyDriver &driver)
{
    const unsigned r = RowIndex(driver);
    driver.usb().bFX2WriteFpga(kFpgaLineCode, kLineCodes[r]);
    SleepMs(30);
    driver.usb().bFX2WriteFpga(kFpgaSampleDepth, driver.HighBitDepth() ? 1 : 0);
    driver.SensorWrite(kModeSelect, 0);
    driver.SensorWrite(kGroupHold, kHold);
    cmos16::WriteWindow(driver, kWindows[r], kExtraColumns);
    driver.SensorWrite(kGroupHold, 0);
}

void ApplyLineLength(FamilyDriver &driver, uint16_t speed)
{
    const unsigned r = RowIndex(driver);
    const unsigned s = std::min<unsigned>(speed, std::size(kUsb3Lines) - 1);
    uint16_t length;
    if (!driver.usb2Port()) {
        length = kUsb3Lines[s][r == 0 ? 0 : 1];
    } else if (r < 2) {
        length = kUsb2Lines[s][2 * r + (driver.HighBitDepth() ? 1 : 0)];
    } else {
        length = kUsb2Lines[s][driver.HighBitDepth() ? 6 : driver.mode() == 0 ? 5 : 4];
    }
    driver.SensorWrite(kLineLength, length);
    SleepMs(20);
    driver.setBaseLineLength(length);
    driver.setLastLineLength(length);
}

void SetupPll(FamilyDriver &driver)
{
    driver.SensorWrite(kModeSelect, 0);
    driver.SensorWrite(kGroupHold, kHold);
    driver.SensorWrite(kVtPixClkDiv, 4);
    driver.SensorWrite(kVtSysClkDiv, 1);
    driver.SensorWrite(kOpPixClkDiv, 12);
    driver.SensorWrite(kOpSysClkDiv, 1);
    driver.SensorWrite(kPrePllDiv, 8);
    driver.SensorWrite(kPllMultiplier, Multiplier(driver));
    SleepMs(5);
    driver.SensorWrite(kGroupHold, 0);
    SleepMs(20);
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
    // Both lookup switches on, and the board's fixed processing values.
    CEzusbBase &board = driver.usb();
    board.WriteFpgaReg2(1);
    board.WriteFpgaReg3(1);
    board.WriteFpgaReg6(1);
    board.WriteFpgaReg4(0);
    board.WriteFpgaReg5(2);
    cmos16::ResetSensor(driver);
    WriteAll(driver, kSetup);
    SleepMs(30);
    SetupPll(driver);
    ApplyWindow(driver);
    driver.SensorWrite(kResetControl, kStreamRestart);
    SleepMs(30);
    return true;
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t)
{
    us = std::clamp(us, kMinExposureUs, kMaxExposureUs);
    // 1.5 pixel clocks per microsecond for each unit of the multiplier.
    const uint64_t clocks = uint64_t{us} * Multiplier(driver) * 3 / 2;
    uint64_t length = static_cast<uint64_t>(driver.baseLineLength());
    uint64_t rows = clocks > kIntegrationOverhead ? (clocks - kIntegrationOverhead) / length : 0;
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
    // Blue and red run at 1.15 and 1.58 times green as the nearest doubles of those factors
    // give them, truncated: the one of 1.15 lies below it, that of 1.58 above it.
    const uint32_t g = gain;
    const uint32_t blue = g == 0 ? 0 : (115 * g - 1) / 100;
    const uint32_t red = 158 * g / 100;
    cmos16::WriteChannelGains(driver, cmos16::Fx2Cmos14GainCode(g), cmos16::Fx2Cmos14GainCode(blue),
                              cmos16::Fx2Cmos14GainCode(red));
}

void BeforeInitSensor(FamilyDriver &driver)
{
    StartBoardStreaming(driver);
    SleepMs(30);
}

// A standby cycle once line length and exposure are in place.
void AfterOpenSpeed(FamilyDriver &driver)
{
    driver.SensorWrite(kModeSelect, 0);
    SleepMs(10);
    driver.SensorWrite(kModeSelect, kStreaming);
    SleepMs(10);
}

// After a bin/skip change: window, line length and exposure under standby.
void ReprogramMode(FamilyDriver &driver)
{
    driver.SensorWrite(kModeSelect, 0);
    ApplyWindow(driver);
    driver.SetSpeed(driver.speed(), true);
    driver.SensorWrite(kModeSelect, kStreaming);
}

void SwitchResolution(FamilyDriver &driver, bool still)
{
    // A still runs with speed 0's line; the stored speed stays for the return to the preview.
    driver.ProgramSwitchSpeed(still);
    ApplyWindow(driver);
    SleepMs(100);
    driver.SensorWrite(kResetControl, kStreamRestart);
    SleepMs(100);
}

// The read thread swapped the engine context: the clock, the board's sample depth, then line
// length and exposure for them.
void PutHighBitDepth(FamilyDriver &driver)
{
    driver.SensorWrite(kModeSelect, 0);
    driver.SensorWrite(kPllMultiplier, Multiplier(driver));
    SleepMs(20);
    driver.SensorWrite(kModeSelect, kStreaming);
    driver.usb().bFX2WriteFpga(kFpgaSampleDepth, driver.HighBitDepth() ? 1 : 0);
    driver.SetSpeed(driver.speed(), true);
}

uint32_t FrameBytes(const FamilyDriver &driver, unsigned width, unsigned height)
{
    return width * height * (driver.HighBitDepth() ? 2u : 1u);
}

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kSensorGainRange, kSensorExpoRange, 4096, 3286);
    std::copy(std::begin(cmos16::kFx2Cmos14ColorMatrix), std::end(cmos16::kFx2Cmos14ColorMatrix),
              defaults.colorMatrix);
    defaults.defectTableCount = 5;
    defaults.highBitDepth = kSampleBits;
    defaults.startsInHighBitDepth = true;
    // The board applies the colour matrix and the output curve.
    defaults.colorMatrixToBoard = true;
    defaults.handsOutputTone = false;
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
    ops.reprogramMode = ReprogramMode;
    ops.standby = cmos16::Standby;
    ops.beforeInitSensor = BeforeInitSensor;
    ops.afterOpenSpeed = AfterOpenSpeed;
    ops.switchResolution = SwitchResolution;
    ops.putHighBitDepth = PutHighBitDepth;
    ops.frameBytes = FrameBytes;
    return ops;
}

}  // namespace sarvex01_local

const ModelTraits &CommUsbSarvex01::Traits()
{
    using namespace sarvex01_local;
    static const ModelTraits traits = [] {
        ModelTraits t{eSizeSarvex01::kRows, std::size(eSizeSarvex01::kRows), Defaults(), kIntegrationRows, 6000,
                      Operations(), OpenSequence::PauseThenSelfCheck, kInitialLineLength};
        t.maxSpeed = 3;
        return t;
    }();
    return traits;
}

namespace sarvex01_local {

// Frame buffer: the full frame of two-byte samples (4096 x 3286 x 2), and 9216 bytes.
class ImplSarvex01 : public KestrioImpl<ImplSarvex01, CommUsbSarvex01, CameraBufferT<26928128>, eSizeSarvex01, 3,
                                        3, 3, true> {
public:
    static constexpr char kClassName[] = "Sarvex01";
    static constexpr float kPixelSize = 1.4f;
    static constexpr int kMaxFrameRates[3] = {7, 22, 60};
    static constexpr const double *kColorMatrix = cmos16::kFx2Cmos14ColorMatrix;
    static constexpr const uint32_t *kExpoRange = kSensorExpoRange;
    static constexpr const uint16_t *kGainRange = kSensorGainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace sarvex01_local

KESTRIO_DEFINE_TWIN_MODEL(sarvex01_local, Sarvex01, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
