/*
 * Emulates a camera board's vendor protocol for tests. SimCamera::control() hands each control
 * request to controlTransfer(), which records it, applies armed faults and passes it to answer().
 * There, IN-direction requests are dispatched by request code and board kind, and OUT-direction
 * requests by code alone. Masked writes unmask with the value of the last passed self-check, and
 * protocol mistakes become lines in violations_, not errors. bulkIn() sizes each frame at its
 * start from the configured sources, decides whether it may flow and cuts it into transfers that
 * fillTransfer() fills. All state sits behind mutex_, and callbacks that reach bulkIn() run
 * outside it.
 */
#include "sim_controller.h"


#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "base/clock.h"
#include "usb/device_ids.h"

namespace kestrio::sim {

namespace w = kestrio::wire;

namespace {

// The simulated camera keeps the library's time, so tests that run the clock faster see its
// timing run faster too.
uint64_t NowNs()
{
    // Millisecond resolution: two calls within the same library millisecond give the same time.
    return ClockNowMs() * 1000000u;
}

void PutLe(std::vector<uint8_t> &out, uint64_t value, int bytes)
{
    // Least significant byte first, keeping only the low `bytes` bytes: PutLe(out, 0x12345, 2)
    // appends 0x45 then 0x23.
    for (int i = 0; i < bytes; i++)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A board sends a frame's bytes as fast as the host takes them: putting them together takes no
// library time, however long a loaded machine takes over it, so that no frame deadline passes
// meanwhile.
class ClockHold {
public:
    // The clock is held for as long as the object lives; with copying deleted, each hold is
    // released by exactly one destructor.
    ClockHold() { HoldClock(); }
    ~ClockHold() { ReleaseClock(); }
    ClockHold(const ClockHold &) = delete;
    ClockHold &operator=(const ClockHold &) = delete;
};

// A fault that fires `first` more times with `second` as its value.
void Arm(std::map<uint8_t, std::pair<int, int>> &faults, uint8_t request, int value, int times)
{
    // Re-arming a request replaces both its count and its value; a count of 0 leaves the entry in
    // place but inert.
    faults[request] = {times, value};
}

} // namespace

std::vector<uint8_t> BuildDataBlock(const DataBlockContents &contents)
{
    std::vector<uint8_t> payload;
    payload.push_back(static_cast<uint8_t>(contents.payloadTag));
    // A non-negative announcedTables lets a block claim a table count other than the number it
    // holds.
    const int tableCount = contents.announcedTables >= 0 ? contents.announcedTables : static_cast<int>(contents.tables.size());
    PutLe(payload, static_cast<uint16_t>(tableCount), 2);
    for (size_t t = 0; t < contents.tables.size(); t++) {
        const auto &table = contents.tables[t];
        PutLe(payload, table.size(), 4);
        // Consecutive pixels with the same high parts share one run.
        size_t begin = 0;
        while (begin < table.size()) {
            // Coordinates split base 255: (300, 200) has high parts 1 and 0 and low parts 45 and
            // 200, while (1200, 900) has high parts 4 and 3, so the two start separate runs.
            const uint32_t xHigh = table[begin].x / 255, yHigh = table[begin].y / 255;
            size_t end = begin;
            while (end < table.size() && table[end].x / 255 == xHigh && table[end].y / 255 == yHigh)
                end++;
            const bool last = end == table.size();
            // Extra entries go only into the last run of the first table. The run's count includes
            // them, and they are padded with 7 after the y low bytes and 9 after the x low bytes.
            const int extra = t == 0 && last ? contents.extraEntriesInLastRun : 0;
            const size_t n = end - begin + static_cast<size_t>(extra);
            payload.push_back(static_cast<uint8_t>(xHigh));
            payload.push_back(static_cast<uint8_t>(yHigh));
            // Each run: x high, y high, a two-byte count, then all the y low bytes, then all the x
            // low bytes.
            PutLe(payload, n, 2);
            for (size_t i = begin; i < end; i++)
                payload.push_back(static_cast<uint8_t>(table[i].y % 255));
            payload.insert(payload.end(), static_cast<size_t>(extra), 7);
            for (size_t i = begin; i < end; i++)
                payload.push_back(static_cast<uint8_t>(table[i].x % 255));
            payload.insert(payload.end(), static_cast<size_t>(extra), 9);
            begin = end;
        }
    }

    DeviceDataBlockParts parts;
    parts.stream = CompressBzip2(payload);
    // An empty stream means compression failed, and the block would otherwise be assembled around
    // nothing.
    if (parts.stream.empty())
        throw std::runtime_error("bzip2 refused the payload");
    // Flips one byte at the middle, so the stream's start and end stay as compressed.
    if (contents.corruptStream)
        parts.stream[parts.stream.size() / 2] ^= 0x55;
    // A non-negative announcedPayloadBytes replaces the true payload size in the block's header.
    parts.payloadSize = contents.announcedPayloadBytes >= 0 ? static_cast<uint32_t>(contents.announcedPayloadBytes)
                                                           : static_cast<uint32_t>(payload.size());
    parts.tag = contents.blockTag;
    parts.withTrailer = contents.withTrailer;
    parts.trailer = contents.trailer;
    return AssembleDeviceDataBlock(parts);
}

// startNs_ anchors elapsedMs(). FPGA writes are masked on every kind but Ccd until setFpgaMasked()
// changes it, and the EEPROM starts filled with 0xFF.
SimController::SimController(uint16_t vendorId, uint16_t productId, BoardKind kind, bool usb3, uint8_t imageEndpoint)
    : SimCamera(vendorId, productId, usb3), kind_(kind), imageEndpoint_(imageEndpoint), startNs_(NowNs()),
      fpgaMasked_(kind != BoardKind::Ccd), sensorRegisterLimit_(w::kCmos16RegisterLimit),
      eeprom_(w::kEepromBytes, 0xFF)
{
    // The 16-bit-register CMOS sensors identify themselves in the high byte of register 0.
    if (kind == BoardKind::Cmos)
        sensor_[w::kSensorIdRegister] = static_cast<uint16_t>(w::kCmos16SensorId << 8 | 0x01);
}

uint32_t SimController::elapsedMs() const
{
    // The 32-bit cast wraps after about 49.7 days of library time.
    return static_cast<uint32_t>((NowNs() - startNs_) / 1000000);
}

bool SimController::takeFault(std::map<uint8_t, std::pair<int, int>> &faults, uint8_t request, int *value)
{
    auto it = faults.find(request);
    // A missing entry and a spent count both mean no fault.
    if (it == faults.end() || it->second.first <= 0)
        return false;
    // Each hit uses up one armed time, so failRequest(r, e, 2) fails the next two requests with
    // code r and then lets them through.
    it->second.first--;
    *value = it->second.second;
    return true;
}

int SimController::controlTransfer(const SetupPacket &setup, uint8_t *data)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // plainValue and plainIndex start as sent; answer() overwrites them with the unmasked pair
    // when it decodes a masked write.
    RequestRecord record{elapsedMs(), (setup.requestType & 0x80) != 0, setup.request, setup.value, setup.index,
                         setup.length, setup.value, setup.index, {}, 0};
    if (!record.in)
        record.data.assign(data, data + setup.length);

