// The board behind an FX3 controller of the cooled CCD cameras: an AD9928 front end with its
// identity and handshake registers, the board's frame counter and trigger source, the sample
// width, and a small thermal model of the sensor under its cooler and fan. The controller calls
// it under its own lock, in the order of the requests.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "usb/device_ids.h"

namespace kestrio::sim {

class Ad9928Board {
public:
    struct Config {
        wire::Ad9928Handshake handshake;
        // Library milliseconds after the first identity read before the front end answers its
        // identity, and after the handshake code before it answers that.
        uint32_t identityDelayMs = 0;
        uint32_t handshakeDelayMs = 0;
        // A front end that never answers the handshake.
        bool answersHandshake = true;
        // A board with fan, cooler and temperature sensor; an uncooled one has none of their
        // registers and refuses a write to any of them.
        bool cooled = true;
    };
    explicit Ad9928Board(const Config &config);

    // Whether the board has a register to write (an uncooled board lacks the cooling ones).
    bool accepts(uint16_t reg) const;
    // One 32-bit register as the two halves delivered it.
    void write(uint16_t reg, uint32_t value);
    // A register read (request 0x0C); false: no such register (the request stalls).
    bool read(uint16_t reg, uint32_t *value);

    // Bytes of the frame that may start now (width x height x sample bytes + 4), 0 while the
    // counter or the trigger input holds it back; frameStarted takes it off the count.
    uint32_t frameBytes();
    void frameStarted();
    bool twoByteSamples() const;

    // One pulse on the external trigger input: one frame while the source is external.
    void pulse();

    // The sensor's temperature now, tenths of a degree Celsius.
    int temperature();
    uint32_t frameCount() const { return count_; }
    uint32_t source() const { return source_; }

    // The fan's power (on with 0xB000, off with 0xE000) and the cooler's drive (0x2700) now,
    // and whether the cooler was ever driven while the fan was off.
    bool fanPowered() const { return fanPowered_; }
    bool coolerDriven() const { return coolerDriven_; }
    bool coolerRanWithoutFan() const { return coolerRanWithoutFan_; }
    // Called with every register write once the board took it, under the controller's lock, on
    // the thread of the request (a test holds the writer there to let another thread run).
    void setWriteHook(std::function<void(uint16_t reg, uint32_t value)> hook);

    static constexpr int kAmbient = 250;

private:
    void advanceThermal();
    uint32_t value(uint16_t reg) const;

    const Config config_;
    std::map<uint16_t, uint32_t> registers_;
    int64_t firstIdentityReadMs_ = -1;
    int64_t handshakeWrittenMs_ = -1;
    uint32_t count_ = 0;
    uint32_t source_ = 1;
    uint32_t pulses_ = 0;
    // Read by tests while the controller's thread writes.
    std::atomic<bool> fanPowered_{false};
    std::atomic<bool> coolerDriven_{false};
    std::atomic<bool> coolerRanWithoutFan_{false};
    std::mutex hookLock_;
    std::function<void(uint16_t, uint32_t)> writeHook_;
    double temperature_ = kAmbient;
    uint64_t thermalAtMs_ = 0;
};

}  // namespace kestrio::sim
