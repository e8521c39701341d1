// The CCD boards' timing-generator register write (request 0x08), in its two wire forms. Every
// CCD driver writes its timing generator through a TgWriter; the form is the board's.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace kestrio {
class CEzusbBase;
}

namespace kestrio::ccd {

// The short form: an 8-bit register and a 24-bit value in the setup packet, no data stage.
struct TgShortFields {
    uint16_t value, index;
};
// Register bits above 7 and value bits above 23 are not sent.
TgShortFields TgShortForm(unsigned reg, unsigned value, uint16_t mask);

// The long form: a 12-bit register and a 28-bit value in five data bytes, least significant
// first (register in bits 0..11, value in 12..39), each XORed with the mask's low byte.
using TgLongBytes = std::array<uint8_t, 5>;
TgLongBytes TgLongForm(unsigned reg, unsigned value, uint16_t mask);

// Which form a board takes, and when that is decided.
enum class TgFormRule {
    AlwaysShort,
    AlwaysLong,
    LongAfterOpen,        // short until the first successful open, long from then on
    LongOnRevisionOne,    // at every open: long when the board's status byte (its revision) is 1
};

class TgWriter {
public:
    TgWriter(CEzusbBase &device, TgFormRule rule);

    // After every successful device open: (re)decides the form by the rule.
    void OnDeviceOpened();
    bool LongFormWrites() const { return longForm_.load(); }

    // The write most callers use: the board's form. False, with a log line on a transfer
    // failure, nothing sent nor logged while the device is closed.
    bool CcdTgWriteShort(unsigned reg, unsigned value);
    // The long form whatever the board's flag.
    bool CcdTgWrite(unsigned reg, unsigned value);

private:
    CEzusbBase &device_;
    const TgFormRule rule_;
    std::atomic<bool> longForm_;
};

}  // namespace kestrio::ccd