    // A request of another kind between a timing-generator register pair splits it as well.
    if (timingGenerator_ != nullptr && setup.request != w::kCcdTgWrite)
        timingGenerator_->otherRequest();
    // The board latches a register on its low half: nothing may come between the two halves.
    if (kind_ == BoardKind::CcdAd9928 && ad9928Pending_ && setup.request != w::kAd9928Low) {
        violations_.emplace_back("a request between the two halves of an AD9928 write");
        ad9928Pending_.reset();
    }
    int result;
    int error = 0;
    // An armed failure wins: answer() does not run, so no state changes, and the armed code is
    // returned as it is.
    if (takeFault(failures_, setup.request, &error)) {
        // A low half that never arrived latches nothing.
        if (kind_ == BoardKind::CcdAd9928 && setup.request == w::kAd9928Low)
            ad9928Pending_.reset();
        result = error;
    } else {
        result = answer(setup, data, record);
        int shortLength = 0;
        // Short replies apply only to IN answers that moved data, cutting the count without
        // changing what answer() wrote.
        if (record.in && result > 0 && takeFault(shortReplies_, setup.request, &shortLength))
            result = std::min(result, shortLength);
    }
    // Only the bytes reported as transferred are logged, so a shortened reply logs its shortened
    // data.
    record.result = result;
    if (record.in && result > 0)
        record.data.assign(data, data + result);
    // The requests right after a passed self-check tell the open sequence.
    if (openStep_)
        openStep_ = false;
    else if (trackingOpen_ && afterSelfCheck_.size() < 3)
        afterSelfCheck_.emplace_back(record.in ? 0xFF : setup.request, setup.value);
    // The bookkeeping above skips the passing self-check itself, whose answer() set openStep_, and
    // then collects the next three requests, with IN ones as 0xFF.
    requests_.push_back(std::move(record));
    return result;
}

// Reached only when the host asks for the streaming state. A board never given setOpenSequence()
// accepts any open.
bool SimController::openedAsItsBoardNeeds()
{
    if (!checksOpen_)
        return true;
    // Each claim clears trackingOpen_ and each passed self-check sets it, so streaming after a
    // reopen without a new self-check fails here.
    if (!trackingOpen_) {
        violations_.emplace_back("streaming without a passed self-check since the open");
        return false;
    }
    const std::vector<std::pair<uint8_t, uint16_t>> cycle = {{w::kSetDeviceState, w::kStateIdle},
                                                             {w::kSetDeviceState, w::kStateStopped},
                                                             {w::kSetDeviceState, w::kStateIdle}};
    // afterSelfCheck_ holds at most three entries, so the cycle matches only when the first three
    // requests after the self-check were idle, stopped, idle, in that order. The streaming request
    // is recorded only after this check, so it is not among them.
    const bool cycled = afterSelfCheck_ == cycle;
    // Measured from the claim to the first self-check attempt after it, passed or not; with no
    // attempt there is no pause.
    const bool paused = firstSelfCheckAtMs_ >= 0 && firstSelfCheckAtMs_ - claimedAtMs_ >= kOpenPauseMs;
    const char *wrong = nullptr;
    switch (openSequence_) {
    case OpenSequence::PauseThenSelfCheck:
        wrong = cycled ? "an idle cycle the board does not take"
                       : (!paused ? "no 50 ms pause before the self-check" : nullptr);
        break;
    case OpenSequence::SelfCheckThenIdleCycle:
        wrong = cycled ? nullptr : "no idle cycle (states 1, 0, 1) right after the self-check";
        break;
    case OpenSequence::SelfCheckOnly:
        wrong = cycled ? "an idle cycle the board does not take" : nullptr;
        break;
    case OpenSequence::SelfCheckThenStop:
        wrong = afterSelfCheck_.empty() || afterSelfCheck_[0] != std::make_pair(w::kSetDeviceState, uint16_t{w::kStateStopped})
                    ? "no stop state right after the self-check"
                    : (cycled ? "an idle cycle the board does not take" : nullptr);
        break;
    }
    if (wrong == nullptr)
        return true;
    violations_.push_back(std::string("streaming after the wrong open sequence: ") + wrong);
    return false;
}

int SimController::interfaceClaimed(unsigned)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Each refused claim uses up one of refuseClaim()'s times and changes nothing else.
    if (claimRefusals_ > 0) {
        claimRefusals_--;
        return claimError_;
    }
    // A successful claim restarts the open checks. selfChecked_ and randomValue_ stay, so masked
    // writes still unmask with the last passed self-check's value.
    claimedAtMs_ = elapsedMs();
    firstSelfCheckAtMs_ = -1;
    trackingOpen_ = false;
    openStep_ = false;
    afterSelfCheck_.clear();
    return 0;
}

void SimController::setOpenSequence(OpenSequence sequence)
{
    std::lock_guard<std::mutex> lock(mutex_);
    checksOpen_ = true;
    openSequence_ = sequence;
}

int SimController::answerAck(const SetupPacket &setup, uint8_t *data, RequestRecord &)
{
    // A zero-length request has no byte to answer in, so it stalls.
    if (setup.length < 1)
        return -EPIPE;
    int byte = w::kAck;
    // An armed replyByte() fault replaces the ack; with none armed, takeFault() leaves byte
    // untouched.
    takeFault(replyBytes_, setup.request, &byte);
    data[0] = static_cast<uint8_t>(byte);
    return 1;
}

