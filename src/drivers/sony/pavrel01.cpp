// Pavrel01: 3.1 MP colour camera on a Sony sensor behind an FX2 controller, read whole
// (2048 x 1536) or in the sensor's second readout (1024 x 768), with 8-bit samples or 12-bit
// samples in two bytes each. The bit depth is the board's own command; the sensor leaves its
// readout for it, and the full readout runs on another clock and drive at 12 bits.
#include "drivers/sony/pavrel01.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"
#include "drivers/sony/kelvast06.h"
#include "drivers/sony/sony_fx3.h"

namespace kestrio::drivers {

namespace pavrel01_local {

constexpr KestrioResolution kResolutions[] = {{2048, 1536}, {1024, 768}};

constexpr uint32_t kMaxSpeed = 2;
constexpr ModelRowSpec kUsb3Row{"Pavrel01",
                                ModelFlagSensorCmos | ModelFlagUsb3 | ModelFlagBitDepth12,
                                kMaxSpeed,
                                2,
                                2,
                                kResolutions,
                                {ids::kPavrel01, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Pavrel01(USB2.0)", ids::kPavrel01Usb2);

constexpr uint8_t kSampleBits = 12;

// The readout mode, register 0x02 and the binning by resolution; the full readout's mode on the
// USB3 row at 12 bits. Clock factors are in Pavrel01's own (thousandths) units, not the
// record's: the record serves the line lengths.
constexpr uint16_t kModes[] = {0, 1};
constexpr uint16_t kFullHighBitDepthMode = 0x10;
constexpr uint8_t kReadouts[] = {0x00, 0x12};
constexpr uint8_t kDrive[] = {0x09, 0x09};
constexpr uint16_t kUnusedClock[] = {0, 0};
constexpr uint8_t kBinning[] = {1, 2};
constexpr uint32_t kMaxExposure[] = {8000000, 2700000};

constexpr sony::Fx2Sensor kSensor{sony::kFastLineLengths, 0x42, 2, kModes, kReadouts, kDrive, kDrive,
                                  kUnusedClock, kUnusedClock, kBinning, kMaxExposure};

constexpr uint16_t kGainRange[3] = {100, 400, 100};
constexpr uint32_t kExpoRange[3] = {244, 8000000, 94000};
constexpr int kPreGains[3] = {421, 256, 379};
constexpr double kColorMatrix[9] = {
    1.312434,  -0.372064, 0.059631,   //
    -0.156365, 1.366028,  -0.209663,  //
    0.028925,  -0.523472, 1.494546,
};

// Pauses: after the 0x25 request at the start and at a bit-depth change, and the three of the
// restart of the readout.
constexpr uint32_t kStartResetMs = 20;
constexpr uint32_t kDepthResetMs = 30;
constexpr uint32_t kRestartLeadMs = 30;
constexpr uint32_t kRestartStartMs = 120;
constexpr uint32_t kRestartSettleMs = 60;
constexpr uint32_t kStartSettleMs = 200;
constexpr uint32_t kModeSettleMs = 10;
constexpr uint32_t kSwitchStepMs = 5;

constexpr uint64_t kThousandths = 1000;

unsigned IndexOf(const FamilyDriver &driver)
{
    return driver.resolutionIndex() == 1 ? 1u : 0u;
}

// The full readout at 12 bits on the USB3 row runs on its own clock, drive and mode.
bool FastHighBitDepth(const FamilyDriver &driver)
{
    return IndexOf(driver) == 0 && driver.HighBitDepth() && !driver.usb2Port();
}

uint32_t ClockThousandths(const FamilyDriver &driver, unsigned index, bool highBitDepth)
{
    if (index != 0 || driver.usb2Port())
        return sony::kPavrel01ClockSlow;
    return highBitDepth ? sony::kPavrel01Clock12 : sony::kPavrel01Clock8;
}

void ExposureRange(const FamilyDriver &driver, unsigned index, uint32_t range[3])
{
    if (index > 1)
        index = 0;
    // The range holds at either depth: it ends where the slower of the two clocks' frames does.
    const uint32_t clock = std::max(ClockThousandths(driver, index, false), ClockThousandths(driver, index, true));
    range[0] = sony::kMinExposureUs;
    range[1] = std::min(kMaxExposure[index], sony::Pavrel01ReachableUs(clock, kBinning[index]));
    range[2] = sony::kDefaultExposureUs;
}

void StandbyPrelude(FamilyDriver &driver)
{
    driver.SensorWrite(0x2D, 0x00);
    driver.SensorWrite(0x01, 0x00);
    driver.SensorWrite(0x03, 0x00);
    driver.SensorWrite(0x25, 0x42);
}

void WriteReadoutMode(FamilyDriver &driver)
{
    const unsigned index = IndexOf(driver);
    const bool fullHighBitDepth = index == 0 && driver.HighBitDepth();
    driver.usb().SonyModeWrite(FastHighBitDepth(driver) ? kFullHighBitDepthMode : kModes[index]);
    SleepMs(kModeSettleMs);
    driver.SensorWrite(sony::reg::kReadout, kReadouts[index]);
    driver.SensorWrite(sony::reg::kReadoutDrive, index == 0 && (driver.usb2Port() || fullHighBitDepth) ? 0x12 : 0x09);
    driver.SensorWrite(0x03, fullHighBitDepth ? 0x08 : 0x00);
    driver.SensorWrite(0x25, fullHighBitDepth ? 0x43 : 0x42);
}

void FinishReadoutMode(FamilyDriver &driver)
{
    driver.SensorWrite(0x26, 0x00);
    driver.SensorWrite(0x28, 0x00);
    driver.SensorWrite(0x29, 0xC1);
    driver.SensorWrite(0x1F, 0x00);
}

void WriteBitDepth(FamilyDriver &driver)
{
    // The reset, the depth and the readout it needs are one re-programming: a host's line
    // length or exposure landing inside it would be lost to the reset or torn by it.
    const CEzusbBase::RequestGroup group = driver.SensorGroup();
    driver.usb().VendorCommand25h();
    SleepMs(kDepthResetMs);
    StandbyPrelude(driver);
    driver.usb().SonyBitDepthWrite(driver.HighBitDepth() ? 1 : 0);
    WriteReadoutMode(driver);
    FinishReadoutMode(driver);
}

// The sensor back into readout after a re-programming, with the engine's gain.
void RestartSensor(FamilyDriver &driver)
{
    uint16_t gain = 0;
    bool haveGain = false;
    {
        PLHlper::EngineRef engine = driver.Settings().Engine();
        haveGain = (engine ? ImgEngine_get_ExpoAGain(engine.get(), &gain)
                           : ImgEngine16_get_ExpoAGain(engine.get16(), &gain)) != 0;
    }
    if (haveGain)
        driver.Settings().UpdateGain(gain, true);
    SleepMs(kRestartLeadMs);
    driver.SensorWrite(sony::reg::kStandby, 0x44);
    SleepMs(kRestartStartMs);
    driver.SensorWrite(0x2D, 0x00);
    SleepMs(kRestartSettleMs);
}

void PutHighBitDepth(FamilyDriver &driver)
{
    WriteBitDepth(driver);
    driver.SetSpeed(driver.speed(), true);
    RestartSensor(driver);
}

bool InitSensor(FamilyDriver &driver)
{
    driver.usb().VendorCommand25h();
    SleepMs(kStartResetMs);
    StandbyPrelude(driver);
    WriteReadoutMode(driver);
    return true;
}

// After the open's forced speed: the readout mode's last writes, the depth, and the readout
// started.
void FinishStart(FamilyDriver &driver)
{
    FinishReadoutMode(driver);
    PutHighBitDepth(driver);
    driver.SensorWrite(sony::reg::kStandby, 0x44);
    SleepMs(kStartSettleMs);
    driver.SensorWrite(0x2D, 0x00);
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t)
{
    const unsigned index = IndexOf(driver);
    uint32_t range[3];
    ExposureRange(driver, index, range);
    const uint64_t t = std::clamp(us, range[0], range[1]);
    // In integers, exact on every platform: the clocks are truncated before the binning.
    const uint64_t clocks =
        (t * ClockThousandths(driver, index, driver.HighBitDepth()) + sony::kExposureOffsetClocks * kThousandths) /
        kThousandths;
    const uint64_t binning = kBinning[index];
    return sony::fx2::RowsForClocks(driver, binning * binning * clocks);
}

void WriteExposure(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    sony::fx2::WriteFrameLength(driver, ExposureToRows(driver, us, speed));
}

void SwitchResolution(FamilyDriver &driver, bool still)
{
    WriteBitDepth(driver);
    if (still) {
        // The still is read at speed 0's line with the preview's exposure scaled by the ratio of
        // the two readouts' areas; the stored speed stays for the return.
        uint32_t us = driver.Settings().expoRange()[2];
        {
            PLHlper::EngineRef engine = driver.Settings().Engine();
            uint32_t engineUs = 0;
            if ((engine ? ImgEngine_get_ExpoTime(engine.get(), &engineUs)
                        : ImgEngine16_get_ExpoTime(engine.get16(), &engineUs)) != 0)
                us = engineUs;
        }
        const uint64_t from = static_cast<uint64_t>(driver.previousResolution()) + 1;
        const uint64_t to = static_cast<uint64_t>(driver.resolutionIndex()) + 1;
        const uint64_t scaled = from * from * us / (to * to);
        driver.WriteSensorClock(0);
        SleepMs(kSwitchStepMs);
        driver.WriteExposure(static_cast<uint32_t>(std::min<uint64_t>(scaled, UINT32_MAX)), 0);
    } else {
        driver.SetSpeed(driver.speed(), true);
    }
    RestartSensor(driver);
}

void StopCamera(FamilyDriver &driver)
{
    driver.SensorWrite(sony::reg::kStandby, 0x45);
    CloseBoard(driver);
}

SensorOps Ops()
{
    SensorOps ops{};
    ops.initSensor = InitSensor;
    ops.afterOpenSpeed = FinishStart;
    ops.programWindow = WriteReadoutMode;
    ops.setSensorClock = [](FamilyDriver &d, uint16_t speed) { sony::fx2::WriteLineLength(d, kSensor, speed); };
    ops.exposureToRows = ExposureToRows;
    ops.writeExposure = WriteExposure;
    ops.setGain = sony::fx2::SetGain;
    ops.switchResolution = SwitchResolution;
    ops.stopCamera = StopCamera;
    ops.exposureRange = ExposureRange;
    ops.putHighBitDepth = PutHighBitDepth;
    ops.frameBytes = sony::fx3::FrameBytes;
    // Transfers of 64 lines of one-byte samples, whatever the depth.
    ops.transferLength = [](unsigned width) { return width * 64; };
    return ops;
}

HolderDefaults Defaults()
{
    return sony::MakeColourDefaults(
        {kGainRange, kExpoRange, 1024, 768, kColorMatrix, kPreGains, kSampleBits, 2, kGainRange[1]});
}

}  // namespace pavrel01_local

namespace sony {

uint32_t Pavrel01ReachableUs(uint32_t clockThousandths, uint32_t binning)
{
    using namespace pavrel01_local;
    // The largest whole clock count c with binning^2 x c / 4095 <= the register's top, then the
    // largest t whose t x factor / 1000 + offset stays below c + 1.
    const uint64_t area = uint64_t{binning} * binning;
    const uint64_t clocks = ((uint64_t{kMaxFrameLength} + 1) * kLongExposureLineLength - 1) / area;
    const uint64_t limit = (clocks + 1) * kThousandths - 1;
    const uint64_t offset = kExposureOffsetClocks * kThousandths;
    if (clockThousandths == 0 || limit < offset)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>((limit - offset) / clockThousandths, UINT32_MAX));
}

}  // namespace sony

const ModelTraits &CommUsbPavrel01::Traits()
{
    using namespace pavrel01_local;
    static const ModelTraits traits =
        sony::Fx2Traits(eSizePavrel01::kRows, std::size(eSizePavrel01::kRows), Defaults(), Ops());
    return traits;
}

namespace pavrel01_local {

// Frame buffer: the full frame at two bytes a sample (2048 x 1536 x 2) plus 4608 bytes.
class ImplPavrel01 : public KestrioImpl<ImplPavrel01, CommUsbPavrel01, CameraBufferT<6296064>, eSizePavrel01, 2, 2,
                                        2, true>,
                     public sony::Kelvast06Sensor {
public:
    static constexpr char kClassName[] = "Pavrel01";
    static constexpr const double *kColorMatrix = pavrel01_local::kColorMatrix;
    static constexpr const uint32_t *kExpoRange = pavrel01_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = pavrel01_local::kGainRange;
    static constexpr int kColorOffset[3] = {kPreGains[0], kPreGains[1], kPreGains[2]};

    using KestrioImpl::KestrioImpl;

    HRESULT get_ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs) override
    {
        return sony::ReportPreviewExposureRange(*this, minUs, maxUs, defUs);
    }
};

}  // namespace pavrel01_local

KESTRIO_DEFINE_TWIN_MODEL(pavrel01_local, Pavrel01, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
