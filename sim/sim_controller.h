// A firmware model of the cameras' FX2/FX3 controller: it answers the vendor requests the way
// the library expects, records each one, streams frames on its bulk IN endpoint and can be told
// to misbehave in the ways real cameras do.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "camera/device_data_builder.h"
#include "ad9928_board.h"
#include "ccd_fpga_frame.h"
#include "ccd_timing_generator.h"
#include "sim_camera.h"
#include "usb/device_ids.h"

namespace kestrio::sim {

// Request codes collide across boards; the firmware knows which board it runs on.
enum class BoardKind {
    Cmos,      // 0x0B sensor write, 0x0D FPGA write, both masked
    CmosSony,  // 0x0B SPI writes (Sony and Panasonic forms), masked
    Ccd,       // 0x0D FPGA write without mask
    CcdAd9928, // 0x0D / 0x0E: high and low half of an AD9928 register, masked
    // Sony-sensor FX2 boards: 0x0B carries sensor register writes (0x10rr), the readout mode
    // (0x2000) and the bit depth (0x0200), masked; every accepted command is kept in
    // sensorWrites() as (selector | register, value) and in sensorRegisters() under the same key.
    // Frames flow while the board is out of its stopped state; the sensor's start write
    // (register 0x00 := 0x44) begins a fresh frame.
    SonyFx2,
};

// One vendor request as the controller saw it.
struct RequestRecord {
    uint32_t timeMs;  // milliseconds since the controller was made
    bool in;
    uint8_t request;
    uint16_t value, index, length;
    uint16_t plainValue, plainIndex;  // unmasked; equal to value and index for plain requests
    std::vector<uint8_t> data;        // OUT: sent; IN: answered
    int result;                       // bytes or negative errno
};

struct LedState {
    uint8_t index, state;
    uint16_t period;
};

// What a data block of the camera holds; the knobs make the malformed variants.
struct DataBlockContents {
    using Pixel = DeadPixel;
    std::vector<std::vector<Pixel>> tables;
    char blockTag = '2';
    char payloadTag = '2';
    int announcedTables = -1;           // table count written to the payload; -1: the real count
    int extraEntriesInLastRun = 0;      // the last run of table 0 describes this many more entries
    int64_t announcedPayloadBytes = -1; // P; -1: the real payload size
    bool corruptStream = false;         // flip a byte inside the bzip2 stream
    std::string trailer = kSampleSerialTrailer; // 31 characters, NUL added
    bool withTrailer = true;
};

// The block as the camera stores it: L, tag, P, the bzip2 stream, then the 32-byte trailer.
std::vector<uint8_t> BuildDataBlock(const DataBlockContents &contents);

// A sensor whose frame follows its registers: every frame is width x height one-byte samples
// as its two output-size registers say, taken at the start of each frame.
struct SensorFrameRegisters {
    uint16_t width, height;
};

// A sensor whose frame follows its read-out window instead: first and last column and row
// (inclusive) and the odd increments that skip pairs of columns and rows (1 reads every pair,
// 3 every second pair): each side has 2 x ceil(span / (increment + 1)) samples. Register 0
// stands for a sensor without that register: no increments (every sample), no reduction. A
// reduction register holding 2 halves both sides inside the sensor, to whole Bayer pairs.
struct SensorWindowRegisters {
    uint16_t xStart, xEnd, yStart, yEnd, xIncrement, yIncrement;
    uint16_t reduction = 0;
};

// A sensor whose frame size is chosen by the value of one mode register; other values give no
// frame.
struct SensorModeFrames {
    uint16_t reg;
    std::map<uint16_t, std::pair<uint32_t, uint32_t>> sizes;  // value -> width, height
};

// A sensor whose line and frame timing follow its registers (the Sony sensors on the I2C
// relay): a line length of two bytes (low, high), a frame length and a shutter offset of three
// each (low, middle, bit 16), the last two in lines. A line of length L lasts
// L x lineNsNumerator / lineNsDenominator ns; the exposure is (frame length - shutter offset -
// exposureLinesBelow) lines plus exposureExtraNs.
struct SensorLineTiming {
    uint16_t lineLength, frameLength, shutter;
    uint32_t lineNsNumerator, lineNsDenominator;
    uint32_t exposureLinesBelow;
    uint32_t exposureExtraNs;
};

// What the sensor's registers make of its timing now.
struct LineTimingNow {
    uint32_t lineLength, frameLength, exposureLines;
    uint64_t lineNs, framePeriodNs, exposureNs;
};

// A sensor that answers its registers itself and makes its own frames (a sensor with an
// on-chip processor, say). The controller calls it under its lock, in the order of the requests.
class SimSensor {
public:
    virtual ~SimSensor() = default;
    // One unmasked register write.
    virtual void write(uint16_t reg, uint16_t value) = 0;
    // One register read; false stalls the request.
    virtual bool read(uint16_t reg, uint16_t *value) = 0;
    // Bytes of the frame that starts now; 0 while the sensor delivers none. Asked again until
    // the frame's first transfer is sent (frameStarted): a held frame is not lost.
    virtual uint32_t frameBytes() = 0;
    // The frame frameBytes sized has begun to go out.
    virtual void frameStarted() {}
    // Byte `offset` of the current frame.
    virtual uint8_t frameByte(uint32_t offset) const = 0;
    // False for a sensor that only sizes its frames: the controller fills them as it fills
    // frames of a fixed size (FrameByte of its own frame count).
    virtual bool fillsFrames() const { return true; }
    // A pulse on the board's external trigger input (SimController::pulseExternalTrigger).
    virtual void pulse() {}
    // Where the transfer that carries byte `offset` must end at the latest: a board whose frame
    // comes in parts (fields) ends each part with a short transfer. The frame's end by default.
    virtual uint32_t partEnd(uint32_t offset) const
    {
        (void)offset;
        return UINT32_MAX;
    }
};

class SimController : public SimCamera {
public:
    SimController(uint16_t vendorId, uint16_t productId, BoardKind kind = BoardKind::Cmos, bool usb3 = true,
                  uint8_t imageEndpoint = kEndpointIn1);

