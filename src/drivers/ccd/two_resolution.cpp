#include "drivers/ccd/two_resolution.h"

#include <algorithm>

#include "base/clock.h"
#include "camera/kestrio_impl.h"
#include "engine/bayer.h"
#include "usb/device_ids.h"

namespace kestrio::ccd {

namespace {

// Pixel clocks per 10,000 µs: 14.3182 MHz at the slow speed, 28.6364 MHz at the fast one.
constexpr uint64_t kSlowClock = 143182, kFastClock = 286364, kClockUnitUs = 10000;

}  // namespace

ReadoutExposureValues ReadoutExposureOf(const ReadoutExposure &e, uint32_t us, uint16_t speed)
{
    const uint64_t clock = speed == kFastSpeed ? kFastClock : kSlowClock;
    ReadoutExposureValues values{e.frameClocks != 0, 0, 0};
    uint64_t rest = us;
    if (e.frameClocks != 0) {
        // A period is frameClocks / clock x kClockUnitUs µs: whole periods and the time they
        // take (truncated to µs) are exact quotients.
        const uint64_t frames = uint64_t{us} * clock / (uint64_t{e.frameClocks} * kClockUnitUs);
        rest = us - frames * e.frameClocks * kClockUnitUs / clock;
        values.frameValue = static_cast<uint32_t>(e.frameBase + frames);
    }
    rest = std::min<uint64_t>(std::max<uint64_t>(rest, e.restMin), e.restMax);
    const uint64_t clocks = rest * clock / kClockUnitUs;
    const uint64_t lines =
        clocks > e.restOffset && e.lineClocks != 0 ? (clocks - e.restOffset) / e.lineClocks : 0;
    values.lineValue = lines > e.lineTop ? 0 : static_cast<uint32_t>((e.lineTop - lines) << 12);
    return values;
}

void WriteReadoutExposure(TgWriter &writer, const ReadoutExposure &exposure, uint32_t us, uint16_t speed)
{
    const ReadoutExposureValues values = ReadoutExposureOf(exposure, us, speed);
    if (values.hasFrameValue)
        writer.CcdTgWriteShort(exposure.frameRegister, values.frameValue);
    writer.CcdTgWriteShort(exposure.lineRegister, values.lineValue);
}

StillExposure TradeStillExposure(uint32_t us, uint16_t gain, uint32_t longest, uint16_t maxGain)
{
    constexpr uint64_t kUnity = 100;
    const uint64_t t = std::max<uint32_t>(us, 1), g = gain;
    if (uint64_t{longest} * kUnity / t < g) {
        // The gain that makes up for the time cut is held at the gain range's top: a gain code
        // past it would drop the still to about unity gain.
        const uint64_t raised = longest != 0 ? t * g / longest : maxGain;
        return {longest, static_cast<uint16_t>(std::min<uint64_t>(raised, maxGain))};
    }
    return {static_cast<uint32_t>(std::min<uint64_t>(t * g / kUnity, UINT32_MAX)), static_cast<uint16_t>(kUnity)};
}

}  // namespace kestrio::ccd

