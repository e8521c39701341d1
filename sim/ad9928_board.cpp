/*
 * Simulates the board's registers in a map. Each write is stored, updates the frame counter,
 * trigger source, fan and cooler state, and is then passed to an optional hook. Reads answer the
 * identity and handshake registers only after their configured delays, and report temperature from
 * a first-order thermal model. Every write and every temperature read first advances that model to
 * the current clock.
 */
#include "ad9928_board.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"

namespace kestrio::sim {

namespace {

constexpr uint16_t kFrameCount = 0x1500;
constexpr uint16_t kTriggerSource = 0x2500;
constexpr uint16_t kWidth = 0x1300;
constexpr uint16_t kHeight = 0x1400;
constexpr uint16_t kHighBitDepth = 0x5000;
constexpr uint16_t kTemperature = 0x6000;
constexpr uint16_t kCoolerTarget = 0x2600;
constexpr uint16_t kCoolerDrive = 0x2700;
constexpr uint16_t kFanDrive = 0x2300;
constexpr uint16_t kPowerOn = 0xB000;
constexpr uint16_t kPowerFanOff = 0xE000;
constexpr uint16_t kFanDriveSetting = 0x2400;
constexpr uint16_t kPowerCooler = 0xA000;
constexpr uint16_t kPowerCoolerPrepare = 0xD000;
constexpr uint16_t kPowerOff = 0xF000;
// The registers of the fan, the cooler and the temperature sensor.
constexpr uint16_t kCoolingRegisters[] = {kFanDrive, kFanDriveSetting, kCoolerTarget, kCoolerDrive, kTemperature,
                                          kPowerCooler, kPowerOn, kPowerCoolerPrepare, kPowerFanOff, kPowerOff};
constexpr uint16_t kFreeRun = 0xFFFF;
constexpr uint32_t kTrailerBytes = 4;

// The cooler pulls the sensor at most this far below ambient (tenths of a degree) at each fan
// drive value, with a time constant of a minute.
int CoolingReach(uint32_t fanDrive)
{
    // Thresholds are checked from the highest down, so a drive of 50 gives 320 tenths of reach.
    if (fanDrive >= 100)
        return 400;
    if (fanDrive >= 35)
        return 320;
    if (fanDrive >= 30)
        return 280;
    return fanDrive > 0 ? 200 : 0;
}
constexpr double kTimeConstantMs = 60000.0;

}  // namespace

Ad9928Board::Ad9928Board(const Config &config) : config_(config), thermalAtMs_(ClockNowMs()) {}

uint32_t Ad9928Board::value(uint16_t reg) const
{
    const auto it = registers_.find(reg);
    return it != registers_.end() ? it->second : 0;
}

bool Ad9928Board::accepts(uint16_t reg) const
{
    if (config_.cooled)
        return true;
    // An uncooled board refuses exactly the registers listed in kCoolingRegisters and accepts any
    // other.
    return std::find(std::begin(kCoolingRegisters), std::end(kCoolingRegisters), reg) == std::end(kCoolingRegisters);
}

void Ad9928Board::write(uint16_t reg, uint32_t v)
{
    // Advancing before the register changes integrates the elapsed time under the old cooler and
    // fan state.
    advanceThermal();
    registers_[reg] = v;
    // Each new write of the handshake code restarts the handshake delay.
    if (reg == config_.handshake.reg && v == config_.handshake.code)
        handshakeWrittenMs_ = static_cast<int64_t>(ClockNowMs());
    if (reg == kFrameCount)
        count_ = v & 0xFFFF;
    else if (reg == kTriggerSource) {
        // Setting the source discards pending pulses, even if the value is unchanged.
        source_ = v & 0xFF;
        pulses_ = 0;
    } else if (reg == kPowerOn)
        fanPowered_ = true;
    else if (reg == kPowerFanOff)
        fanPowered_ = false;
    else if (reg == kCoolerDrive)
        coolerDriven_ = v != 0;
    // Checked after every write; once set, the flag is never cleared.
    if (coolerDriven_ && !fanPowered_)
        coolerRanWithoutFan_ = true;
    // The hook is copied under its lock and called outside it, so a hook may block or call
    // setWriteHook without deadlocking on hookLock_.
    std::function<void(uint16_t, uint32_t)> hook;
    {
        std::lock_guard<std::mutex> lock(hookLock_);
        hook = writeHook_;
    }
    if (hook)
        hook(reg, v);
}

void Ad9928Board::setWriteHook(std::function<void(uint16_t reg, uint32_t value)> hook)
{
    std::lock_guard<std::mutex> lock(hookLock_);
    writeHook_ = std::move(hook);
}

bool Ad9928Board::read(uint16_t reg, uint32_t *out)
{
    const auto now = static_cast<int64_t>(ClockNowMs());
    if (reg == wire::kAd9928IdentityRegister) {
        // The identity delay counts from the first identity read, and until it passes the read
        // returns 0.
        if (firstIdentityReadMs_ < 0)
            firstIdentityReadMs_ = now;
        *out = now - firstIdentityReadMs_ >= config_.identityDelayMs ? wire::kAd9928Identity : 0;
        return true;
    }
    if (reg == config_.handshake.reg) {
        const bool answered = config_.answersHandshake && handshakeWrittenMs_ >= 0 &&
                              now - handshakeWrittenMs_ >= config_.handshakeDelayMs;
        *out = answered ? config_.handshake.answer : 0;
        return true;
    }
    if (reg == kTemperature) {
        if (!config_.cooled)
            return false;
        *out = static_cast<uint16_t>(temperature());
        return true;
    }
    *out = value(reg);
    return true;
}

bool Ad9928Board::twoByteSamples() const
{
    return value(kHighBitDepth) != 0;
}

uint32_t Ad9928Board::frameBytes()
{
    // Source 0 waits for trigger pulses; any other source uses the frame count.
    const bool released = source_ == 0 ? pulses_ > 0 : count_ != 0;
    if (!released)
        return 0;
    // E.g. 1000 by 500 with high bit depth set gives 1000000 + 4 = 1000004 bytes.
    return value(kWidth) * value(kHeight) * (twoByteSamples() ? 2u : 1u) + kTrailerBytes;
}

void Ad9928Board::frameStarted()
{
    if (source_ == 0) {
        if (pulses_ > 0)
            pulses_--;
        return;
    }
    // The free-run count 0xFFFF releases frames indefinitely; other counts are used up one per
    // frame.
    if (count_ != kFreeRun && count_ > 0)
        count_--;
}

void Ad9928Board::pulse()
{
    if (source_ == 0)
        pulses_++;
}

void Ad9928Board::advanceThermal()
{
    const uint64_t now = ClockNowMs();
    const double dt = static_cast<double>(now - thermalAtMs_);
    thermalAtMs_ = now;
    double equilibrium = kAmbient;
    if (coolerDriven_ && fanPowered_) {
        // The low 16 bits are read as signed, so targets below zero work.
        const int target = static_cast<int16_t>(value(kCoolerTarget) & 0xFFFF);
        // E.g. a target of -100 with fan drive 30 settles at max(-100, 250 - 280) = -30.
        equilibrium = std::max(target, kAmbient - CoolingReach(value(kFanDrive)));
    }
    // After one time constant (60 s), about 63 percent of the gap to equilibrium is closed.
    temperature_ += (equilibrium - temperature_) * (1.0 - std::exp(-dt / kTimeConstantMs));
}

int Ad9928Board::temperature()
{
    advanceThermal();
    return static_cast<int>(std::lround(temperature_));
}

}  // namespace kestrio::sim