    int controlTransfer(const SetupPacket &setup, uint8_t *data) override;
    int bulkIn(uint8_t endpoint, uint8_t *data, int length) override;
    void bulkSubmitted(uint8_t endpoint, int length) override;
    int clearHalt(uint8_t endpoint) override;
    int interfaceClaimed(unsigned interface) override;

    // --- What the host did ---
    std::vector<RequestRecord> requests() const;
    void clearRequests();
    bool selfChecked() const;
    uint16_t selfCheckValue() const;
    std::vector<uint8_t> deviceStates() const;
    std::map<uint16_t, uint16_t> sensorRegisters() const;
    std::map<uint16_t, uint16_t> fpgaRegisters() const;
    std::map<uint16_t, uint32_t> ad9928Registers() const;
    std::map<uint16_t, uint16_t> spiRegisters() const;
    std::map<uint16_t, uint16_t> resModeRegisters() const;
    std::vector<uint8_t> eeprom() const;
    LedState ledState() const;
    std::vector<uint8_t> clearedHalts() const;
    uint64_t bulkSubmissions() const;
    int largestBulkRequest() const;
    // What the host did that the camera's firmware does not allow (a transfer longer than the
    // model's buffers, a write with the wrong mask, streaming after the wrong open sequence),
    // one line each; the tests' fixtures expect none. take empties the list.
    std::vector<std::string> violations() const;
    std::vector<std::string> takeViolations();

