/*
 * Emulates a paged-register image sensor whose on-chip processor keeps 16-bit variables behind an
 * address/data register pair, carries out configuration commands and serves 4:2:2 frames of a
 * four-patch test scene. write() tracks the selected page, the variable address and any pending
 * command. State-variable reads in answer() count down the busy reads and then make the pending
 * command the running configuration. frameBytes() sizes the frame from the running configuration's
 * width and height variables and redraws it only when that size changes, and frameByte() serves
 * its bytes. One mutex guards all state, and read() sleeps its delay only after releasing it.
 */
#include "processor_sensor.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"

namespace kestrio::sim {

namespace {

// Register numbers as the bus sees them: the variable address and data registers act only while
// page kProcessorPage is selected, and the reset register only on page 0 with the value
// kResetAssert.
constexpr uint16_t kPageSelect = 0xF0, kReset = 0x0D, kVariableAddress = 0xC6, kVariableData = 0xC8;
constexpr uint16_t kResetAssert = 0x0021;
constexpr uint16_t kProcessorPage = 1;

// Each configuration command: the state it reports once running and the variables of its
// output size.
struct Configuration {
    uint16_t command, state, widthVariable, heightVariable;
};
// Looked up by command value, so only 1 and 2 start a configuration. For example, command 2 makes
// state reads answer 7 once it is carried out, and sizes frames from variables 0x2703 and 0x2705.
constexpr Configuration kConfigurations[] = {{2, 7, 0x2703, 0x2705}, {1, 3, 0x2707, 0x2709}};

// Returns null for any value not in the table: write() then ignores the command, and answer()
// reports busy while nothing runs.
const Configuration *ConfigurationOf(uint16_t command)
{
    for (const Configuration &c : kConfigurations)
        if (c.command == command)
            return &c;
    return nullptr;
}

// Rounds to nearest, then clamps into a byte, so 255.6 gives 255 and -0.4 gives 0.
uint8_t Round8(double value)
{
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

SceneColour ProcessorSensor::SceneAt(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    // Splits the frame at its halves: at 640 x 480, x 319 and y 239 is red, and x 320 on the same
    // row is green.
    const bool left = x < width / 2, top = y < height / 2;
    return top ? (left ? kRed : kGreen) : (left ? kBlue : kGrey);
}

void ProcessorSensor::Encode(const SceneColour &c, uint8_t out[4])
{
    const double r = c.red, g = c.green, b = c.blue;
    // Computed once because both pixels of a pair share the colour and so the same luma. For grey
    // 128, luma is 16 + 219 * 128 / 255, which rounds to 126, and both differences come to 128.
    const uint8_t luma = Round8(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255);
    out[0] = Round8(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255);
    out[1] = luma;
    out[2] = Round8(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255);
    out[3] = luma;
}

uint8_t ProcessorSensor::SceneByte(uint32_t offset, uint32_t width, uint32_t height)
{
    // Two bytes per pixel. % binds before &, so x is rounded down to the pair's even column:
    // offset 5 at width 4 is pixel 2, the pair at x 2, and byte 1 of it, a luma.
    const uint32_t pixel = offset / 2;
    const uint32_t x = pixel % width & ~1u, y = pixel / width;
    uint8_t pair[4];
    Encode(SceneAt(x, y, width, height), pair);
    // offset % 4 picks the byte within the pair because each pair spans four bytes and, with an
    // even width, every pair starts at a multiple of four.
    return pair[offset % 4];
}

void ProcessorSensor::setBusyReads(unsigned reads)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied into the countdown at each configuration command, so a change affects only commands
    // written after it.
    busyReads_ = reads;
}

void ProcessorSensor::setStateReadDelayMs(uint32_t ms)
{
    std::lock_guard<std::mutex> lock(mutex_);
    stateReadDelayMs_ = ms;
}

void ProcessorSensor::setNeverReady(bool never)
{
    std::lock_guard<std::mutex> lock(mutex_);
    neverReady_ = never;
}

uint16_t ProcessorSensor::variable(uint16_t number) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return variableLocked(number);
}

uint16_t ProcessorSensor::variableLocked(uint16_t number) const
{
    const auto it = variables_.find(number);
    return it != variables_.end() ? it->second : 0;
}

uint16_t ProcessorSensor::registerValue(uint16_t page, uint16_t reg) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = registers_.find(uint32_t{page} << 8 | reg);
    return it != registers_.end() ? it->second : 0;
}