int SimController::answer(const SetupPacket &setup, uint8_t *data, RequestRecord &record)
{
    const bool in = record.in;
    // Compared without the direction bit, so the one request type of kRequestOut serves both
    // directions; any other type stalls.
    if ((setup.requestType & 0x7F) != (w::kRequestOut & 0x7F))
        return -EPIPE;

    // Scrambled requests: unmasked with the value of the last self-check, refused before one.
    auto unmask = [&](uint16_t mask) -> bool {
        // Before any passed self-check there is no mask value, so masked writes are refused.
        if (!selfChecked_)
            return false;
        // Value and index share one mask: mask 0x5A5A turns a sent 0x5B5B into 0x0101.
        record.plainValue = setup.value ^ mask;
        record.plainIndex = setup.index ^ mask;
        return true;
    };
    auto refuse = [&]() {
        if (setup.length < 1)
            return -EPIPE;
        // A refusal is a single zero byte, where an accepted write answers the ack byte.
        data[0] = 0;
        return 1;
    };
    // A write that unmasked to an address the target does not have: sent with another
    // kind's mask, or with none.
    auto refuseMisfit = [&](const char *target) {
        char line[96];
        std::snprintf(line, sizeof line, "%s write 0x%02X with wValue 0x%04X, wIndex 0x%04X: wrong mask", target,
                      setup.request, setup.value, setup.index);
        violations_.emplace_back(line);
        return refuse();
    };

    if (in) {
        // The board's own sensor request codes stand for the usual ones; the usual ones are not
        // sensor requests on such a board.
        uint8_t request = setup.request;
        if (request == sensorRead_)
            request = w::kSensorRead;
        else if (request == sensorWrite_)
            request = w::kSensorWrite;
        else if (request == w::kSensorRead || request == w::kSensorWrite)
            return -EPIPE;
        switch (request) {
        case w::kSelfCheck: {
            if (setup.length < 1)
                return -EPIPE;
            // Attempts count across opens until setSelfCheckPassesOnAttempt() resets them. With
            // that set to 3, attempts 1 and 2 answer 0 and the third acks.
            selfCheckAttempts_++;
            if (firstSelfCheckAtMs_ < 0)
                firstSelfCheckAtMs_ = elapsedMs();
            // A silent self-check still counts as an attempt and stamps the first-attempt time
            // before it fails with a protocol error.
            if (selfCheckSilent_)
                return -EPROTO;
            const uint8_t reply[2] = {static_cast<uint8_t>(selfCheckAttempts_ < selfCheckPassesOn_ ? 0 : w::kAck),
                                      w::kSelfCheckSecondByte};
            if (reply[0] == w::kAck) {
                selfChecked_ = true;
                // The host's wValue seeds every mask until the next passed self-check.
                randomValue_ = setup.value;
                trackingOpen_ = true;
                openStep_ = true;
                afterSelfCheck_.clear();
            }
            // Only as much of the two-byte reply as the host asked for is sent.
            const int n = std::min<int>(2, setup.length);
            std::memcpy(data, reply, static_cast<size_t>(n));
            return n;
        }
        case w::kPing:
            // Zero-fills the whole buffer but reports at most two bytes.
            std::memset(data, 0, setup.length);
            return std::min<int>(2, setup.length);
        case w::kReadStatusByte:
        case w::kDeviceFlag:
            if (setup.length < 1)
                return -EPIPE;
            data[0] = setup.request == w::kReadStatusByte ? statusByte_ : deviceFlag_;
            return 1;
        case w::kFwVersion:
        case w::kHwVersion: {
            const std::string &text = setup.request == w::kFwVersion ? fwVersion_ : hwVersion_;
            const int n = std::min<int>(static_cast<int>(text.size()), setup.length);
            std::memcpy(data, text.data(), static_cast<size_t>(n));
            return n;
        }
        case w::kBlockRead: {
            // Pieces are numbered from 0, in request order, since the last setDataBlock(), so
            // shortBlockPiece() cuts exactly one request.
            const int piece = blockRequests_++;
            const size_t offset = setup.value;
            // wValue is the byte offset: with a 100-byte block, offset 64 and length 64 give 36
            // bytes, and an offset at or past the end gives a zero-length answer.
            int n = offset < dataBlock_.size()
                        ? static_cast<int>(std::min<size_t>(setup.length, dataBlock_.size() - offset))
                        : 0;
            if (piece == shortPiece_)
                n = std::max(0, n - shortPieceMissing_);
            if (n > 0)
                std::memcpy(data, dataBlock_.data() + offset, static_cast<size_t>(n));
            return n;
        }
        case w::kEepromRead: {
            // wValue is the EEPROM address, and the answer stops at the EEPROM's end.
            const int n = static_cast<int>(std::min<size_t>(setup.length, eeprom_.size() - setup.value));
            std::memcpy(data, eeprom_.data() + setup.value, static_cast<size_t>(n));
            return n;
        }
        case w::kUartRead: {
            // Drains, oldest first, the bytes that kUartWrite queued.
            const int n = static_cast<int>(std::min<size_t>(setup.length, uart_.size()));
            std::copy_n(uart_.begin(), n, data);
            uart_.erase(uart_.begin(), uart_.begin() + n);
            return n;
        }
        case w::kSt4State:
            if (setup.length < 1)
                return -EPIPE;
            // Answers 1 while a pulse started by a guide request is still running on the library
            // clock.
            data[0] = NowNs() < st4PulseEndNs_ ? 1 : 0;
            return 1;
        case w::kReadFpga32: {
            if (setup.length < 4)
                return -EPIPE;
            // A value set with setFpga32() wins. Otherwise the board model answers and may stall
            // the request.
            uint32_t value = fpga32_.count(setup.index) ? fpga32_[setup.index] : 0;
            if (ad9928Board_ != nullptr && !fpga32_.count(setup.index) && !ad9928Board_->read(setup.index, &value))
                return -EPIPE;
            // Most significant byte first.
            for (int i = 0; i < 4; i++)
                data[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
            return 4;
        }
        case w::kDmaClear:
            // A CCD board's FIFO loses the part of a frame the host has not read, and so does the
            // buffer of a board whose sensor makes its own frames (the triggered 3.1 MP sensor's,
            // cleared of a frame begun under an old window); the next transfer starts a frame.
            if ((kind_ == BoardKind::Ccd || ad9928Board_ != nullptr || spiFpgaBoard_ || frameGate_ ||
                 sensorModel_ != nullptr) &&
                offset_ != 0) {
                // frame_ advances only when part of a frame was already sent; a clear at a frame
                // boundary leaves the frame number alone.
                frame_++;
                offset_ = 0;
            }
            return answerAck(setup, data, record);
        case w::kResMode:
            // Stored by wIndex. bulkIn() uses only the entry for index 0, as an index into
            // setResModeLineWidths()'s table.
            resMode_[setup.index] = setup.value;
            return answerAck(setup, data, record);
        case w::kSonyI2cWrite:
            if (kind_ != BoardKind::SonyFx2 || !i2cRelay_)
                return -EPIPE;
            if (!unmask(w::WireMask(randomValue_)))
                return refuse();
            sensor_[record.plainIndex] = record.plainValue;
            sensorWrites_.emplace_back(record.plainIndex, record.plainValue);
            // The sensor's last start write begins its readout: the next line starts a frame.
            if (record.plainIndex == i2cReadoutStart_ && record.plainValue == 0) {
                if (offset_ != 0)
                    frame_++;
                offset_ = 0;
            }
            return answerAck(setup, data, record);
        case w::kSonyI2cRead: {
            if (kind_ != BoardKind::SonyFx2 || !i2cRelay_ || setup.length < 2)
                return -EPIPE;
            uint16_t value = sensor_.count(setup.index) ? sensor_[setup.index] : 0;
            // Identity registers set by setI2cRelay() or setI2cSensor() override anything written
            // there.
            if (i2cIdentity_.count(setup.index))
                value = i2cIdentity_[setup.index];
            data[0] = static_cast<uint8_t>(value);
            // The register's low byte followed by the ack byte; the high byte is not sent.
            data[1] = w::kAck;
            return 2;
        }
        case w::kSensorRead:
            if (kind_ == BoardKind::SonyFx2 && spiFpgaBoard_) {
                const uint16_t mask = w::WireMask(randomValue_);
                // This read is not masked, but it must carry the mask in wValue and its complement
                // in wIndex. Before a self-check it stalls.
                if (!selfChecked_ || setup.length < 2 || setup.value != mask ||
                    setup.index != static_cast<uint16_t>(~mask))
                    return -EPIPE;
                // The board id, high byte first.
                data[0] = static_cast<uint8_t>(boardId_ >> 8);
                data[1] = static_cast<uint8_t>(boardId_);
                return 2;
            }
            if (kind_ == BoardKind::Cmos || kind_ == BoardKind::CmosSony) {
                if (setup.length < 3)
                    return -EPIPE;
                uint16_t value = sensor_.count(setup.index) ? sensor_[setup.index] : 0;
                // A sensor model answers registers itself and may stall the read; its answer
                // replaces the stored value.
                if (sensorModel_ != nullptr && !sensorModel_->read(setup.index, &value))
                    return -EPIPE;
                // Two value bytes, high byte first, then a 0 byte.
                data[0] = static_cast<uint8_t>(value >> 8);
                data[1] = static_cast<uint8_t>(value);
                data[2] = 0;
                return 3;
            }
            return -EPIPE;
        case w::kSensorWrite: // and kSpiWrite
            if (kind_ == BoardKind::SonyFx2 && spiFpgaBoard_) {
                if (!selfChecked_)
                    return refuse();
                return spiFpgaRequest(setup, data, record);
            }
            if (kind_ == BoardKind::SonyFx2) {
                if (!unmask(w::WireMask(randomValue_)))
                    return refuse();
                // sonyCommand() takes only its selector indexes; anything else is refused with a
                // zero byte.
                if (!sonyCommand(record.plainIndex, record.plainValue))
                    return refuse();
                return answerAck(setup, data, record);
            }
            if (kind_ == BoardKind::Cmos) {
                if (!unmask(w::WireMask(randomValue_)))
                    return refuse();
                // An unmasked index at or above the limit means the host used another mask or
                // none, and is logged.
                if (record.plainIndex >= sensorRegisterLimit_)
                    return refuseMisfit("sensor");
                sensor_[record.plainIndex] = record.plainValue;
                sensorWrites_.emplace_back(record.plainIndex, record.plainValue);
                // The model sees each accepted write after the controller has stored its own copy.
                if (sensorModel_ != nullptr)
                    sensorModel_->write(record.plainIndex, record.plainValue);
                return answerAck(setup, data, record);
            }
            if (kind_ == BoardKind::CmosSony) {
                if (!unmask(w::WireMask(randomValue_)))
                    return refuse();
                // Only unmasked indexes on kSpiLowPage are SPI registers; anything else is logged
                // as a wrong mask.
                if ((record.plainIndex & 0xFE00) != w::kSpiLowPage)
                    return refuseMisfit("SPI");
                spi_[record.plainIndex] = record.plainValue;
                return answerAck(setup, data, record);
            }
            return -EPIPE;
        case w::kFpgaWrite: // and kAd9928High
            if (kind_ == BoardKind::CcdAd9928) {
                if (!unmask(w::Ad9928Mask(randomValue_)))
                    return refuse();
                // An empty register set accepts every index.
                if (!ad9928Registers_.empty() && !ad9928Registers_.count(record.plainIndex))
                    return refuseMisfit("AD9928");
                if (ad9928Board_ != nullptr && !ad9928Board_->accepts(record.plainIndex)) {
                    violations_.emplace_back("a write to a cooling register of an uncooled board");
                    return refuse();
                }
                // A high half the board refuses holds nothing for a low half to complete.
                const int answered = answerAck(setup, data, record);
                if (answered == 1 && data[0] == w::kAck)
                    ad9928Pending_ = std::make_pair(record.plainIndex, record.plainValue);
                return answered;
            }
            // Boards made unmasked with setFpgaMasked(false) take wIndex and wValue as sent.
            if (fpgaMasked_ && !unmask(w::FpgaMask(randomValue_)))
                return refuse();
            // Registers at or past the usual limit are accepted only if named with
            // setFpgaExtraRegister().
            if (record.plainIndex >= w::kFpgaRegisterLimit && !fpgaExtraRegisters_.count(record.plainIndex))
                return refuseMisfit("FPGA");
            if (fpgaFrame_ != nullptr)
                fpgaFrame_->write(record.plainIndex, record.plainValue);
            // The counter restarts when the register changes, not on a write of the value it holds.
            if (triggerCounting_ && record.plainIndex == triggerCountRegister_ &&
                record.plainValue != (fpga_.count(triggerCountRegister_) ? fpga_[triggerCountRegister_] : 0))
                framesAllowed_ = record.plainValue;
            // Stored last, so the trigger-count check above compares against the old value.
            fpga_[record.plainIndex] = record.plainValue;
            return answerAck(setup, data, record);
        case w::kAd9928Low:
            if (kind_ != BoardKind::CcdAd9928)
                return -EPIPE;
            if (!unmask(w::Ad9928Mask(randomValue_)))
                return refuse();
            // The low half must name the register of the held high half; on a mismatch the held
            // half is dropped too.
            if (!ad9928Pending_ || ad9928Pending_->first != record.plainIndex) {
                violations_.emplace_back("an AD9928 low half without its high half");
                ad9928Pending_.reset();
                return refuse();
            }
            // The high half fills bits 16 to 31: high 0x0001 and low 0x2345 latch 0x00012345.
            ad9928_[record.plainIndex] = static_cast<uint32_t>(ad9928Pending_->second) << 16 | record.plainValue;
            ad9928Pending_.reset();
            if (ad9928Board_ != nullptr)
                ad9928Board_->write(record.plainIndex, ad9928_[record.plainIndex]);
            return answerAck(setup, data, record);
        default:
            return -EPIPE;
        }
    }

    switch (setup.request) {
    case kSampleWidthRequest:
        // Taken only on boards set up with setSampleWidthRequest(). wIndex 1 asks for two-byte
        // samples and 0 for one byte; any other value stalls.
        if (!sampleWidthByRequest_ || setup.index > 1)
            return -EPIPE;
        requestedWide_ = setup.index == 1;
        // With a frame gate, wValue 1 opens it and any other value closes it. Each change from
        // closed to open starts a new counter in gateFrames_, which bulkIn() raises once per
        // frame.
        if (frameGate_) {
            if (setup.value == 1 && !gateOpen_)
                gateFrames_.push_back(0);
            gateOpen_ = setup.value == 1;
        }
        sampleWidthRequests_++;
        // No data stage, so 0 bytes transferred.
        return 0;
    case w::kSetDeviceState:
        if (setup.index != w::kDeviceStateIndex)
            return -EPIPE;
        // Only entering the streaming state checks the open sequence; a refusal stalls and leaves
        // the state unchanged.
        if (setup.value == w::kStateStreaming && !openedAsItsBoardNeeds())
            return -EPIPE;
        deviceState_ = static_cast<uint8_t>(setup.value);
        // Every accepted state is logged, so tests can check a sequence such as idle, stopped,
        // idle.
        deviceStates_.push_back(deviceState_);
        return 0;
    case w::kEepromWrite: {
        // wValue is the EEPROM address; bytes past the end are dropped, and the answer counts only
        // those written.
        const size_t n = std::min<size_t>(setup.length, eeprom_.size() - setup.value);
        std::memcpy(eeprom_.data() + setup.value, data, n);
        return static_cast<int>(n);
    }
    case w::kUartWrite:
        // Queued for kUartRead, so the UART loops back.
        uart_.insert(uart_.end(), data, data + setup.length);
        return setup.length;
    case w::kLedState:
        // wIndex carries two bytes, high then low, and wValue the third field of the LED state.
        led_ = {static_cast<uint8_t>(setup.index >> 8), static_cast<uint8_t>(setup.index), setup.value};
        return 0;
    case w::kVendorCommand25:
    case w::kVendorCommand0E:
        // Accepted with no effect.
        return 0;
    case w::kCcdTgWrite: {
        if (timingGenerator_ == nullptr || !selfChecked_)
            return -EPIPE;
        // A board built for one form cannot tell a register from a value in the other: the
        // write is refused, and sending it is the host's fault.
        const unsigned refusedBefore = timingGenerator_->refusedForms();
        const int result =
            timingGenerator_->write(setup.value, setup.index, data, setup.length, w::WireMask(randomValue_));
        if (timingGenerator_->refusedForms() != refusedBefore)
            violations_.emplace_back(std::string("a timing-generator write in the ") +
                                     (setup.length == 0 ? "short" : "long") + " form, which the board does not take");
        return result;
    }
    case w::kBoardSpeed:
        // Accepted only by Cmos boards, with no effect on the simulation.
        if (kind_ != BoardKind::Cmos)
            return -EPIPE;
        return 0;
    default:
        if (setup.request >= w::kSt4Guide && setup.request <= w::kSt4Guide + 4) {
            // Five consecutive codes from kSt4Guide start a pulse lasting wValue units of
            // kSt4UnitMs plus wIndex milliseconds. A new pulse replaces any still running.
            const uint64_t ms = uint64_t{setup.value} * w::kSt4UnitMs + setup.index;
            st4PulseEndNs_ = NowNs() + ms * 1000000;
            return 0;
        }
        return -EPIPE;
    }
}

bool SimController::sonyCommand(uint16_t index, uint16_t value)
{
    const bool registerWrite = (index & 0xFF00) == w::kSonyRegisterSelector;
    // Only the register-selector page and the mode and bit-depth selectors are commands; the
    // caller refuses anything else.
    if (!registerWrite && index != w::kSonyModeSelector && index != w::kSonyBitDepthSelector)
        return false;
    sensor_[index] = value;
    sensorWrites_.emplace_back(index, value);
    // The sensor leaves standby: its next line starts a frame.
    if (registerWrite && index == (w::kSonyRegisterSelector | kSonyStartRegister) && value == kSonyStartValue) {
        if (offset_ != 0)
            frame_++;
        offset_ = 0;
    }
    return true;
}

int SimController::spiFpgaRequest(const SetupPacket &setup, uint8_t *data, RequestRecord &record)
{
    // Sensor and FPGA writes travel alike, under the sensor-write mask: the unmasked wIndex
    // tells a sensor page (0x1000 + page, and 0x1100 + page for the second request of the
    // two-request form) from one of the FPGA's registers.
    const uint16_t mask = w::WireMask(randomValue_);
    const uint16_t index = setup.index ^ mask, value = setup.value ^ mask;
    // The unmasked pair is recorded first; the branches below replace it with the SPI register and
    // value when they decode one.
    record.plainIndex = index;
    record.plainValue = value;
    if (sonySpiForm_) {
        if ((index & 0xFF00) == w::kSpiLowPage) {
            // One-request form: the low byte of wIndex is the register's high byte, and wValue
            // carries the register's low byte and then the data. For example, wIndex kSpiLowPage |
            // 0x30 with wValue 0x0A05 writes 0x05 to register 0x300A.
            record.plainIndex = static_cast<uint16_t>((index & 0xFF) << 8 | value >> 8);
            record.plainValue = value & 0xFF;
            spi_[record.plainIndex] = record.plainValue;
            sensorWrites_.emplace_back(record.plainIndex, record.plainValue);
            // The sensor's start begins a frame at its next line.
            if (record.plainIndex == kSonySpiStart && record.plainValue == kSonySpiStartValue) {
                if (offset_ != 0)
                    frame_++;
                offset_ = 0;
            }
            return answerAck(setup, data, record);
        }
        static constexpr uint16_t kSonyFormFpga[] = {0x0200, kSpiFpgaRun, 0x2000, 0x4000, 0x5000, 0x8000};
        // In this form only the listed FPGA registers are taken; any other index is refused and
        // logged.
        if (std::find(std::begin(kSonyFormFpga), std::end(kSonyFormFpga), index) == std::end(kSonyFormFpga))
            return refuseSpiFpgaWrite(setup, data);
        spiFpgaWrite(index, value);
        return answerAck(setup, data, record);
    }
    // An SPI write is two requests: a held low page followed by its high page with the same
    // value. A board without the SPI relay takes every request as an FPGA write.
    if (spiRelay_ && heldPage_) {
        const HeldRequest held = *heldPage_;
        heldPage_.reset();
        // The high page's low byte becomes the register's high byte, and the held low page's low
        // byte its low byte. So kSpiLowPage | 0x0A followed by kSpiHighPage | 0x30, both with
        // value v, write v to 0x300A.
        if ((index & 0xFF00) == w::kSpiHighPage && value == held.value) {
            record.plainIndex = static_cast<uint16_t>((index & 0xFF) << 8 | (held.index & 0xFF));
            spiFpgaWrite(record.plainIndex, value);
            return answerAck(setup, data, record);
        }
        // After a broken pair, the current request is handled afresh below, so a new low page is
        // held again.
        violations_.emplace_back("an SPI low page without its high page");
    }
    if (spiRelay_ && (index & 0xFF00) == w::kSpiLowPage) {
        // The low half is acked at once, but nothing is written until its high half arrives.
        heldPage_ = HeldRequest{value, index};
        return answerAck(setup, data, record);
    }
    if (!spiFpgaWrite(index, value))
        return refuseSpiFpgaWrite(setup, data);
    return answerAck(setup, data, record);
}

int SimController::refuseSpiFpgaWrite(const SetupPacket &setup, uint8_t *data)
{
    char line[96];
    std::snprintf(line, sizeof line, "FPGA write 0x0B with wValue 0x%04X, wIndex 0x%04X: no such register", setup.value,
                  setup.index);
    violations_.emplace_back(line);
    // Logged even when the request then stalls for lack of a reply byte.
    if (setup.length < 1)
        return -EPIPE;
    data[0] = 0;
    return 1;
}

bool SimController::spiFpgaWrite(uint16_t reg, uint16_t value)
{
    // The board's FPGA registers; SPI registers are the sensor's, below 0x100.
    static constexpr uint16_t kFpgaRegisters[] = {0x0200, kSpiFpgaRun, 0x1200, 0x2000, 0x4000, 0x5000, 0x8000};
    // Without the SPI relay, writes on the kFpgaSensorRelay page pass through the FPGA and are
    // accepted.
    const bool relayed = !spiRelay_ && (reg & 0xFF00) == kFpgaSensorRelay;
    const bool fan = fpgaFan_ && reg == kFpgaFan;
    const bool window = fpgaOutputWindow_ && (reg == kFpgaWindowWidth || reg == kFpgaWindowHeight ||
                                              reg == kFpgaWindowX || reg == kFpgaWindowY);
    // With the relay, registers below 0x100 are the sensor's and always taken. The fan and window
    // registers are taken only once their setters have enabled them.
    if ((reg >= 0x100 || !spiRelay_) && !relayed && !fan && !window &&
        std::find(std::begin(kFpgaRegisters), std::end(kFpgaRegisters), reg) == std::end(kFpgaRegisters))
        return false;
    // A board that counts its frames lets out as many as the register says.
    if (reg == kSpiFpgaRun && triggerCounting_)
        framesAllowed_ = value;
    // Frame output starting again begins a frame at the next line.
    if (reg == kSpiFpgaRun && value != 0 && (!sensor_.count(reg) || sensor_[reg] == 0)) {
        if (offset_ != 0)
            frame_++;
        offset_ = 0;
    }
    // SPI and FPGA registers share sensor_, which is where fpgaStartsFrame() reads the run
    // register.
    sensor_[reg] = value;
    sensorWrites_.emplace_back(reg, value);
    return true;
}

void SimController::setSpiFpgaBoard(uint16_t boardId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    spiFpgaBoard_ = true;
    boardId_ = boardId;
}

void SimController::setFpgaFan()
{
    std::lock_guard<std::mutex> lock(mutex_);
    fpgaFan_ = true;
}

void SimController::setSonySpiForm()
{
    std::lock_guard<std::mutex> lock(mutex_);
    sonySpiForm_ = true;
}

void SimController::setFpgaOutputWindow()
{
    std::lock_guard<std::mutex> lock(mutex_);
    fpgaOutputWindow_ = true;
}

void SimController::setFpgaRelayBoard(uint16_t boardId)
{
    // setSpiFpgaBoard() takes and releases mutex_ itself, so the lock here must come after the
    // call; taking it first would lock the non-recursive mutex twice.
    setSpiFpgaBoard(boardId);
    std::lock_guard<std::mutex> lock(mutex_);
    spiRelay_ = false;
}

void SimController::setLineTiming(const SensorLineTiming &timing)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lineTimed_ = true;
    lineTiming_ = timing;
}

