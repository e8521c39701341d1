// The timing generator of a simulated CCD board: the 0x08 writes of both wire forms, unmasked
// and decoded into a register file. The request has no reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace kestrio::sim {

struct TgWrite {
    bool longForm;
    uint16_t reg;
    uint32_t value;
    uint8_t bank = 0;  // the short-form board's register bank the write went to
};

// The wire forms a board's firmware decodes: a board built for one form stalls the other, as
// its firmware cannot tell a register from a value in it.
enum class TgForms { Both, ShortOnly, LongOnly };

class CcdTimingGenerator {
public:
    explicit CcdTimingGenerator(TgForms forms = TgForms::Both) : forms_(forms) {}

    // One 0x08 request as it came over the wire, with the board's mask: the bytes accepted
    // (0) or a negative errno for a malformed request (a data stage of another length than 5,
    // or a long form with wValue or wIndex set) or one of a form the board does not take.
    int write(uint16_t wValue, uint16_t wIndex, const uint8_t *data, uint16_t length, uint16_t mask);
    // Writes refused for their form.
    unsigned refusedForms() const;

    // The registers (bank 0 of a short-form board), and bank 1 of a short-form board, which
    // register 127 selects for the writes that follow it (127 itself is in every bank).
    std::map<uint16_t, uint32_t> registers() const;
    std::map<uint16_t, uint32_t> bank1Registers() const;
    // Every decoded write in arrival order.
    std::vector<TgWrite> writes() const;
    void clearWrites();
    // Writes to this register stall, as a board whose generator does not answer.
    void stallRegister(uint16_t reg);
    // A board whose firmware takes only `bytes` of a long-form data stage (and drops the write).
    void takeLongFormBytes(uint16_t bytes);
    // A write to this register takes `ms` of real time before it is answered, which leaves
    // room for another thread's request to come between it and the next one.
    void delayRegister(uint16_t reg, uint32_t ms);
    // The write that arrives once `count` writes are recorded takes `ms` of real time before it is
    // answered, once: a table's walk is then surely under way, that write in flight.
    void delayWriteAfter(size_t count, uint32_t ms);
    // A board that latches `first` only with `second`: any request that comes between a write
    // to `first` and the write to `second` after it splits the pair.
    void keepTogether(uint16_t first, uint16_t second);
    // Another request of the board's, not to the timing generator, came in.
    void otherRequest();
    // How many pairs another request split.
    unsigned splitPairs() const;

private:
    const TgForms forms_;
    mutable std::mutex lock_;
    unsigned refusedForms_ = 0;
    std::map<uint16_t, uint32_t> registers_;
    std::map<uint16_t, uint32_t> bank1_;
    uint8_t bank_ = 0;
    std::vector<TgWrite> writes_;
    int stalled_ = -1;
    int longFormBytes_ = 5;
    int delayedRegister_ = -1;
    uint32_t delayMs_ = 0;
    size_t delayedWrite_ = SIZE_MAX;
    uint32_t delayedWriteMs_ = 0;
    int pairFirst_ = -1, pairSecond_ = -1;
    bool pairPending_ = false;
    unsigned splitPairs_ = 0;
};

}  // namespace kestrio::sim