unsigned ProcessorSensor::commands() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

unsigned ProcessorSensor::stateReads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stateReads_;
}

void ProcessorSensor::write(uint16_t reg, uint16_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (reg == kPageSelect) {
        page_ = value;
        return;
    }
    // Every write is stored, the reset and variable writes included, so registerValue() and plain
    // reads return the last value written on that page.
    registers_[uint32_t{page_} << 8 | reg] = value;
    // Asserting the core reset drops both the running and the pending configuration, so state
    // reads answer busy and frameBytes() gives 0 until a new command completes.
    if (page_ == 0 && reg == kReset && value == kResetAssert) {
        running_ = pending_ = 0;
        return;
    }
    if (page_ != kProcessorPage)
        return;
    if (reg == kVariableAddress) {
        address_ = value;
    } else if (reg == kVariableData) {
        variables_[address_] = value;
        // The value is stored in variables_ whatever it is, but only a known command written to
        // the command variable counts. A new command replaces any command still pending and
        // restarts its busy count.
        if (address_ == kCommandVariable && ConfigurationOf(value) != nullptr) {
            commands_++;
            pending_ = value;
            busyLeft_ = busyReads_;
        }
    }
}

bool ProcessorSensor::read(uint16_t reg, uint16_t *value)
{
    uint32_t delayMs = 0;
    const bool answered = answer(reg, value, &delayMs);
    // Sleeps after answer() has released the mutex, so a slow state read does not hold up writes
    // or frame reads on other threads.
    SleepMs(delayMs);
    return answered;
}

bool ProcessorSensor::answer(uint16_t reg, uint16_t *value, uint32_t *delayMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Any register other than the data register on the processor page reads back the stored
    // register of the current page, or 0 if it was never written.
    if (page_ != kProcessorPage || reg != kVariableData) {
        const auto it = registers_.find(uint32_t{page_} << 8 | reg);
        *value = it != registers_.end() ? it->second : 0;
        return true;
    }
    if (address_ != kStateVariable) {
        *value = variableLocked(address_);
        return true;
    }
    stateReads_++;
    *delayMs = stateReadDelayMs_;
    // With busyReads_ 2, the two reads after a command count busyLeft_ down to 0 and answer busy,
    // and the third moves the command to running_ and answers its state. With neverReady_ set, the
    // command stays pending, so every read answers busy.
    if (pending_ != 0 && !neverReady_) {
        if (busyLeft_ > 0) {
            busyLeft_--;
        } else {
            running_ = pending_;
            pending_ = 0;
        }
    }
    // Before any command, and after a reset, nothing runs, so the answer is busy as well.
    const Configuration *running = ConfigurationOf(running_);
    *value = pending_ != 0 || running == nullptr ? kBusyState : running->state;
    return true;
}

uint32_t ProcessorSensor::frameBytes()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Configuration *running = ConfigurationOf(running_);
    // With no configuration running, both sides are 0 and the frame is emptied.
    const uint32_t width = running != nullptr ? variableLocked(running->widthVariable) : 0;
    const uint32_t height = running != nullptr ? variableLocked(running->heightVariable) : 0;
    // The scene is drawn once per size: the controller asks for every byte of every frame.
    if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        // Two bytes per pixel; each four-byte pair covers two columns, hence the x step of 2.
        frame_.resize(size_t{width} * height * 2);
        uint8_t pair[4];
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x += 2) {
                Encode(SceneAt(x, y, width, height), pair);
                std::copy(pair, pair + 4, frame_.begin() + (size_t{y} * width + x) * 2);
            }
        }
    }
    return static_cast<uint32_t>(frame_.size());
}

uint8_t ProcessorSensor::frameByte(uint32_t offset) const
{
    // Called with the controller's lock held, as frameBytes() is: the frame is not redrawn now.
    return offset < frame_.size() ? frame_[offset] : 0;
}

}  // namespace kestrio::sim