LineTimingNow SimController::lineTiming() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return timingLocked();
}

LineTimingNow SimController::timingLocked() const
{
    // Each register holds one byte: only the low 8 bits of a stored value count, and unwritten
    // registers read 0.
    const auto byte = [this](uint32_t reg) -> uint32_t {
        const auto it = sensor_.find(static_cast<uint16_t>(reg));
        return it != sensor_.end() ? it->second & 0xFFu : 0u;
    };
    // A 17-bit line count across three byte registers: 0x34, 0x12 and 0x01 give 0x11234.
    const auto lines = [&](uint16_t reg) { return byte(reg) | byte(reg + 1u) << 8 | (byte(reg + 2u) & 1u) << 16; };
    const SensorLineTiming &t = lineTiming_;
    LineTimingNow now{};
    now.lineLength = byte(t.lineLength) | byte(t.lineLength + 1u) << 8;
    now.frameLength = lines(t.frameLength);
    // Exposure is the frame length less the shutter value and exposureLinesBelow, floored at 0.
    const uint32_t shutter = lines(t.shutter) + t.exposureLinesBelow;
    now.exposureLines = now.frameLength > shutter ? now.frameLength - shutter : 0;
    // Without a line-time ratio only the line counts are set, and all times stay 0.
    if (t.lineNsDenominator == 0)
        return now;
    const uint64_t scaled = uint64_t{now.lineLength} * t.lineNsNumerator;
    now.lineNs = scaled / t.lineNsDenominator;
    // Multiplying before dividing keeps precision: line length 1000 at a ratio of 25 / 2 gives a
    // 12,500 ns line and, over 1000 lines, a 12,500,000 ns frame period.
    now.framePeriodNs = scaled * now.frameLength / t.lineNsDenominator;
    // The extra nanoseconds are added only when some lines are exposed.
    now.exposureNs = scaled * now.exposureLines / t.lineNsDenominator + (now.exposureLines != 0 ? t.exposureExtraNs : 0);
    return now;
}