    // --- The board ---
    // The open sequence the model's board needs before it streams. After another one the start
    // request is stalled and counts as a violation: a missing idle cycle (or one the board does
    // not take), or the self-check sooner than 50 ms after the open where the board needs that
    // pause. Unset (the default): any sequence.
    void setOpenSequence(OpenSequence sequence);
    // The length of the model's transfer buffers: a longer bulk request is answered with an
    // overflow and counts as a violation. 0 (the default) takes any length.
    void setTransferBuffer(uint32_t bytes);

    // --- Replies ---
    void setFwVersion(const std::string &bytes);
    void setHwVersion(const std::string &bytes);
    void setStatusByte(uint8_t value);
    void setDeviceFlag(uint8_t value);
    void setSensorRegister(uint16_t reg, uint16_t value);
    void setFpga32(uint16_t reg, uint32_t value);
    void setEeprom(uint32_t address, const std::vector<uint8_t> &bytes);
    void setDataBlock(std::vector<uint8_t> block);
    // Whether 0x0D FPGA writes arrive masked (the default on CMOS boards, not on CCD boards).
    void setFpgaMasked(bool masked);
    // The sensor's registers lie below this address (16-bit-register sensors: below 0x4000,
    // the default; 8-bit-register sensors: below 0x100). A sensor write that unmasks to another
    // address used the wrong mask, or none: it is refused and counts as a violation, as are FPGA
    // writes above register 0xFF and SPI writes outside their two pages.
    void setSensorRegisterLimit(uint32_t limit);
    // The AD9928 registers the board has; a write to another is refused as above. Empty (the
    // default): every address, so a wrong mask cannot be told there.
    void setAd9928Registers(std::set<uint16_t> registers);

    // --- Faults ---
    // The self-check answers "not ready" before the n-th attempt (1: the first passes).
    void setSelfCheckPassesOnAttempt(int attempt);
    // Every self-check fails as a transfer error.
    void setSelfCheckSilent(bool silent);
    // The next `times` requests with this code fail with the negative errno.
    void failRequest(uint8_t request, int error, int times = 1);
    // The next `times` claims of the interface fail with the negative errno (-ENODEV: the camera
    // left the bus as it was opened).
    void refuseClaim(int error, int times = 1);
    // The next `times` acknowledged requests with this code answer `byte` instead of 8.
    void replyByte(uint8_t request, uint8_t byte, int times = 1);
    // The next `times` IN requests with this code answer only `length` bytes.
    void shortReply(uint8_t request, int length, int times = 1);
    // The data-block request with this ordinal (0 = the length read) answers `missing` bytes fewer.
    void shortBlockPiece(int piece, int missing);

