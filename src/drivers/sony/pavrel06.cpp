// Pavrel06: 12 MP colour camera (4000 x 3000, or 2048 x 1080) whose Sony sensor takes its
// registers over the controller's SPI relay, behind an FPGA that holds frame length, line
// length, sample depth (8-bit, or 12-bit samples in two bytes), the readout and frame output.
// Stills at the other resolution are read at speed 0's line. Each frame ends with a four-byte
// trailer.
#include "drivers/sony/pavrel06.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"
#include "drivers/sony/fpga_board.h"
#include "drivers/sony/fx2_sensor.h"
#include "drivers/sony/sony_fx3.h"

namespace kestrio::drivers {

namespace sony {

const RegisterWrite kPavrel06TableA[kPavrel06TableACount] = {
    {0x04D, 0x10}, {0x054, 0x04}, {0x057, 0x24}, {0x210, 0x0A}, {0x211, 0x00}, {0x212, 0x31}, {0x213, 0x01},
    {0x21C, 0x64}, {0x21D, 0x00}, {0x21E, 0xEF}, {0x21F, 0x00}, {0x222, 0x30}, {0x223, 0x01}, {0x313, 0x10},
    {0x366, 0x01}, {0x371, 0x01}, {0x528, 0x0F}, {0x529, 0x0F}, {0x52C, 0x1F}, {0x52D, 0x01}, {0x52E, 0x04},
    {0x534, 0x10}, {0x57A, 0x0B}, {0x57B, 0x00}, {0x57D, 0x0A}, {0x57E, 0x00}, {0x582, 0x07}, {0x617, 0x10},
    {0x650, 0x00}, {0x65C, 0x07}, {0x700, 0x19}, {0x701, 0x19},
};

const RegisterWrite kPavrel06TableB[kPavrel06TableBCount] = {
    {0x006, 0x00}, {0x007, 0x00}, {0x01A, 0x00}, {0x026, 0x74}, {0x027, 0x74}, {0x028, 0x74}, {0x07E, 0x20},
    {0x07F, 0x01},  //
    {0x080, 0x00}, {0x081, 0x00}, {0x082, 0x00}, {0x083, 0x00}, {0x084, 0x00}, {0x085, 0x00}, {0x086, 0x00},
    {0x087, 0x00},  //
    {0x095, 0x00}, {0x096, 0x00}, {0x097, 0x00}, {0x098, 0x00}, {0x099, 0x00}, {0x09A, 0x00}, {0x09B, 0x00},
    {0x09C, 0x00},  //
    {0x0B7, 0x00}, {0x0B8, 0x00}, {0x0B9, 0x00}, {0x0BA, 0x00}, {0x0BB, 0x00}, {0x0BC, 0x00}, {0x0BD, 0x00},
    {0x0BE, 0x00}, {0x0BF, 0x00}, {0x0C0, 0x00}, {0x0C1, 0x00}, {0x0C2, 0x00}, {0x0C3, 0x00}, {0x0C4, 0x00},
    {0x0C5, 0x00}, {0x0C6, 0x00}, {0x0C7, 0x00}, {0x0C8, 0x00}, {0x0C9, 0x00}, {0x0CA, 0x00}, {0x0CB, 0x00},
    {0x0CC, 0x00},  //
    {0x0CE, 0x0E},
};

uint32_t Pavrel06ExposureRows(uint32_t us, uint32_t lineLength)
{
    if (lineLength == 0)
        return 0;
    // t x 36 / (L x 1.5) is t x 24 / L exactly.
    const uint64_t t = std::clamp<uint32_t>(us, 244, 2000000);
    return static_cast<uint32_t>(t * 24 / lineLength);
}

uint16_t Pavrel06GainCode(uint16_t percent)
{
    // The camera's gains start at 100 %: a smaller one (only a parameter group can carry it) is
    // taken as unity instead of dividing by zero.
    const uint32_t g = std::max<uint16_t>(percent, 100);
    return static_cast<uint16_t>(2048 - 204800 / g);
}

}  // namespace sony

namespace pavrel06_local {

using namespace sony;

constexpr KestrioResolution kResolutions[] = {{4000, 3000}, {2048, 1080}};

constexpr uint32_t kMaxSpeed = 2;
constexpr ModelRowSpec kUsb3Row{"Pavrel06",
                                ModelFlagSensorCmos | ModelFlagUsb3 | ModelFlagBitDepth12,
                                kMaxSpeed,
                                2,
                                2,
                                kResolutions,
                                {ids::kPavrel06, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Pavrel06(USB2.0)", ids::kPavrel06Usb2);

constexpr uint8_t kSampleBits = 12;
constexpr uint16_t kGainRange[3] = {100, 5000, 100};
constexpr uint32_t kExpoRange[3] = {244, 2000000, 94000};
constexpr int kPreGains[3] = {518, 256, 410};
constexpr double kColorMatrix[9] = {
    1.381781,  -0.413124, 0.031342,   //
    -0.166946, 1.249711,  -0.082765,  //
    0.103121,  -0.615071, 1.51195,
};
constexpr int kBayerGrbg = 3;
constexpr uint32_t kFrameDeadlineMs = 6000;
constexpr uint32_t kTrailerBytes = 4;
constexpr int kInitialLineLength = 3360;
constexpr uint32_t kMaxFrameLength = 0x1FFFF;
constexpr uint32_t kShutterOffset = 10;

// Sensor registers.
constexpr uint16_t kStandby = 0x000;
constexpr uint16_t kStart = 0x001;
constexpr uint16_t kGainLow = 0x009, kGainHigh = 0x00A;
constexpr uint16_t kShutterLow = 0x00B, kShutterHigh = 0x00C;
// The resolution's registers, in their order.
constexpr RegisterWrite kResolutionRegisters[2][10] = {
    {{0x012, 0x00}, {0x003, 0x00}, {0x004, 0x00}, {0x005, 0x07}, {0x0B6, 0x47}, {0x045, 0x00}, {0x352, 0x3C},
     {0x353, 0x00}, {0x356, 0x3B}, {0x357, 0x00}},
    {{0x012, 0x00}, {0x003, 0x33}, {0x004, 0x89}, {0x005, 0x4D}, {0x0B6, 0x67}, {0x045, 0x00}, {0x352, 0x3C},
     {0x353, 0x00}, {0x356, 0x3B}, {0x357, 0x00}},
};

constexpr uint32_t kTableMs = 5;
constexpr uint32_t kModeMs = 10;
constexpr uint32_t kStandbyPulseMs = 3;
constexpr uint32_t kStartMs = 20;
constexpr uint32_t kStillLineMs = 5;

unsigned IndexOf(const FamilyDriver &driver)
{
    return driver.resolutionIndex() == 1 ? 1u : 0u;
}

void Fpga(FamilyDriver &driver, uint16_t reg, uint16_t value) { driver.usb().SonyFpgaWrite(reg, value); }

// The resolution's registers, both tables and the FPGA's readout of the current resolution.
void ProgramResolution(FamilyDriver &driver)
{
    const unsigned index = IndexOf(driver);
    WriteAll(driver, kResolutionRegisters[index]);
    WriteAll(driver, kPavrel06TableA, kPavrel06TableACount);
    SleepMs(kTableMs);
    WriteAll(driver, kPavrel06TableB, kPavrel06TableBCount);
    SleepMs(kTableMs);
    driver.usb().SonyModeWrite(index == 1 ? 1 : 0);
    SleepMs(kModeMs);
}

bool InitSensor(FamilyDriver &driver)
{
    // A board that never identifies fails the open before anything is written.
    if (!fx3::BoardIdentified(driver, wire::kPavrel06BoardId))
        return false;
    ProgramResolution(driver);
    return true;
}

// Frames out, then the sensor's standby pulse and start.
void StartReadout(FamilyDriver &driver)
{
    Fpga(driver, fpga::kRun, 1);
    driver.SensorWrite(kStandby, 0x06);
    SleepMs(kStandbyPulseMs);
    driver.SensorWrite(kStandby, 0x04);
    SleepMs(kStartMs);
    driver.SensorWrite(kStart, 0x11);
}

// After the open's forced speed: the depth, then the readout started.
void FinishStart(FamilyDriver &driver)
{
    driver.usb().SonyBitDepthWrite(driver.HighBitDepth() ? 1 : 0);
    StartReadout(driver);
}

void WriteLineLength(FamilyDriver &driver, uint16_t speed)
{
    const bool usb2 = driver.usb2Port();
    uint16_t length = kPavrel06LineLengths[std::min<uint16_t>(speed, 2)][usb2 ? 1 : 0][IndexOf(driver)];
    if (usb2 && driver.HighBitDepth())
        length = static_cast<uint16_t>(length * 2);
    driver.setBaseLineLength(length);
    driver.setLastLineLength(length);
    Fpga(driver, fpga::kLineLength, length);
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t)
{
    return Pavrel06ExposureRows(us, static_cast<uint32_t>(driver.baseLineLength()));
}

void WriteExposure(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    const uint32_t rows = ExposureToRows(driver, us, speed);
    const uint32_t base = kPavrel06FrameLength[IndexOf(driver)];
    uint32_t frame = base, shutter = kShutterOffset;
    if (rows == 0)
        shutter = base - 1;
    else if (rows < base - kShutterOffset)
        shutter = base - rows;
    else
        // The frame-length counter's top: a longer exposure is held there, never cut to its low bits.
        frame = rows <= kMaxFrameLength - kShutterOffset ? rows + kShutterOffset : kMaxFrameLength;
    driver.SensorWrite(kShutterLow, shutter & 0xFF);
    driver.SensorWrite(kShutterHigh, (shutter >> 8) & 0xFF);
    Fpga(driver, fpga::kFrameLengthHigh, static_cast<uint16_t>(frame >> 16));
    Fpga(driver, fpga::kFrameLengthLow, static_cast<uint16_t>(frame & 0xFFFF));
}

void SetGain(FamilyDriver &driver, uint16_t percent)
{
    const uint16_t code = Pavrel06GainCode(percent);
    driver.SensorWrite(kGainLow, code & 0xFF);
    driver.SensorWrite(kGainHigh, code >> 8);
}

// A still is read at speed 0's line with the engine's exposure; the stored speed stays for the
// return to the preview.
void SwitchResolution(FamilyDriver &driver, bool still)
{
    driver.usb().SonyBitDepthWrite(driver.HighBitDepth() ? 1 : 0);
    ProgramResolution(driver);
    if (still) {
        const uint32_t us = fx3::EngineExposureUs(driver, kExpoRange[2]);
        driver.WriteSensorClock(0);
        SleepMs(kStillLineMs);
        driver.WriteExposure(us, 0);
    } else {
        driver.SetSpeed(driver.speed(), true);
    }
    StartReadout(driver);
}

void StopCamera(FamilyDriver &driver)
{
    Fpga(driver, fpga::kRun, 0);
    driver.SensorWrite(kStandby, 0x03);
    CloseBoard(driver);
}

SensorOps Ops()
{
    SensorOps ops{};
    ops.initSensor = InitSensor;
    ops.afterOpenSpeed = FinishStart;
    ops.programWindow = ProgramResolution;
    ops.setSensorClock = WriteLineLength;
    ops.exposureToRows = ExposureToRows;
    ops.writeExposure = WriteExposure;
    ops.setGain = SetGain;
    ops.switchResolution = SwitchResolution;
    ops.stopCamera = StopCamera;
    ops.putHighBitDepth = fx3::PutHighBitDepth;
    ops.frameBytes = fx3::FrameBytes;
    // Transfers of 64 lines of one-byte samples, whatever the depth.
    ops.transferLength = [](unsigned width) { return width * 64; };
    return ops;
}

// The model's constants beside its sensor programming.
constexpr fx3::ModelConstants kConstants{
    eSizePavrel06::kRows, std::size(eSizePavrel06::kRows),
    {kGainRange, kExpoRange, 4000, 3000, kColorMatrix, kPreGains, kSampleBits, 2, 500},
    kFrameDeadlineMs, kTrailerBytes, kBayerGrbg, kInitialLineLength, 0, false};

}  // namespace pavrel06_local

const ModelTraits &CommUsbPavrel06::Traits()
{
    using namespace pavrel06_local;
    static const ModelTraits traits = sony::fx3::ModelTraitsOf(kConstants, Ops());
    return traits;
}

namespace pavrel06_local {

// Frame buffer: the full frame at two bytes a sample plus 8508 bytes.
class ImplPavrel06 : public KestrioImpl<ImplPavrel06, CommUsbPavrel06, CameraBufferT<24008512>, eSizePavrel06, 2, 2,
                                        2, true> {
public:
    static constexpr char kClassName[] = "Pavrel06";
    static constexpr float kPixelSize = 1.85f;
    static constexpr int kMaxFrameRates[2] = {7, 30};
    static constexpr int kOutsideFrameRate = 7;
    static constexpr const double *kColorMatrix = pavrel06_local::kColorMatrix;
    static constexpr const uint32_t *kExpoRange = pavrel06_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = pavrel06_local::kGainRange;
    static constexpr int kColorOffset[3] = {kPreGains[0], kPreGains[1], kPreGains[2]};

    using KestrioImpl::KestrioImpl;
};

}  // namespace pavrel06_local

KESTRIO_DEFINE_TWIN_MODEL(pavrel06_local, Pavrel06, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