void SimController::setI2cRelay(uint8_t idLow, uint8_t idHigh)
{
    std::lock_guard<std::mutex> lock(mutex_);
    i2cRelay_ = true;
    // The identity spans two registers, with the low byte at kSonyI2cIdRegister and the high byte
    // at the next register.
    i2cIdentity_[w::kSonyI2cIdRegister] = idLow;
    i2cIdentity_[w::kSonyI2cIdRegister + 1] = idHigh;
}

void SimController::setI2cSensor(uint16_t idRegister, uint8_t id, uint16_t readoutStart)
{
    std::lock_guard<std::mutex> lock(mutex_);
    i2cRelay_ = true;
    i2cIdentity_[idRegister] = id;
    // A write of 0 to this register starts a new frame.
    i2cReadoutStart_ = readoutStart;
}

void SimController::setFrameTrailer(uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    frameTrailer_ = bytes;
}

void SimController::setSampleWidthRequest()
{
    std::lock_guard<std::mutex> lock(mutex_);
    twoByteRegister_ = true;
    // The sample width then follows the host's request instead of a register, with 12-bit samples.
    sampleWidthByRequest_ = true;
    sampleDepth_ = 12;
}

void SimController::setFrameGate()
{
    std::lock_guard<std::mutex> lock(mutex_);
    frameGate_ = true;
    // The gate starts closed, so no frame starts until a sample-width request opens it.
    gateOpen_ = false;
}

void SimController::setStreamControl(uint16_t reg, uint16_t streamBit)
{
    std::lock_guard<std::mutex> lock(mutex_);
    streamControlRegister_ = reg;
    // fpgaStartsFrame() waits while this register is written without the bit set; a register never
    // written does not block.
    streamControlBit_ = streamBit;
}

bool SimController::frameGateOpen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return gateOpen_;
}

std::vector<uint32_t> SimController::framesThroughGate() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return gateFrames_;
}

uint32_t SimController::sampleWidthRequests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sampleWidthRequests_;
}

std::pair<uint8_t, uint8_t> SimController::PackedSample(uint16_t sample, uint32_t pixel)
{
    // The second byte's low nibble is noise from 1 to 15: sample 0xABC at pixel 20 packs as 0xAB,
    // 0xC6.
    const uint8_t noise = static_cast<uint8_t>(1 + pixel % 15);
    return {static_cast<uint8_t>(sample >> 4), static_cast<uint8_t>((sample & 0x0F) << 4 | noise)};
}

void SimController::setSampleDepthRegister(uint16_t reg, uint8_t depth)
{
    std::lock_guard<std::mutex> lock(mutex_);
    twoByteRegister_ = true;
    sampleDepthRegister_ = reg;
    // At each frame start, two-byte samples are chosen by whether this sensor register is nonzero.
    sampleDepth_ = depth;
}