    // --- The image stream ---
    // The image endpoint sends packets of its maximum size (512 bytes at high speed, 1024 at
    // SuperSpeed), a frame's part (a field ending with a short transfer, or the frame) ending
    // with a short or a zero-length packet. A request that would end inside a part and is not a
    // whole number of packets fails as babble, losing the packet that did not fit, and counts as
    // a violation.
    // A board that sends its frames in buffers of `bytes` from each frame's start: a buffer that
    // is not a whole number of packets ends with a short one, so each of them ends a transfer
    // (whole packets run on). 0 (the default): the frame's parts alone end transfers.
    void setBoardBuffer(uint32_t bytes);
    // Frames of frameBytes bytes on the wire; they flow while the device state is streaming.
    void setFrameBytes(uint32_t frameBytes);
    // Frames sized by the sensor's registers instead (see SensorFrameRegisters).
    void setSensorFrames(const SensorFrameRegisters &registers);
    void setSensorFrames(const SensorWindowRegisters &registers);
    void setSensorFrames(const SensorModeFrames &modes);
    // A sensor that answers its registers and sizes and fills its frames itself.
    void setSensor(std::shared_ptr<SimSensor> sensor);
    // An AD9928 board behind the 32-bit registers: it takes every write, answers the reads it
    // knows, sizes the frames (one or two bytes a sample of 14 bits, 4 bytes after them) and
    // lets them go as its frame counter or trigger input says.
    void setAd9928Board(std::shared_ptr<Ad9928Board> board);
    // A pulse on the board's external trigger input.
    void pulseExternalTrigger();
    // The board's sensor temperature, tenths of a degree.
    int boardTemperature();
    // A CCD timing generator behind request 0x08 (refused without one, and before a self-check).
    void setTimingGenerator(std::shared_ptr<CcdTimingGenerator> generator);
    // A sensor whose frames carry two-byte samples of `depth` significant bits (little-endian)
    // while its register `reg` is non-zero, one byte otherwise; the width is chosen at the
    // start of each frame.
    void setSampleDepthRegister(uint16_t reg, uint8_t depth);
    // A board told its sample width by request 0x22 (OUT, wIndex 1: two-byte 12-bit samples,
    // 0: one byte; taken at the start of each frame). Its two-byte samples are packed the
    // board's way: bits 11..4 first, then bits 3..0 in the upper half of the second byte, whose
    // lower half carries noise (never 0).
    void setSampleWidthRequest();
    static constexpr uint8_t kSampleWidthRequest = 0x22;
    // The packed form of a 12-bit sample at `pixel` (first byte, second byte).
    static std::pair<uint8_t, uint8_t> PackedSample(uint16_t sample, uint32_t pixel);
    // Sample-width requests the board took.
    uint32_t sampleWidthRequests() const;
    // The later board: the wValue of request 0x22 is a frame gate (1 open, 0 held); a frame
    // starts only while it is open (one already started when it closes is sent whole), and
    // request 0x2A drops the part of a frame not yet read. It powers up held.
    void setFrameGate();
    bool frameGateOpen() const;
    // A sensor that starts no frame while `reg`, once written, has `streamBit` clear (stopped or
    // in reset).
    void setStreamControl(uint16_t reg, uint16_t streamBit);
    // The frames that started through each opening of the gate (a held gate opened again), in
    // order: a trigger's opening must pass exactly one.
    std::vector<uint32_t> framesThroughGate() const;
    // A sensor timed by its registers. On a USB2 port the board cannot send more than the bus
    // carries (13 packets of 512 bytes a 125 us microframe): a frame that starts while the
    // sensor reads frames of its size out faster than that counts as a violation (the lines a
    // USB3 port takes are too short for a USB2 one).
    void setLineTiming(const SensorLineTiming &timing);
    LineTimingNow lineTiming() const;
    static constexpr uint64_t kUsb2BytesPerMicroframe = 13 * 512, kMicroframeNs = 125000;
    // A board with the I2C relay of requests 0x26 (masked write) and 0x27 (plain read, the value
    // byte and the acknowledgement); the sensor's identification registers show the pair given.
    void setI2cRelay(uint8_t idLow, uint8_t idHigh);
    // Another sensor on the relay: its identification register shows `id` (whatever is written
    // to it), and a 0 written to `readoutStart` begins its readout.
    void setI2cSensor(uint16_t idRegister, uint8_t id, uint16_t readoutStart);
    // The 16 MP Sony board: request 0x0B carries the FPGA's register writes and the sensor's SPI
    // writes (two requests, low page then high page, the same value), all masked as sensor
    // writes and told apart by the unmasked wIndex. Both land in sensorWrites(): SPI
    // registers are below 0x100, FPGA registers from 0x200 up. Frames flow only while FPGA
    // register kSpiFpgaRun is 1, and its change to 1 starts a frame. Request 0x0A (wValue the
    // sensor-write mask, wIndex its complement) answers `boardId`, first byte high.
    void setSpiFpgaBoard(uint16_t boardId);
    static constexpr uint16_t kSpiFpgaRun = 0x0A00;
    static constexpr uint16_t kFpgaSensorRelay = 0x1000;
    // The same board without the SPI relay: every 0x0B request is an FPGA write, and FPGA
    // registers 0x1000 + p relay (register << 8 | byte) to page p of the sensor; they land in
    // sensorWrites() as the FPGA register and its value.
    void setFpgaRelayBoard(uint16_t boardId);
    // A relay board whose FPGA also switches a fan (register kFpgaFan, 0 off).
    void setFpgaFan();
    static constexpr uint16_t kFpgaFan = 0x0C00;
    // A relay board whose FPGA cuts an output window out of the sensor's readout: registers
    // kFpgaWindowWidth and kFpgaWindowHeight size the frames (kFpgaWindowX and kFpgaWindowY
    // place it). In the full readout (readout register 0) the sensor's own crop bounds it as
    // well: its width and height, each 16 more than the lines it sends, in the two-byte sensor
    // registers kSensorCropWidth and kSensorCropHeight. The readout's whole size until written.
    void setFpgaOutputWindow();
    // The 16 MP board's request carrying the sensor's SPI writes in the Sony form instead: one
    // request, wIndex the low page with the register's page, wValue the register's low byte then
    // the value byte; they land in sensorWrites() as (page << 8 | register, value). A request
    // that does not unmask onto the low page must be a write to one of the FPGA's
    // registers 0x0200, kSpiFpgaRun, 0x2000, 0x4000, 0x5000 and 0x8000 (no sensor relay), else
    // it is a violation. A write of kSonySpiStartValue to kSonySpiStart begins a frame.
    void setSonySpiForm();
    static constexpr uint16_t kSonySpiStart = 0x001, kSonySpiStartValue = 0x11;
    static constexpr uint16_t kFpgaWindowWidth = 0xA200, kFpgaWindowHeight = 0xA400;
    static constexpr uint16_t kFpgaWindowX = 0xA600, kFpgaWindowY = 0xA800;
    static constexpr uint16_t kSensorCropWidth = 0x319E, kSensorCropHeight = 0x31A2;
    // Bytes sent after each frame's image (a status trailer), not counted in the image.
    void setFrameTrailer(uint32_t bytes);
    static constexpr uint8_t kTrailerByte = 0xA5;
    // The I2C sensor's register whose 0 starts its readout.
    static constexpr uint16_t kI2cReadoutStart = 0x3002;
    // Sample `pixel` of frame `frame` at `depth` bits: FrameByte in the top byte, the pixel's low
    // bits below it.
    static uint16_t FrameSample(uint32_t frame, uint32_t pixel, uint8_t depth)
    {
        const unsigned low = depth > 8 ? depth - 8u : 0u;
        return static_cast<uint16_t>(FrameByte(frame, pixel) << low | (pixel & ((1u << low) - 1)));
    }
    // A board whose sensor requests have other codes; the usual ones are then refused.
    void setSensorRequests(uint8_t read, uint8_t write);
    // A board whose FPGA trims the sensor's lines: 4 x (FPGA register reg + 2) bytes of each
    // line reach the host (the sensor's whole line until the register is written).
    void setFpgaLineWidth(uint16_t reg);
    bool fpgaSetsLineWidth() const { return fpgaLineWidth_; }
    // A CCD board whose FPGA frames the read-out (CcdFpgaFrame, sized by the board's rule): frames
    // flow only while it runs with a window latched. Without a sensor its frames are the FPGA's;
    // a sensor's frames (which may read the returned FPGA's geometry) must be the FPGA's size, or
    // the board sends nothing. fpgaLatched() holds the values in force.
    std::shared_ptr<const CcdFpgaFrame> setFpgaFramed(FpgaFrameRule rule);
    std::map<uint16_t, uint16_t> fpgaLatched() const;
    // A board whose FPGA counts the frames it may start (register 10): 0 holds them back, n lets
    // n more start, 0xFFFF runs freely. The count restarts only when the register changes (a
    // write of the value it holds does nothing). It powers up holding (0). A frame already
    // started finishes. The FPGA relay board (setFpgaRelayBoard) counts in its register
    // 0x0A00, restarting at every write.
    void setTriggerCounting();
    // Frames the trigger count still lets start (0xFFFF: free run).
    uint16_t framesAllowed() const;
    // The trigger count in this FPGA register instead of register 10 (see setTriggerCounting).
    void setTriggerCountRegister(uint16_t reg);
    // A board whose FPGA sends frames of the width and height in its registers widthReg and
    // heightReg (in pixels; none until both are written).
    void setFpgaFrameSize(uint16_t widthReg, uint16_t heightReg);
    // A board whose FPGA has this register beyond the usual ones (below 0x100).
    void setFpgaExtraRegister(uint16_t reg);
    // Two-byte samples of `depth` bits while FPGA register `reg` is non-zero (as
    // setSampleDepthRegister does for a sensor register).
    void setSampleDepthFpgaRegister(uint16_t reg, uint8_t depth);
    // A board whose FPGA also cuts the frame to the height in its register reg (the sensor's
    // whole height until the register is written).
    void setFpgaFrameHeight(uint16_t reg);
    // A board that trims the sensor's lines to widths[r], r the resolution index last given by
    // request 0x2F (wIndex 0); the sensor's whole line until then, or for an unknown index.
    void setResModeLineWidths(std::vector<uint32_t> widths);
    // Unmasked sensor writes in the order they arrived: (register, value).
    std::vector<std::pair<uint16_t, uint16_t>> sensorWrites() const;
    void clearSensorWrites();
    // Byte `offset` of frame `frame` when no hot pixel sits there.
    static uint8_t FrameByte(uint32_t frame, uint32_t offset)
    {
        const uint32_t x = offset * 2654435761u ^ (frame + 1) * 0x9E3779B9u;
        return static_cast<uint8_t>((x >> 24) ^ offset ^ (offset >> 8));
    }
    void setHotPixel(uint32_t offset, uint8_t value);
    // A test image in place of the frames' own bytes: sample(pixel, depth) is the sample of
    // pixel `pixel` (in the order the frame sends them) with `depth` significant bits, 8 on
    // frames of one byte a sample; two-byte samples are laid out as the board lays out its own.
    // No hot pixels are added to it. An empty function gives the frames back their own bytes.
    using TestImage = std::function<uint16_t(uint32_t pixel, uint8_t depth)>;
    void setTestImage(TestImage sample);
    // The stream holds after `transfers` more answered transfers until resume().
    void holdAfter(uint64_t transfers);
    void resume();
    // Waits until the stream holds with a request waiting; false after timeoutMs of library time.
    bool waitUntilHeld(unsigned timeoutMs);
    // The stream holds at the start of every frame of more than `bytes` image bytes (a
    // full-resolution still's, while a smaller preview streams) until holdFramesOver(0); smaller
    // frames go on.
    void holdFramesOver(uint32_t bytes);
    // Waits until such a frame is held with a request waiting; false after timeoutMs of library
    // time.
    bool waitUntilFrameHeld(unsigned timeoutMs);
    // The image bytes of the frame in progress, or of the next one to start.
    uint32_t frameImageBytes() const;
    // The answered transfer with this ordinal (0 = the first ever) comes back with half its
    // bytes and the rest of its frame is lost, as when the controller drops data.
    void shortTransferAt(uint64_t ordinal);
    // From the next transfer on the endpoint stalls until the host clears its halt.
    void stall();
    uint64_t transfersAnswered() const;
    uint32_t frameNumber() const;

private:
    // Waits, under the lock, until held() or timeoutMs of library time have passed.
    template <class Held>
    bool waitForHold(unsigned timeoutMs, Held held);
    // Writes the next n bytes of the frame at offset_ (image, hot pixels, trailer) to data.
    void fillTransfer(uint8_t *data, uint32_t n) const;
    template <typename ByteAt>
    void FillWords(uint8_t *data, uint32_t n, ByteAt byteAt) const;
    int answer(const SetupPacket &setup, uint8_t *data, RequestRecord &record);
    int answerAck(const SetupPacket &setup, uint8_t *data, RequestRecord &record);
    // One 0x0B command of a Sony FX2 board, unmasked; false for a selector it does not know.
    bool sonyCommand(uint16_t index, uint16_t value);
    // One 0x0B request of the 16 MP Sony board (setSpiFpgaBoard), and one of its decoded writes.
    int spiFpgaRequest(const SetupPacket &setup, uint8_t *data, RequestRecord &record);
    // A 0x0B request that is none of the board's writes: a violation, answered without the ack.
    int refuseSpiFpgaWrite(const SetupPacket &setup, uint8_t *data);
    bool spiFpgaWrite(uint16_t reg, uint16_t value);
    static constexpr uint16_t kSonyStartRegister = 0x00;
    static constexpr uint16_t kSonyStartValue = 0x44;
    bool takeFault(std::map<uint8_t, std::pair<int, int>> &faults, uint8_t request, int *value);
    uint32_t elapsedMs() const;
    // Whether the board was opened with the sequence it needs; records the violation if not.
    bool openedAsItsBoardNeeds();
    static constexpr int64_t kOpenPauseMs = 50;
    // The CCD boards' FPGA register that counts triggered frames.
    static constexpr uint16_t kFpgaTriggerCount = 10;
    static constexpr uint16_t kFreeRun = 0xFFFF;

