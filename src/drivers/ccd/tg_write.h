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

// Which form a board takes. A board that decides it does so once per device open, and the
// form holds until the device closes: a call that finds the device open (a version query, an
// LED or ST4 call, a Start) never decides again.
enum class TgFormRule {
    AlwaysShort,
    AlwaysLong,
    LongAfterOpen,        // short until the first successful open, long from then on
    LongOnRevisionOne,    // at each open: long when the board's status byte (its revision) is 1;
                          // an unreadable revision gives the short form
};

class TgWriter {
public:
    TgWriter(CEzusbBase &device, TgFormRule rule);

    // Each time the device is found open: decides the form by the rule when this open has not
    // decided it yet, else changes nothing.
    void OnDeviceOpened();
    // After the device closed: the next open decides again.
    void OnDeviceClosed() { decided_.store(false); }
    bool LongFormWrites() const { return longForm_.load(); }

    // The write most callers use: the board's form. False, with a log line on a transfer
    // failure, nothing sent nor logged while the device is closed.
    bool CcdTgWriteShort(unsigned reg, unsigned value);
    // The long form whatever the board's flag; a transfer that took fewer than its five bytes
    // failed.
    bool CcdTgWrite(unsigned reg, unsigned value);

private:
    // The decision of this open, unless it is made or the device is closed; the caller orders
    // it against other requests.
    void DecideForThisOpen();

    CEzusbBase &device_;
    const TgFormRule rule_;
    std::atomic<bool> longForm_;
    std::atomic<bool> decided_{false};
};

}  // namespace kestrio::ccd