int SimController::bulkIn(uint8_t endpoint, uint8_t *data, int length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Other IN endpoints never get data, so requests on them stay pending.
    if (endpoint != imageEndpoint_)
        return kPending;
    // A stall() lasts until the host clears the image endpoint's halt.
    if (halted_)
        return -EPIPE;
    // The controller would write past the host's buffer.
    if (transferBuffer_ != 0 && static_cast<uint32_t>(length) > transferBuffer_)
        return -EOVERFLOW;
    // The trailer of the frame before is not the image's.
    if (offset_ == 0 && trailerAdded_) {
        frameBytes_ -= frameTrailer_;
        trailerAdded_ = false;
    }
    // Register-sized frames are recomputed at each frame start, in one-byte samples. Each later
    // source below overrides the earlier ones, and the caps after them can only shrink the size.
    if (sensorFrames_ && offset_ == 0) {
        const auto value = [this](uint16_t reg) -> uint32_t { return sensor_.count(reg) ? sensor_[reg] : 0; };
        uint32_t width = value(frameRegisters_.width);
        uint32_t height = value(frameRegisters_.height);
        if (windowFrames_) {
            const bool halved = windowRegisters_.reduction != 0 && value(windowRegisters_.reduction) == 2;
            const auto side = [&](uint16_t first, uint16_t last, uint16_t increment) -> uint32_t {
                const uint32_t a = value(first), b = value(last);
                const uint32_t step = increment != 0 ? value(increment) + 1 : 2;
                // Each step yields two lines, rounded up. First 0 and last 1279, with the
                // increment register holding 1, give step 2 and a side of 1280; without an
                // increment register the step is 2. Halving gives 640, kept even.
                const uint32_t n = b < a ? 0 : 2 * ((b - a + 1 + step - 1) / step);
                return halved ? n / 2 & ~1u : n;
            };
            width = side(windowRegisters_.xStart, windowRegisters_.xEnd, windowRegisters_.xIncrement);
            height = side(windowRegisters_.yStart, windowRegisters_.yEnd, windowRegisters_.yIncrement);
        }
        if (modeFrames_) {
            // An unlisted mode gives a 0 x 0 frame, which pends.
            const auto size = modes_.sizes.find(static_cast<uint16_t>(value(modes_.reg)));
            width = size != modes_.sizes.end() ? size->second.first : 0;
            height = size != modes_.sizes.end() ? size->second.second : 0;
        }
        if (fpgaFrameSize_) {
            width = fpga_.count(fpgaWidthRegister_) ? fpga_[fpgaWidthRegister_] : 0;
            height = fpga_.count(fpgaHeightRegister_) ? fpga_[fpgaHeightRegister_] : 0;
        }
        if (fpgaOutputWindow_) {
            // The full readout sends the sensor's crop (16 lines and columns less than its
            // registers say); the FPGA cuts its window out of what arrives.
            const auto bound = [&](uint32_t *side, uint16_t reg, bool written) {
                // A window register caps its side only once it has been written.
                if (written)
                    *side = std::min(*side, value(reg));
            };
            const auto crop = [&](uint16_t reg, uint32_t *side) {
                if (!sensor_.count(reg) && !sensor_.count(reg + 1))
                    return;
                // Crop registers are two bytes, low byte first, and at least one of them must be
                // written: 1296 gives 1280.
                const uint32_t lines = value(reg) | value(reg + 1) << 8;
                *side = std::min(*side, lines > 16 ? lines - 16 : 0u);
            };
            // The crop applies only while the mode selector is 0.
            if (value(w::kSonyModeSelector) == 0) {
                crop(kSensorCropWidth, &width);
                crop(kSensorCropHeight, &height);
            }
            bound(&width, kFpgaWindowWidth, sensor_.count(kFpgaWindowWidth) != 0);
            bound(&height, kFpgaWindowHeight, sensor_.count(kFpgaWindowHeight) != 0);
        }
        // The line-width register counts four-byte units with two added: value 318 caps the width
        // at 1280.
        if (fpgaLineWidth_ && fpga_.count(fpgaLineWidthRegister_))
            width = std::min<uint32_t>(width, 4u * (fpga_[fpgaLineWidthRegister_] + 2u));
        const auto resMode = resMode_.find(0);
        // Mode 0's stored value selects a width cap; a value past the table's end leaves the width
        // alone.
        if (resMode != resMode_.end() && resMode->second < resModeWidths_.size())
            width = std::min<uint32_t>(width, resModeWidths_[resMode->second]);
        if (fpgaFrameHeight_ && fpga_.count(fpgaFrameHeightRegister_))
            height = std::min<uint32_t>(height, fpga_[fpgaFrameHeightRegister_]);
        frameBytes_ = width * height;
    }
    // A sensor model or a board model sizes the frame itself, overriding the register sizes above.
    if (sensorModel_ != nullptr && offset_ == 0)
        frameBytes_ = sensorModel_->frameBytes();
    if (ad9928Board_ != nullptr && offset_ == 0) {
        frameBytes_ = ad9928Board_->frameBytes();
        // The board reports its own sample width.
        twoByteFrame_ = ad9928Board_->twoByteSamples();
    }
    if (twoByteRegister_ && offset_ == 0) {
        const std::map<uint16_t, uint16_t> &registers = sampleDepthFromFpga_ ? fpga_ : sensor_;
        const auto it = registers.find(sampleDepthRegister_);
        // With setSampleWidthRequest(), the host's last request decides; otherwise a nonzero depth
        // register does.
        const bool twoBytes = sampleWidthByRequest_ ? requestedWide_ : it != registers.end() && it->second != 0;
        // The width follows the register only at a frame's start; a frame sized by registers
        // was sized in one-byte samples above.
        if (twoBytes != twoByteFrame_ || sensorFrames_) {
            // A size kept from the previous frame may already be doubled, so it is halved first.
            // For example, setFrameBytes(1000) with the register on gives 2000, and turning the
            // register off at the next frame start restores 1000.
            if (!sensorFrames_ && twoByteFrame_)
                frameBytes_ /= 2;
            twoByteFrame_ = twoBytes;
            if (twoBytes)
                frameBytes_ *= 2;
        }
    }
    // The trailer is counted once per frame, and imageBytes_ keeps where the image ends.
    if (offset_ == 0 && frameTrailer_ != 0 && frameBytes_ != 0) {
        imageBytes_ = frameBytes_;
        frameBytes_ += frameTrailer_;
        trailerAdded_ = true;
    }
    // Boards of kind SonyFx2 stream in every state but stopped; other boards stream only in the
    // streaming state.
    const bool streaming =
        kind_ == BoardKind::SonyFx2 ? deviceState_ != w::kStateStopped : deviceState_ == w::kStateStreaming;
    // holdFramesOver() pends any frame whose image, trailer excluded, exceeds its size. This is
    // checked only at a frame's start.
    const bool frameHeld =
        offset_ == 0 && holdFramesOver_ != 0 && (trailerAdded_ ? imageBytes_ : frameBytes_) > holdFramesOver_;
    // Every reason to wait pends the request and wakes waitForHold(); the transport asks again
    // after notifyDataAvailable().
    if (frameBytes_ == 0 || !streaming || answered_ >= holdAt_ || frameHeld || (offset_ == 0 && !fpgaStartsFrame())) {
        waiting_ = true;
        frameHeld_ = frameHeld;
        held_.notify_all();
        return kPending;
    }
    waiting_ = false;
    frameHeld_ = false;
    // On USB 2, a frame must fit its period at kUsb2BytesPerMicroframe bytes per kMicroframeNs. A
    // frame that does not is logged once per distinct frame period.
    if (offset_ == 0 && lineTimed_ && !usb3()) {
        const LineTimingNow timing = timingLocked();
        const uint32_t imageBytes = trailerAdded_ ? imageBytes_ : frameBytes_;
        if (timing.framePeriodNs != 0 &&
            uint64_t{imageBytes} * kMicroframeNs > kUsb2BytesPerMicroframe * timing.framePeriodNs) {
            if (overrunPeriodNs_ != timing.framePeriodNs) {
                violations_.push_back("a frame of " + std::to_string(imageBytes) + " bytes every " +
                                      std::to_string(timing.framePeriodNs / 1000) +
                                      " us (line length " + std::to_string(timing.lineLength) +
                                      ") overruns a USB2 port");
                overrunPeriodNs_ = timing.framePeriodNs;
            }
        }
    }
    // Counted down at the frame's first answered transfer; kFreeRun is never counted down.
    if (offset_ == 0 && triggerCounting_ && framesAllowed_ != kFreeRun)
        framesAllowed_--;
    if (offset_ == 0 && frameGate_ && !gateFrames_.empty())
        gateFrames_.back()++;
    if (ad9928Board_ != nullptr && offset_ == 0)
        ad9928Board_->frameStarted();
    if (sensorModel_ != nullptr && offset_ == 0)
        sensorModel_->frameStarted();
    // Only answered transfers are numbered, so shortTransferAt() and holdAfter() do not count
    // pending calls.
    const uint64_t ordinal = answered_++;
    // Every transfer ends at the frame's end at the latest; with nothing left it is the
    // zero-length transfer that closes a frame of a whole number of transfers.
    uint32_t part = frameBytes_ - offset_;
    // A sensor model can end the part early; a part end at or behind the offset gives a
    // zero-length part.
    if (sensorModel_ != nullptr)
        part = std::min<uint32_t>(part, std::max(sensorModel_->partEnd(offset_), offset_) - offset_);
    // With a board buffer of 1000 bytes and 512-byte packets, a transfer at offset 1500 ends its
    // part at 2000, after 500 bytes.
    const uint32_t packet = usb3() ? kSuperSpeedPacket : kHighSpeedPacket;
    // A board buffer that is not whole packets ends with a short one: each ends a transfer.
    if (boardBuffer_ % packet != 0)
        part = std::min(part, boardBuffer_ - offset_ % boardBuffer_);
    uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(length), part);
    // The endpoint sends whole packets until the part's short (or zero-length) last one: a
    // request that ends inside a part must hold a whole number of packets. Otherwise the packet
    // that does not fit is babble: the transfer fails, and that packet is lost to the host, whose
    // frame then runs out of step as it would on a camera.
    if (n < part && n % packet != 0) {
        // Rounded up to the next whole packet within the part: a 1000-byte request with 512-byte
        // packets moves the frame on by 1024 bytes and returns an overflow. Logged once per
        // distinct request length.
        n = std::min(n / packet * packet + packet, part);
        if (babbleLength_ != length) {
            violations_.push_back("bulk request of " + std::to_string(length) + " bytes inside a part, not whole " +
                                  std::to_string(packet) + "-byte packets: babble");
            babbleLength_ = length;
        }
        offset_ += n;
        if (offset_ >= frameBytes_) {
            frame_++;
            offset_ = 0;
        }
        return -EOVERFLOW;
    }
    // shortTransferAt() halves the transfer with that ordinal. The rest of the frame is then
    // dropped, and the next transfer starts a new frame.
    const bool cut = shortAt_.count(ordinal) && n > 1;
    if (cut)
        n /= 2;
    {
        const ClockHold hold;
        fillTransfer(data, n);
    }
    // A transfer that fills the request exactly at the frame's end does not end the frame: the
    // next call finds a part of 0 and answers the zero-length transfer, which does end it.
    offset_ += n;
    // A short transfer inside the frame ends one of its parts, not the frame.
    if (cut || (n < static_cast<uint32_t>(length) && offset_ >= frameBytes_)) {
        frame_++;
        offset_ = 0;
    }
    return static_cast<int>(n);
}