    const BoardKind kind_;
    const uint8_t imageEndpoint_;
    const uint64_t startNs_;

    mutable std::mutex mutex_;
    std::condition_variable held_;
    std::vector<RequestRecord> requests_;
    bool selfChecked_ = false;
    uint16_t randomValue_ = 0;
    int selfCheckAttempts_ = 0;
    int selfCheckPassesOn_ = 1;
    bool selfCheckSilent_ = false;
    int claimRefusals_ = 0, claimError_ = 0;
    std::map<uint8_t, std::pair<int, int>> failures_, replyBytes_, shortReplies_;
    std::vector<uint8_t> deviceStates_;
    uint8_t deviceState_ = 0;
    std::map<uint16_t, uint16_t> sensor_, fpga_, spi_, resMode_;
    std::map<uint16_t, uint32_t> ad9928_, fpga32_;
    // The high half the board holds until its low half: one for the whole board.
    std::optional<std::pair<uint16_t, uint16_t>> ad9928Pending_;
    std::string fwVersion_ = "3.1.7", hwVersion_ = "B2";
    uint8_t statusByte_ = 0, deviceFlag_ = 0;
    bool fpgaMasked_;
    uint32_t sensorRegisterLimit_;
    std::set<uint16_t> ad9928Registers_;
    std::vector<uint8_t> eeprom_;
    std::vector<uint8_t> uart_;
    LedState led_{};
    uint64_t st4PulseEndNs_ = 0;
    std::vector<uint8_t> dataBlock_;
    int blockRequests_ = 0;
    int shortPiece_ = -1, shortPieceMissing_ = 0;

