/*
 * Simulates a timing generator's register writes. write() unmasks and decodes each request in one
 * of two wire forms, then, under the mutex, applies the injected delays, form refusals, stalls and
 * short long-form reads. It then stores the value in bank 0 or bank 1 and logs it. The setters
 * take the same lock and change only how later write() calls behave, and the getters return copies
 * of the state. write() and otherRequest() share the pair tracking: a pending write to the first
 * register is counted as split if anything but the second register comes next.
 */
#include "ccd_timing_generator.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace kestrio::sim {

int CcdTimingGenerator::write(uint16_t wValue, uint16_t wIndex, const uint8_t *data, uint16_t length, uint16_t mask)
{
    TgWrite decoded{};
    // Short form: register and value are spread over wValue and wIndex, each XORed with the mask;
    // with mask 0, wValue 0x1234 and wIndex 0x5678 give reg 0x56 and value 0x123478.
    if (length == 0) {
        const uint16_t high = wValue ^ mask;
        const uint16_t low = wIndex ^ mask;
        decoded = {false, static_cast<uint16_t>(low >> 8), uint32_t{high} << 8 | (low & 0xFFu)};
    } else if (length == 5 && wValue == 0 && wIndex == 0) {
        uint64_t word = 0;
        // The bytes are assembled least significant first, each XORed with only the mask's low
        // byte (the cast keeps 8 bits); bytes 01 20 00 00 00 with mask 0 give word 0x2001, reg
        // 0x001, value 2.
        for (int k = 4; k >= 0; k--)
            word = word << 8 | static_cast<uint8_t>(data[k] ^ mask);
        decoded = {true, static_cast<uint16_t>(word & 0xFFF), static_cast<uint32_t>(word >> 12)};
    } else {
        // Refused before locking, so it is neither counted in refusedForms nor logged.
        return -EPIPE;
    }
    std::unique_lock<std::mutex> guard(lock_);
    // Both delays add up when the count-th write also goes to the delayed register.
    uint32_t delay = decoded.reg == delayedRegister_ ? delayMs_ : 0;
    if (writes_.size() == delayedWrite_) {
        delay += delayedWriteMs_;
        // SIZE_MAX disarms the one-shot delay.
        delayedWrite_ = SIZE_MAX;
    }
    if (delay != 0) {
        // Unlocking for the sleep lets other threads' writes and otherRequest() run in the gap,
        // which is what the delays exist to allow.
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        guard.lock();
    }
    // With Both neither side matches; otherwise a long form on a ShortOnly board, or a short form
    // on a LongOnly one, is refused and counted.
    if (forms_ == (decoded.longForm ? TgForms::ShortOnly : TgForms::LongOnly)) {
        refusedForms_++;
        return -EPIPE;
    }
    if (decoded.reg == stalled_)
        return -EPIPE;
    // longFormBytes_ starts at 5, so this returns the smaller count only after takeLongFormBytes
    // lowered it; the write is neither stored nor logged.
    if (decoded.longForm && longFormBytes_ < length)
        return longFormBytes_;
    constexpr uint16_t kBankRegister = 127;
    // Only bit 0 of a write to 127 picks the bank, and 127 itself always lands in registers_;
    // long-form writes always go to registers_.
    if (!decoded.longForm && decoded.reg == kBankRegister) {
        bank_ = decoded.value & 1u;
        registers_[decoded.reg] = decoded.value;
    } else if (!decoded.longForm && bank_ == 1) {
        decoded.bank = 1;
        bank1_[decoded.reg] = decoded.value;
    } else {
        registers_[decoded.reg] = decoded.value;
    }
    writes_.push_back(decoded);
    if (pairPending_ && decoded.reg != pairSecond_)
        splitPairs_++;
    // pairFirst_ of -1 never equals a uint16_t register, so no pair opens until keepTogether.
    pairPending_ = decoded.reg == pairFirst_;
    return length;
}

void CcdTimingGenerator::keepTogether(uint16_t first, uint16_t second)
{
    std::lock_guard<std::mutex> guard(lock_);
    pairFirst_ = first;
    pairSecond_ = second;
    pairPending_ = false;
    splitPairs_ = 0;
}

void CcdTimingGenerator::otherRequest()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (pairPending_)
        splitPairs_++;
    pairPending_ = false;
}

unsigned CcdTimingGenerator::splitPairs() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return splitPairs_;
}

unsigned CcdTimingGenerator::refusedForms() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return refusedForms_;
}

std::map<uint16_t, uint32_t> CcdTimingGenerator::registers() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return registers_;
}

std::map<uint16_t, uint32_t> CcdTimingGenerator::bank1Registers() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return bank1_;
}

std::vector<TgWrite> CcdTimingGenerator::writes() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return writes_;
}

void CcdTimingGenerator::stallRegister(uint16_t reg)
{
    std::lock_guard<std::mutex> guard(lock_);
    stalled_ = reg;
}

void CcdTimingGenerator::takeLongFormBytes(uint16_t bytes)
{
    std::lock_guard<std::mutex> guard(lock_);
    longFormBytes_ = bytes;
}

void CcdTimingGenerator::delayRegister(uint16_t reg, uint32_t ms)
{
    std::lock_guard<std::mutex> guard(lock_);
    delayedRegister_ = reg;
    delayMs_ = ms;
}

void CcdTimingGenerator::delayWriteAfter(size_t count, uint32_t ms)
{
    std::lock_guard<std::mutex> guard(lock_);
    delayedWrite_ = count;
    delayedWriteMs_ = ms;
}

void CcdTimingGenerator::clearWrites()
{
    std::lock_guard<std::mutex> guard(lock_);
    writes_.clear();
}

}  // namespace kestrio::sim