// Writes byteAt(offset_ + i) to data[i] for i below n, eight bytes a store: frames are tens of
// millions of bytes, and under the sanitizers each store is checked.
template <typename ByteAt>
void SimController::FillWords(uint8_t *data, uint32_t n, ByteAt byteAt) const
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the words are assembled low byte first");
    // offset_ is read once, and each byte is byteAt() of its frame offset, so the result matches
    // filling byte by byte.
    const uint32_t offset = offset_;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word = 0;
        // Byte b goes to bits 8b to 8b + 7, so on this little-endian target memcpy lays the bytes
        // out in order.
        for (unsigned b = 0; b < 8; b++)
            word |= uint64_t{byteAt(offset + i + b)} << (8 * b);
        std::memcpy(data + i, &word, sizeof word);
    }
    for (; i < n; i++)
        data[i] = byteAt(offset + i);
}

void SimController::fillTransfer(uint8_t *data, uint32_t n) const
{
    // The image part of the transfer, then the trailer part; one choice of source per transfer
    // (a large frame is tens of millions of bytes).
    const uint32_t imageEnd = trailerAdded_ ? imageBytes_ : UINT32_MAX;
    // Without a trailer everything is image. image counts the image bytes in this transfer; any
    // bytes after them are trailer.
    const uint32_t image = offset_ >= imageEnd ? 0 : std::min(n, imageEnd - offset_);
    if (testImage_) {
        for (uint32_t i = 0; i < image; i++) {
            const uint32_t at = offset_ + i;
            if (!twoByteFrame_) {
                // A test image is asked for depth 8 at each byte in one-byte frames, and for
                // sampleDepth_ at each sample index in two-byte frames.
                data[i] = static_cast<uint8_t>(testImage_(at, 8));
                continue;
            }
            const uint16_t sample = testImage_(at / 2, sampleDepth_);
            if (sampleWidthByRequest_) {
                const std::pair<uint8_t, uint8_t> packed = PackedSample(sample, at / 2);
                data[i] = at % 2 == 0 ? packed.first : packed.second;
            } else {
                // Plain two-byte samples go low byte first.
                data[i] = static_cast<uint8_t>(at % 2 == 0 ? sample & 0xFF : sample >> 8);
            }
        }
    } else if (twoByteFrame_ && sampleWidthByRequest_) {
        for (uint32_t i = 0; i < image; i++) {
            const uint32_t at = offset_ + i;
            const std::pair<uint8_t, uint8_t> packed = PackedSample(FrameSample(frame_, at / 2, sampleDepth_), at / 2);
            data[i] = at % 2 == 0 ? packed.first : packed.second;
        }
    } else if (twoByteFrame_) {
        // By value: a member read through `this` is checked at each byte under UBSan.
        FillWords(data, image, [frame = frame_, depth = sampleDepth_](uint32_t at) {
            const uint16_t sample = FrameSample(frame, at / 2, depth);
            return static_cast<uint8_t>(at % 2 == 0 ? sample & 0xFF : sample >> 8);
        });
    } else {
        // Only a model whose fillsFrames() is true supplies the bytes; otherwise FrameByte() of
        // the frame number does. The hot pixels below are keyed by frame offset and apply only
        // here, to one-byte frames without a test image.
        if (sensorModel_ != nullptr && sensorModel_->fillsFrames()) {
            for (uint32_t i = 0; i < image; i++)
                data[i] = sensorModel_->frameByte(offset_ + i);
        } else {
            FillWords(data, image, [frame = frame_](uint32_t at) { return FrameByte(frame, at); });
        }
        // Hot pixels replace the frame's bytes where they lie.
        for (auto hot = hotPixels_.lower_bound(offset_); hot != hotPixels_.end() && hot->first < offset_ + image;
             ++hot)
            data[hot->first - offset_] = hot->second;
    }
    // Trailer bytes are kTrailerByte XOR their position in the trailer, truncated to a byte, so
    // each differs from the one before.
    for (uint32_t i = image; i < n; i++)
        data[i] = static_cast<uint8_t>(kTrailerByte ^ (offset_ + i - imageBytes_));
}

// Called under mutex_ at a frame's start, and every gate must pass. With an FPGA frame rule it may
// also replace frameBytes_.
bool SimController::fpgaStartsFrame()
{
    if (frameGate_ && !gateOpen_)
        return false;
    if (streamControlBit_ != 0) {
        const auto control = sensor_.find(streamControlRegister_);
        // A control register that was never written does not stop the stream.
        if (control != sensor_.end() && (control->second & streamControlBit_) == 0)
            return false;
    }
    if (triggerCounting_ && framesAllowed_ == 0)
        return false;
    if (spiFpgaBoard_) {
        const auto running = sensor_.find(kSpiFpgaRun);
        // With trigger counting any nonzero run value lets frames out; otherwise the value must be
        // exactly 1.
        return running != sensor_.end() && (triggerCounting_ ? running->second != 0 : running->second == 1);
    }
    if (fpgaFrame_ == nullptr)
        return true;
    const std::optional<FpgaFrameGeometry> fpgaFrame = fpgaFrame_->geometry();
    // With no geometry from the FPGA frame rule, no frame starts.
    if (!fpgaFrame)
        return false;
    const uint32_t fpgaFrameBytes = fpgaFrame->bytes();
    if (sensorModel_ == nullptr) {
        // Without a sensor model, the FPGA's geometry sizes the frame, replacing the size bulkIn()
        // computed earlier.
        frameBytes_ = fpgaFrameBytes;
        return frameBytes_ != 0;
    }
    // A board whose sensor makes the frames: the FPGA's frame must be the one the sensor reads
    // out, or the board sends nothing.
    if (fpgaFrameBytes != frameBytes_) {
        // Logged once per distinct FPGA size, but every mismatched start pends.
        if (fpgaWindowMismatch_ != fpgaFrameBytes)
            violations_.push_back("FPGA window of " + std::to_string(fpgaFrameBytes) + " bytes for a frame of " +
                                  std::to_string(frameBytes_));
        fpgaWindowMismatch_ = fpgaFrameBytes;
        return false;
    }
    return frameBytes_ != 0;
}

std::shared_ptr<const CcdFpgaFrame> SimController::setFpgaFramed(FpgaFrameRule rule)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fpgaFrame_ = std::make_shared<CcdFpgaFrame>(rule);
    // Returned as const, so tests can read the rule's latched registers without driving it.
    return fpgaFrame_;
}

std::map<uint16_t, uint16_t> SimController::fpgaLatched() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fpgaFrame_ != nullptr ? fpgaFrame_->latched() : std::map<uint16_t, uint16_t>{};
}

void SimController::setTriggerCounting()
{
    std::lock_guard<std::mutex> lock(mutex_);
    triggerCounting_ = true;
    // No frame leaves until the count register is written.
    framesAllowed_ = 0;
}

uint16_t SimController::framesAllowed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return framesAllowed_;
}

void SimController::bulkSubmitted(uint8_t endpoint, int length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (endpoint != imageEndpoint_)
        return;
    bulkSubmissions_++;
    // bulkIn() also answers such requests with EOVERFLOW; logging here catches them when they are
    // submitted.
    largestBulk_ = std::max(largestBulk_, length);
    if (transferBuffer_ != 0 && static_cast<uint32_t>(length) > transferBuffer_)
        violations_.push_back("bulk request of " + std::to_string(length) + " bytes on a model whose buffers hold " +
                              std::to_string(transferBuffer_));
}

std::vector<std::string> SimController::violations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return violations_;
}

std::vector<std::string> SimController::takeViolations()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns the violations and leaves the list empty, so each one is reported once.
    return std::exchange(violations_, {});
}

void SimController::setBoardBuffer(uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    boardBuffer_ = bytes;
}

void SimController::setTransferBuffer(uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    transferBuffer_ = bytes;
}

int SimController::clearHalt(uint8_t endpoint)
{
    std::lock_guard<std::mutex> lock(mutex_);
    clearedHalts_.push_back(endpoint);
    // Every clear is logged, but only the image endpoint has a halt to clear.
    if (endpoint == imageEndpoint_)
        halted_ = false;
    return 0;
}

std::vector<RequestRecord> SimController::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void SimController::clearRequests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

bool SimController::selfChecked() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return selfChecked_;
}

uint16_t SimController::selfCheckValue() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return randomValue_;
}

std::vector<uint8_t> SimController::deviceStates() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return deviceStates_;
}

std::map<uint16_t, uint16_t> SimController::sensorRegisters() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sensor_;
}

std::map<uint16_t, uint16_t> SimController::fpgaRegisters() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fpga_;
}

std::map<uint16_t, uint32_t> SimController::ad9928Registers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ad9928_;
}

std::map<uint16_t, uint16_t> SimController::spiRegisters() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return spi_;
}

std::map<uint16_t, uint16_t> SimController::resModeRegisters() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return resMode_;
}

std::vector<uint8_t> SimController::eeprom() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return eeprom_;
}

LedState SimController::ledState() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return led_;
}

std::vector<uint8_t> SimController::clearedHalts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return clearedHalts_;
}

uint64_t SimController::bulkSubmissions() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bulkSubmissions_;
}

int SimController::largestBulkRequest() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return largestBulk_;
}

void SimController::setFwVersion(const std::string &bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fwVersion_ = bytes;
}