    uint32_t frameBytes_ = 0;
    bool sensorFrames_ = false;
    SensorFrameRegisters frameRegisters_{};
    bool windowFrames_ = false;
    SensorWindowRegisters windowRegisters_{};
    uint8_t sensorRead_ = 0x0A, sensorWrite_ = 0x0B;
    std::shared_ptr<SimSensor> sensorModel_;
    std::shared_ptr<CcdTimingGenerator> timingGenerator_;
    std::shared_ptr<Ad9928Board> ad9928Board_;
    bool modeFrames_ = false;
    SensorModeFrames modes_;
    bool twoByteRegister_ = false;
    uint16_t sampleDepthRegister_ = 0;
    uint8_t sampleDepth_ = 8;
    bool twoByteFrame_ = false;  // the width of the frame in progress
    bool sampleWidthByRequest_ = false;
    bool requestedWide_ = false;
    bool frameGate_ = false, gateOpen_ = false;
    uint16_t streamControlRegister_ = 0, streamControlBit_ = 0;
    std::vector<uint32_t> gateFrames_;
    uint32_t sampleWidthRequests_ = 0;
    bool lineTimed_ = false;
    SensorLineTiming lineTiming_{};
    LineTimingNow timingLocked() const;
    // The timing of the last frame found too fast for a USB2 port, so one setting is told once.
    uint64_t overrunPeriodNs_ = 0;
    bool i2cRelay_ = false;
    std::map<uint16_t, uint8_t> i2cIdentity_;
    uint16_t i2cReadoutStart_ = kI2cReadoutStart;
    bool spiFpgaBoard_ = false;
    bool spiRelay_ = true;
    bool fpgaFan_ = false;
    bool fpgaOutputWindow_ = false;
    bool sonySpiForm_ = false;
    uint16_t boardId_ = 0;
    // The low page of an SPI write whose high page has not come yet, unmasked.
    struct HeldRequest {
        uint16_t value, index;
    };
    std::optional<HeldRequest> heldPage_;
    uint32_t frameTrailer_ = 0;
    uint32_t imageBytes_ = 0;    // of the frame in progress, when it has a trailer
    bool trailerAdded_ = false;  // frameBytes_ counts the trailer
    bool fpgaLineWidth_ = false;
    std::shared_ptr<CcdFpgaFrame> fpgaFrame_;
    uint32_t fpgaWindowMismatch_ = 0;
    bool triggerCounting_ = false;
    uint16_t framesAllowed_ = 0;
    uint16_t triggerCountRegister_ = kFpgaTriggerCount;
    bool fpgaFrameSize_ = false;
    uint16_t fpgaWidthRegister_ = 0, fpgaHeightRegister_ = 0;
    // Whether the FPGA lets a frame start now, and the frame's bytes.
    bool fpgaStartsFrame();
    uint16_t fpgaLineWidthRegister_ = 0;
    std::vector<uint32_t> resModeWidths_;
    bool fpgaFrameHeight_ = false;
    uint16_t fpgaFrameHeightRegister_ = 0;
    std::set<uint16_t> fpgaExtraRegisters_;
    bool sampleDepthFromFpga_ = false;
    std::vector<std::pair<uint16_t, uint16_t>> sensorWrites_;
    uint32_t frame_ = 0, offset_ = 0;
    std::map<uint32_t, uint8_t> hotPixels_;
    TestImage testImage_;
    uint64_t answered_ = 0;
    uint64_t holdAt_ = UINT64_MAX;
    bool waiting_ = false;
    uint32_t holdFramesOver_ = 0;
    bool frameHeld_ = false;  // waiting_ on a frame holdFramesOver holds
    std::set<uint64_t> shortAt_;
    bool halted_ = false;
    std::vector<uint8_t> clearedHalts_;
    uint64_t bulkSubmissions_ = 0;
    int largestBulk_ = 0;
    uint32_t boardBuffer_ = 0;
    int babbleLength_ = 0;  // the request length last found to babble, so it is told once
    static constexpr uint32_t kHighSpeedPacket = 512, kSuperSpeedPacket = 1024;
    uint32_t transferBuffer_ = 0;
    bool checksOpen_ = false;
    OpenSequence openSequence_ = OpenSequence::SelfCheckOnly;
    uint32_t claimedAtMs_ = 0;
    int64_t firstSelfCheckAtMs_ = -1;          // since the last claim; -1: none yet
    bool trackingOpen_ = false;  // a self-check passed: the next requests are the open's
    bool openStep_ = false;      // the request being answered is the passed self-check
    std::vector<std::pair<uint8_t, uint16_t>> afterSelfCheck_;  // up to three: request, value (OUT only)
    std::vector<std::string> violations_;
};

} // namespace kestrio::sim