namespace kestrio::drivers::ccd {

namespace {

constexpr uint32_t kStreamSettleMs = 50;

const TwoResolutionModel &ModelOf(const FamilyDriver &driver)
{
    return *static_cast<const TwoResolutionModel *>(driver.traits().sensor);
}

unsigned Readout(const FamilyDriver &driver)
{
    return driver.resolutionIndex() == 0 ? 0u : 1u;
}

unsigned FormOf(FamilyDriver &driver)
{
    return TimingGeneratorOf(driver).LongFormWrites() ? kLongForm : kShortForm;
}

CcdReadout ReadoutKind(unsigned readout)
{
    return readout == 0 ? CcdReadout::Full : CcdReadout::Binned;
}

// The table of the readout in force (framed by the FPGA on its boards), abandoned between two
// entries once `abandon` is set.
bool WalkReadoutTable(FamilyDriver &driver, const std::atomic<bool> *abandon)
{
    const TwoResolutionModel &model = ModelOf(driver);
    const unsigned readout = Readout(driver);
    TgWriter &writer = TimingGeneratorOf(driver);
    if (const FpgaBoard *fpga = model.readouts[readout].fpga) {
        writer.OnDeviceOpened();
        return RunFpgaFramedTable(driver.usb(), writer,
                                  model.tables->For(ReadoutKind(readout), writer.LongFormWrites()), driver.speed(),
                                  *fpga, abandon);
    }
    return RunReadoutTable(writer, *model.tables, ReadoutKind(readout), driver.speed(), nullptr, abandon);
}

bool InitSensor(FamilyDriver &driver)
{
    return WalkReadoutTable(driver, nullptr);
}

// A Stop waits for the switch under way: it programs no more.
bool StreamEnding(const FamilyDriver &driver)
{
    const std::atomic<bool> *ending = driver.StreamEnding();
    return ending != nullptr && ending->load();
}

void AfterDeviceOpen(FamilyDriver &driver)
{
    OnCcdDeviceOpened(driver);
    dynamic_cast<TwoResolutionState &>(driver).boardKnown = true;
}

void WriteExposure(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    const TwoResolutionReadout &readout = ModelOf(driver).readouts[Readout(driver)];
    if (readout.fpga != nullptr) {
        WriteFpgaExposure(driver.usb(), TimingGeneratorOf(driver), *readout.fpga,
                          ExposureLines(readout.lineTiming, us, speed));
        return;
    }
    WriteReadoutExposure(TimingGeneratorOf(driver), readout.exposure[FormOf(driver)], us, speed);
}

void SetGain(FamilyDriver &driver, uint16_t percent)
{
    WriteCcdGain(TimingGeneratorOf(driver), ModelOf(driver).gain[FormOf(driver)], percent);
}

int BayerOrder(FamilyDriver &driver)
{
    return ModelOf(driver).readouts[Readout(driver)].bayerOrder;
}

void NoWindow(FamilyDriver &) {}
void KeepSpeed(FamilyDriver &, uint16_t) {}
uint32_t NoRows(FamilyDriver &, uint32_t, uint16_t)
{
    return 0;
}

// The still's exposure and gain: the engine's (the ranges' defaults without them), stretched
// and traded as the model says; the stored exposure and gain stay the preview's.
void WriteStillExposure(FamilyDriver &driver)
{
    const TwoResolutionModel &model = ModelOf(driver);
    PLHlper &holder = driver.Settings();
    uint32_t us = holder.expoRange()[2];
    uint16_t gain = holder.gainRange()[2];
    {
        PLHlper::EngineRef engine = holder.Engine();
        uint32_t t = 0;
        uint16_t g = 0;
        if (engine && ImgEngine_get_ExpoTime(engine.get(), &t) != 0)
            us = t;
        if (engine && ImgEngine_get_ExpoAGain(engine.get(), &g) != 0)
            gain = g;
    }
    if (Readout(driver) == 0) {
        const uint64_t stretched = uint64_t{us} * std::max<uint32_t>(model.stillExposureFactor, 1);
        us = static_cast<uint32_t>(std::min<uint64_t>(stretched, UINT32_MAX));
    } else {
        us /= std::max<uint32_t>(model.stillExposureDivisor, 1);
    }
    const unsigned form = FormOf(driver);
    if (model.stillTradesGain[form]) {
        const StillExposure traded =
            TradeStillExposure(us, gain, model.readouts[Readout(driver)].range[form][1], holder.gainRange()[1]);
        us = traded.us;
        gain = traded.gain;
    }
    driver.WriteExposure(us, driver.speed());
    driver.SetGain(gain);
}

// The still's exposure and gain handed to the full readout's table walk, which a Stop ends.
void WalkStillTable(FamilyDriver &driver)
{
    const TwoResolutionModel &model = ModelOf(driver);
    PLHlper &holder = driver.Settings();
    uint32_t us = holder.expoRange()[2];
    uint16_t gain = holder.gainRange()[2];
    {
        PLHlper::EngineRef engine = holder.Engine();
        uint32_t t = 0;
        uint16_t g = 0;
        if (engine && ImgEngine_get_ExpoTime(engine.get(), &t) != 0)
            us = t;
        if (engine && ImgEngine_get_ExpoAGain(engine.get(), &g) != 0)
            gain = g;
    }
    const unsigned form = FormOf(driver);
    const ReadoutExposure &exposure = model.readouts[Readout(driver)].exposure[form];
    const ReadoutExposureValues values = ReadoutExposureOf(exposure, us, driver.speed());
    const CcdExposureFill fill{values.frameValue - exposure.frameBase, values.lineValue >> 12,
                               CcdGainCode(model.gain[form], gain)};
    CEzusbBase::RequestGroup group = driver.SensorGroup();
    RunReadoutTable(TimingGeneratorOf(driver), *model.tables, CcdReadout::Full, driver.speed(), &fill,
                    driver.StreamEnding());
}

void SwitchResolution(FamilyDriver &driver, bool still)
{
    constexpr uint32_t kStillTableSettleMs = 10;
    if (still && ModelOf(driver).fullTableTakesExposure) {
        // A table that fails here leaves the stream to the frame read's checks.
        WalkStillTable(driver);
        if (StreamEnding(driver))
            return;
        SleepMs(kStillTableSettleMs);
        SleepMs(kStreamSettleMs);
        driver.usb().SetDeviceState(wire::kStateStreaming);
        return;
    }
    {
        // A table of a few hundred writes: a Stop meanwhile waits for the one in flight only.
        CEzusbBase::RequestGroup group = driver.SensorGroup();
        WalkReadoutTable(driver, driver.StreamEnding());
    }
    if (StreamEnding(driver))
        return;
    if (still) {
        WriteStillExposure(driver);
    } else {
        PLHlper &holder = driver.Settings();
        holder.UpdateExposure(true);
        uint16_t gain = 0;
        if (holder.Engine().Call(ImgEngine_get_ExpoAGain, ImgEngine16_get_ExpoAGain, &gain) != 0)
            holder.UpdateGain(gain, true);
    }
    SleepMs(kStreamSettleMs);
    driver.usb().SetDeviceState(wire::kStateStreaming);
    // The board's first frames after a still's switch are not yet of the still's exposure.
    if (still)
        SleepMs(ModelOf(driver).stillSettleMs[driver.speed() == kFastSpeed ? 1 : 0]);
}

}  // namespace

unsigned ReadoutOfFrame(const TwoResolutionModel &model, unsigned width, unsigned height)
{
    const KestrioResolution &full = model.readouts[0].frame;
    return width == full.width && height == full.height ? 0u : 1u;
}

void TwoResolutionRange(const FamilyDriver &driver, unsigned index, uint32_t range[3])
{
    const TwoResolutionModel &model = ModelOf(driver);
    auto &device = const_cast<FamilyDriver &>(driver);
    const TwoResolutionReadout &readout = model.readouts[index == 0 ? 0 : 1];
    const uint32_t *source = model.unknownBoardRange;
    // While the device object is still being built it is not yet one (and no board is known).
    const auto *state = dynamic_cast<const TwoResolutionState *>(&driver);
    if (state != nullptr && state->boardKnown)
        source = readout.range[FormOf(device)];
    else if (std::equal(readout.range[kShortForm], readout.range[kShortForm] + 3, readout.range[kLongForm]))
        source = readout.range[kShortForm];  // the same on either board

    std::copy(source, source + 3, range);
}

int TwoResolutionFields(FamilyDriver &driver)
{
    return ModelOf(driver).readouts[Readout(driver)].fields;
}

int TwoResolutionStillOrder(const FamilyDriver &driver, unsigned index)
{
    const TwoResolutionModel &model = ModelOf(driver);
    return model.stillInItsOwnOrder ? model.readouts[index == 0 ? 0 : 1].bayerOrder : -1;
}

int ReadTwoResolutionFrame(FamilyDriver &driver, uint8_t *data, size_t capacity, unsigned width, unsigned height,
                           const std::atomic<uint8_t> &readEnable)
{
    const TwoResolutionModel &model = ModelOf(driver);
    const TwoResolutionReadout &readout = model.readouts[ReadoutOfFrame(model, width, height)];
    FieldWeaveCursor cursor;
    cursor.layout = &readout.layout;
    const FrameGeometry geometry =
        FieldWeaveGeometry(readout.layout, driver.usb().FrameDeadline(model.deadlineMs), readout.restartLimit);
    const int result = driver.usb().ReadFrame(data, capacity, geometry, &readEnable, &cursor);
    if (result > 0 && readout.crop.width != 0) {
        engine::CropRoiInPlace(data, static_cast<int>(readout.layout.lineBytes), static_cast<int>(readout.layout.rows),
                               static_cast<int>(readout.crop.width), static_cast<int>(readout.crop.height),
                               static_cast<int>(readout.crop.x), static_cast<int>(readout.crop.y), false);
    }
    return result;
}

SensorOps TwoResolutionOps()
{
    SensorOps ops{InitSensor, NoWindow, KeepSpeed, NoRows, SetGain};
    ops.afterDeviceOpen = AfterDeviceOpen;
    ops.afterOpen = StartCcdStreaming;
    ops.writeExposure = WriteExposure;
    ops.stopCamera = StopCcdBoard;
    ops.switchResolution = SwitchResolution;
    ops.exposureRange = TwoResolutionRange;
    // Also opens the device before the engine is rebuilt, so the range and the order are the
    // board's that is there.
    ops.bayerOrder = BayerOrder;
    return ops;
}

HolderDefaults TwoResolutionDefaults(const TwoResolutionColour &colour)
{
    HolderDefaults defaults = SensorDefaults(colour.gainRange, colour.expoRange, colour.width, colour.height);
    defaults.aeTimeLimit = colour.aeTimeLimit;
    defaults.aeGainLimit = colour.aeGainLimit;
    defaults.defectTableCount = 2;
    defaults.defectTablesByMode = false;
    std::copy(colour.colorMatrix, colour.colorMatrix + 9, defaults.colorMatrix);
    defaults.hasWbPreGain = true;
    std::copy(colour.preGains, colour.preGains + 3, defaults.wbPreGain);
    defaults.rawLut = colour.rawCurve;
    return defaults;
}

ModelTraits TwoResolutionTraits(const TwoResolutionModel &model, const ResolutionRow *resolutions,
                                const KestrioResolution *readSizes, const HolderDefaults &holder)
{
    ModelTraits traits =
        CcdTraits(resolutions, holder, model.readouts[0].layout.transferBytes, model.deadlineMs, TwoResolutionOps());
    traits.resolutionCount = 2;
    traits.readSizes = readSizes;
    // The full readout's order from the start, before any open.
    traits.bayerOrder = model.readouts[0].bayerOrder;
    traits.sensor = &model;
    return traits;
}

HRESULT ReportTwoResolutionRange(StreamingCamera &camera, unsigned *minUs, unsigned *maxUs, unsigned *defUs)
{
    auto &driver = static_cast<FamilyDriver &>(camera.device());
    uint32_t range[3];
    TwoResolutionRange(driver, camera.stream().previewIndex(), range);
    return ReportRange(range, minUs, maxUs, defUs);
}

}  // namespace kestrio::drivers::ccd