void SimController::setHwVersion(const std::string &bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    hwVersion_ = bytes;
}

void SimController::setStatusByte(uint8_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    statusByte_ = value;
}

void SimController::setDeviceFlag(uint8_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    deviceFlag_ = value;
}

void SimController::setSensorRegister(uint16_t reg, uint16_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sensor_[reg] = value;
}

void SimController::setAd9928Board(std::shared_ptr<Ad9928Board> board)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ad9928Board_ = std::move(board);
    // Frames from this board carry 14-bit samples.
    sampleDepth_ = 14;
}

void SimController::pulseExternalTrigger()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Both models may be set, and each gets the pulse.
        if (ad9928Board_ != nullptr)
            ad9928Board_->pulse();
        if (sensorModel_ != nullptr)
            sensorModel_->pulse();
    }
    // Outside our lock: the transport calls bulkIn() from here.
    notifyDataAvailable();
}

int SimController::boardTemperature()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ad9928Board_ != nullptr ? ad9928Board_->temperature() : 0;
}

void SimController::setFpga32(uint16_t reg, uint32_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fpga32_[reg] = value;
}

void SimController::setEeprom(uint32_t address, const std::vector<uint8_t> &bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Bytes past the EEPROM's end are dropped.
    for (size_t i = 0; i < bytes.size() && address + i < eeprom_.size(); i++)
        eeprom_[address + i] = bytes[i];
}

void SimController::setDataBlock(std::vector<uint8_t> block)
{
    std::lock_guard<std::mutex> lock(mutex_);
    dataBlock_ = std::move(block);
    // Restarts the piece count that shortBlockPiece() numbers against.
    blockRequests_ = 0;
}

void SimController::setFpgaMasked(bool masked)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fpgaMasked_ = masked;
}

void SimController::setSensorRegisterLimit(uint32_t limit)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sensorRegisterLimit_ = limit;
}

void SimController::setAd9928Registers(std::set<uint16_t> registers)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ad9928Registers_ = std::move(registers);
}

void SimController::setSelfCheckPassesOnAttempt(int attempt)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Attempts restart, so the count applies from the next self-check.
    selfCheckPassesOn_ = attempt;
    selfCheckAttempts_ = 0;
}

void SimController::setSelfCheckSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(mutex_);
    selfCheckSilent_ = silent;
}

void SimController::failRequest(uint8_t request, int error, int times)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Arm(failures_, request, error, times);
}

void SimController::refuseClaim(int error, int times)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Overwrites any earlier count and error.
    claimRefusals_ = times;
    claimError_ = error;
}

void SimController::replyByte(uint8_t request, uint8_t byte, int times)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Arm(replyBytes_, request, byte, times);
}

void SimController::shortReply(uint8_t request, int length, int times)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Arm(shortReplies_, request, length, times);
}

void SimController::shortBlockPiece(int piece, int missing)
{
    std::lock_guard<std::mutex> lock(mutex_);
    shortPiece_ = piece;
    shortPieceMissing_ = missing;
}

void SimController::setFrameBytes(uint32_t frameBytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    frameBytes_ = frameBytes;
    // The next transfer starts a frame, without advancing frame_.
    offset_ = 0;
}

void SimController::setSensor(std::shared_ptr<SimSensor> sensor)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sensorModel_ = std::move(sensor);
}

void SimController::setTimingGenerator(std::shared_ptr<CcdTimingGenerator> generator)
{
    std::lock_guard<std::mutex> lock(mutex_);
    timingGenerator_ = std::move(generator);
}

void SimController::setSensorFrames(const SensorFrameRegisters &registers)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sensorFrames_ = true;
    frameRegisters_ = registers;
    // The new source applies from the next transfer, which starts a frame; frame_ is not advanced.
    offset_ = 0;
}

void SimController::setSensorFrames(const SensorWindowRegisters &registers)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sensorFrames_ = true;
    windowFrames_ = true;
    windowRegisters_ = registers;
    offset_ = 0;
}

void SimController::setSensorFrames(const SensorModeFrames &modes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sensorFrames_ = true;
    modeFrames_ = true;
    modes_ = modes;
    offset_ = 0;
}

void SimController::setSensorRequests(uint8_t read, uint8_t write)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sensorRead_ = read;
    sensorWrite_ = write;
}

void SimController::setFpgaExtraRegister(uint16_t reg)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fpgaExtraRegisters_.insert(reg);
}

void SimController::setSampleDepthFpgaRegister(uint16_t reg, uint8_t depth)
{
    std::lock_guard<std::mutex> lock(mutex_);
    twoByteRegister_ = true;
    // The depth register is then read from fpga_ instead of sensor_.
    sampleDepthFromFpga_ = true;
    sampleDepthRegister_ = reg;
    sampleDepth_ = depth;
}

void SimController::setTriggerCountRegister(uint16_t reg)
{
    std::lock_guard<std::mutex> lock(mutex_);
    triggerCountRegister_ = reg;
}

void SimController::setFpgaFrameSize(uint16_t widthReg, uint16_t heightReg)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Turns on register sizing, so bulkIn() recomputes the size at each frame start. This pair
    // overrides the earlier sources, and the caps after it still apply.
    sensorFrames_ = true;
    fpgaFrameSize_ = true;
    fpgaWidthRegister_ = widthReg;
    fpgaHeightRegister_ = heightReg;
}

void SimController::setFpgaFrameHeight(uint16_t reg)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fpgaFrameHeight_ = true;
    fpgaFrameHeightRegister_ = reg;
}

void SimController::setResModeLineWidths(std::vector<uint32_t> widths)
{
    std::lock_guard<std::mutex> lock(mutex_);
    resModeWidths_ = std::move(widths);
}

void SimController::setFpgaLineWidth(uint16_t reg)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fpgaLineWidth_ = true;
    fpgaLineWidthRegister_ = reg;
}

std::vector<std::pair<uint16_t, uint16_t>> SimController::sensorWrites() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sensorWrites_;
}

void SimController::clearSensorWrites()
{
    std::lock_guard<std::mutex> lock(mutex_);
    sensorWrites_.clear();
}

void SimController::setHotPixel(uint32_t offset, uint8_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Keyed by byte offset within the frame; setting the same offset again replaces the value.
    hotPixels_[offset] = value;
}

void SimController::setTestImage(TestImage sample)
{
    std::lock_guard<std::mutex> lock(mutex_);
    testImage_ = std::move(sample);
}

void SimController::holdAfter(uint64_t transfers)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Relative to the transfers answered so far: with 10 answered, holdAfter(3) lets transfers 10,
    // 11 and 12 through and then pends.
    holdAt_ = answered_ + transfers;
}

void SimController::resume()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Lifts only the transfer hold; a frame-size hold from holdFramesOver() stays.
        holdAt_ = UINT64_MAX;
        waiting_ = false;
    }
    // Outside our lock: the transport calls bulkIn() from here.
    notifyDataAvailable();
}

bool SimController::waitUntilHeld(unsigned timeoutMs)
{
    return waitForHold(timeoutMs, [this] { return waiting_; });
}

template <class Held>
bool SimController::waitForHold(unsigned timeoutMs, Held held)
{
    // Measured on the library's clock, as every other time of the camera.
    const uint64_t end = ClockNowMs() + timeoutMs;
    std::unique_lock<std::mutex> lock(mutex_);
    // bulkIn() notifies held_ each time it pends, which ends the wait early.
    while (!held()) {
        const uint64_t now = ClockNowMs();
        if (now >= end)
            return false;
        // The deadline is on the library clock. Each wait lasts at most 50 library milliseconds,
        // turned into real time by RealTimeoutMs(), so the loop keeps rechecking both the
        // condition and the clock.
        const uint32_t slice = static_cast<uint32_t>(std::min<uint64_t>(end - now, 50));
        held_.wait_for(lock, std::chrono::milliseconds(RealTimeoutMs(slice)));
    }
    return true;
}

void SimController::holdFramesOver(uint32_t bytes)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        holdFramesOver_ = bytes;
        // 0 lifts the hold and wakes the transport; a nonzero size applies from the next frame
        // start.
        if (bytes == 0) {
            frameHeld_ = false;
            waiting_ = false;
        }
    }
    // Outside our lock: the transport calls bulkIn() from here.
    if (bytes == 0)
        notifyDataAvailable();
}

bool SimController::waitUntilFrameHeld(unsigned timeoutMs)
{
    return waitForHold(timeoutMs, [this] { return waiting_ && frameHeld_; });
}

uint32_t SimController::frameImageBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Excludes the trailer once one has been added.
    return trailerAdded_ ? imageBytes_ : frameBytes_;
}

void SimController::shortTransferAt(uint64_t ordinal)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Matches the ordinal bulkIn() gives an answered transfer, counted from 0.
    shortAt_.insert(ordinal);
}

void SimController::stall()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Every image request fails with EPIPE until clearHalt() is called on the image endpoint.
    halted_ = true;
}

uint64_t SimController::transfersAnswered() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return answered_;
}

uint32_t SimController::frameNumber() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frame_;
}

} // namespace kestrio::sim
