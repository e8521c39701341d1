// Simulated CCD cameras on FX2 boards: the controller with the board's timing generator behind
// request 0x08, frames of the model's chunk layout on endpoint 0x82 while the board streams.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "ad9928_board.h"
#include "ccd_timing_generator.h"
#include "sim_controller.h"

namespace kestrio::sim {

// A CCD board with its generator, frames of frameBytes bytes and the factory block of these
// dead-pixel tables. Wyrdane01's generator takes the short write form only, every other
// model's the long form only.
class WovenFrames;
class FpgaFramedFrames;
struct CcdCamera {
    std::shared_ptr<SimController> controller;
    std::shared_ptr<CcdTimingGenerator> timingGenerator;
    std::shared_ptr<WovenFrames> frames;  // the two-resolution boards' frame source
    std::shared_ptr<FpgaFramedFrames> fpgaFrames = nullptr;  // the second boards' frame source
};

// Wyrdane01's dead pixels: one table, a few inside the frame and one at an edge.
const std::vector<std::vector<DeadPixel>> &Wyrdane01DeadPixels();
// Wyrdane01: 640 x 480 one-byte frames in 20,480-byte transfers, ended by a zero-length one.
CcdCamera MakeWyrdane01Camera();
std::shared_ptr<SimController> MakeWyrdane01();
// Wyrdane10: the same camera on the board with an FPGA, whose latched window sizes the frames;
// frames in 40,960-byte transfers, the last of a frame 20,480 bytes.
CcdCamera MakeWyrdane10Camera();
std::shared_ptr<SimController> MakeWyrdane10();
// Wyrdane15: Wyrdane10's camera on the board with a software trigger: frames start only as its
// trigger count allows (none at power-up).
CcdCamera MakeWyrdane15Camera();
std::shared_ptr<SimController> MakeWyrdane15();

// The 1360 x 1024 cameras: frames of 16 transfers of 87,040 bytes ended by a zero-length one.
// Wyrdane02 and Wyrdane03 answer their board's revision byte (request 0x10) and take only the
// write form it stands for (1: the long form, anything else: the short form); Yvarin01 and
// Yvarin02 take the short form, Wyrdane04 and Wyrdane05 the long form, their FPGA framing the
// read-out (registers 0 to 9, the window latched).
const std::vector<std::vector<DeadPixel>> &Ccd1360DeadPixels();
CcdCamera MakeWyrdane02Camera(uint8_t revision);
CcdCamera MakeWyrdane03Camera(uint8_t revision);
CcdCamera MakeYvarin01Camera();
CcdCamera MakeYvarin02Camera();
CcdCamera MakeWyrdane04Camera();
CcdCamera MakeWyrdane05Camera();
std::shared_ptr<SimController> MakeWyrdane02();
std::shared_ptr<SimController> MakeWyrdane03();
std::shared_ptr<SimController> MakeYvarin01();
std::shared_ptr<SimController> MakeYvarin02();
std::shared_ptr<SimController> MakeWyrdane04();
std::shared_ptr<SimController> MakeWyrdane05();

// The second group of 1360 x 1024 cameras, frames as above: Yvarin03, Zorvell02 and Zorvell04
// take the short form; Zorvell03, Zorvell05 and Yvarin05 answer their board's revision byte and
// take only the form it stands for.
CcdCamera MakeYvarin03Camera();
CcdCamera MakeZorvell02Camera();
CcdCamera MakeZorvell03Camera(uint8_t revision);
CcdCamera MakeZorvell04Camera();
CcdCamera MakeZorvell05Camera(uint8_t revision);
CcdCamera MakeYvarin05Camera(uint8_t revision);
std::shared_ptr<SimController> MakeYvarin03();
std::shared_ptr<SimController> MakeZorvell02();
std::shared_ptr<SimController> MakeZorvell03();
std::shared_ptr<SimController> MakeZorvell04();
std::shared_ptr<SimController> MakeZorvell05();
std::shared_ptr<SimController> MakeYvarin05();

// A PAL CCD's frames of 748 x 578 (fields of 289 lines) or 748 x 576 (288): field 1 (rows 1,
// 3, ...) first, then field 0 (rows 0, 2, ...). Each line begins with its row's number (high
// byte, low byte); the rest of it follows the row and the column.
class PalFields : public SimSensor {
public:
    static constexpr uint32_t kWidth = 748, kFieldLines = 289;
    explicit PalFields(uint32_t fieldLines = kFieldLines) : fieldLines_(fieldLines) {}
    void write(uint16_t, uint16_t) override {}
    bool read(uint16_t, uint16_t *) override { return false; }
    uint32_t frameBytes() override { return kWidth * 2 * fieldLines_; }
    uint8_t frameByte(uint32_t offset) const override;
    // The row a line received in n-th place belongs to (fields of fieldLines lines), and byte
    // `column` of that row.
    static uint32_t RowOfLine(uint32_t n, uint32_t fieldLines = kFieldLines);
    static uint8_t RowByte(uint32_t row, uint32_t column);

private:
    const uint32_t fieldLines_;
};

// The frames of a two-resolution CCD board, laid out by the readout its timing generator is
// programmed for: each readout is told by one register of the generator (bank 0 of a
// short-form board) holding a value its table writes. Field f of a readout fills the rows r with
// r mod fields = (firstRow + f) mod fields; each field starts with skipLines lines of 0xEE and
// ends with extraBytes[f] bytes of 0xEE; with fieldsEndTransfers each field ends with a short
// transfer. Every image line begins with its row's number (high byte, low byte) and goes on with
// RowByte. No readout programmed: no frames.
struct SimReadout {
    uint16_t keyRegister;
    uint32_t keyValue;
    uint32_t lineBytes, rows, fields, firstRow, skipLines;
    uint32_t extraBytes[3];
    bool fieldsEndTransfers;
};
class WovenFrames : public SimSensor {
public:
    static constexpr uint8_t kFillByte = 0xEE;
    WovenFrames(std::shared_ptr<CcdTimingGenerator> timingGenerator, std::vector<SimReadout> readouts);
    void write(uint16_t, uint16_t) override {}
    bool read(uint16_t, uint16_t *) override { return false; }
    uint32_t frameBytes() override;
    uint8_t frameByte(uint32_t offset) const override;
    uint32_t partEnd(uint32_t offset) const override;
    // The extra bytes at the fields' ends left out from now on (a board that loses them).
    void dropExtraBytes(bool drop);
    // Images of a 2 x 2 pattern from now on: 128 on the even rows' even columns and the odd
    // rows' odd columns, 240 on the even rows' odd columns, 16 on the odd rows' even columns
    // (what a Bayer order puts where shows in the colours).
    void sendPattern(bool pattern);
    static uint8_t PatternByte(uint32_t row, uint32_t column);
    static uint8_t RowByte(uint32_t row, uint32_t column);

private:
    uint32_t FieldBytes(const SimReadout &readout, uint32_t field) const;

    const std::shared_ptr<CcdTimingGenerator> timingGenerator_;
    const std::vector<SimReadout> readouts_;
    const SimReadout *current_ = nullptr;  // the readout of the frame being sent
    std::atomic<bool> dropExtra_{false};
    std::atomic<bool> pattern_{false};
};

// The frames of a second-board two-resolution CCD board, sized by its FPGA as last latched
// (CcdFpgaFrame with the board's rule: lines of register 3 less register 2 bytes, fields of
// register 5 less register 4 lines, as many fields as the run register 8 holds; no frames while
// it is 0). Field f fills the rows r with r mod fields = (firstRow + f) mod fields, the fields
// running on through the frame's transfers. Every line begins with its row's number as
// WovenFrames's do (WovenFrames::RowByte).
class FpgaFramedFrames : public SimSensor {
public:
    FpgaFramedFrames(std::shared_ptr<const CcdFpgaFrame> fpga, uint32_t firstRow)
        : fpga_(std::move(fpga)), firstRow_(firstRow)
    {
    }
    void write(uint16_t, uint16_t) override {}
    bool read(uint16_t, uint16_t *) override { return false; }
    uint32_t frameBytes() override;
    uint8_t frameByte(uint32_t offset) const override;
    // Images of WovenFrames's 2 x 2 pattern from now on (WovenFrames::PatternByte).
    void sendPattern(bool pattern) { pattern_ = pattern; }

private:
    const std::shared_ptr<const CcdFpgaFrame> fpga_;
    const uint32_t firstRow_;
    std::atomic<bool> pattern_{false};
    FpgaFrameGeometry frame_;  // of the frame being sent
};

const std::vector<std::vector<DeadPixel>> &Wyrdane07DeadPixels();
// Wyrdane07: the monochrome PAL camera; frames in 95,744-byte transfers (128 lines), the last of
// a frame 49,368 bytes.
CcdCamera MakeWyrdane07Camera();
std::shared_ptr<SimController> MakeWyrdane07();
// Ambrel01: 1280 x 960 one-byte frames in 327,680-byte transfers, the last of a frame 245,760
// bytes.
CcdCamera MakeAmbrel01Camera();
std::shared_ptr<SimController> MakeAmbrel01();
// Wyrdane06: the colour PAL camera on the same board.
CcdCamera MakeWyrdane06Camera();
std::shared_ptr<SimController> MakeWyrdane06();

// The two-resolution CCD cameras. Their boards answer the revision byte (1: the long write form,
// anything else the short form, with two register banks) and send the frames of the readout
// their generator is programmed for (WovenFrames, which the camera's sensor is).
const std::vector<std::vector<DeadPixel>> &Zorvell07DeadPixels();
CcdCamera MakeZorvell07Camera(uint8_t revision);
std::shared_ptr<SimController> MakeZorvell07();
const std::vector<std::vector<DeadPixel>> &Zorvell08DeadPixels();
CcdCamera MakeZorvell08Camera(uint8_t revision);
std::shared_ptr<SimController> MakeZorvell08();
const std::vector<std::vector<DeadPixel>> &Zorvell09DeadPixels();
CcdCamera MakeZorvell09Camera(uint8_t revision);
std::shared_ptr<SimController> MakeZorvell09();
// Zorvell10: the long form only, an FPGA framing each readout (its run value the field count), the
// frames only once it is run and latched with the geometry of the readout the generator has.
CcdCamera MakeZorvell10Camera();
std::shared_ptr<SimController> MakeZorvell10();
const std::vector<std::vector<DeadPixel>> &Zorvell11DeadPixels();
CcdCamera MakeZorvell11Camera(uint8_t revision);
std::shared_ptr<SimController> MakeZorvell11();
// Yvarin04: Zorvell11's frames and readout keys on its own row.
CcdCamera MakeYvarin04Camera(uint8_t revision);
std::shared_ptr<SimController> MakeYvarin04();

// The second-board two-resolution CCD cameras: long-form generators only, frames sized by the
// FPGA (FpgaFramedFrames), two dead-pixel tables (full, binned).
const std::vector<std::vector<DeadPixel>> &Zorvell15DeadPixels();
CcdCamera MakeZorvell15Camera();
std::shared_ptr<SimController> MakeZorvell15();
const std::vector<std::vector<DeadPixel>> &Zorvell16DeadPixels();
CcdCamera MakeZorvell16Camera();
std::shared_ptr<SimController> MakeZorvell16();
// Zorvell17 and its monochrome twin Zorvell18: progressive frames, one field.
const std::vector<std::vector<DeadPixel>> &Ccd2448DeadPixels();
CcdCamera MakeZorvell17Camera();
CcdCamera MakeZorvell18Camera();
std::shared_ptr<SimController> MakeZorvell17();
std::shared_ptr<SimController> MakeZorvell18();

// Zorvell01: 1024 x 768 one-byte frames in 65,536-byte transfers, ended by a zero-length one;
// its generator takes the short form only.
CcdCamera MakeZorvell01Camera();
// Zorvell06: 1600 x 1200 one-byte frames in 102,400-byte transfers, the last of a frame 76,800
// bytes, on the board that answers its revision byte (request 0x10) and takes only the form it
// stands for (1: the long form, anything else: the short one).
CcdCamera MakeZorvell06Camera(uint8_t revision);
// Zorvell12 and Zorvell13: the 1360 x 1024 board with an FPGA, whose latched window sizes the
// frames; 87,040-byte transfers, ended by a zero-length one.
CcdCamera MakeZorvell12Camera();
CcdCamera MakeZorvell13Camera();
// Zorvell14: the 1600 x 1200 board with an FPGA; 102,400-byte transfers, the last of a frame
// 76,800 bytes (no zero-length one).
CcdCamera MakeZorvell14Camera();
// The PAL cameras of the FPGA board: Wyrdane08 (fields of 288 lines), Wyrdane09 (289) and
// Wyrdane11 (288, frames only as its trigger count allows, none at power-up); frames in
// 95,744-byte transfers (128 lines).
CcdCamera MakeWyrdane08Camera();
CcdCamera MakeWyrdane09Camera();
CcdCamera MakeWyrdane11Camera();
// The triggered board's second series: Wyrdane12 and Wyrdane13 (fields of 289 lines) and
// Wyrdane14 (288), frames only as the trigger count allows, none at power-up.
CcdCamera MakeWyrdane12Camera();
CcdCamera MakeWyrdane13Camera();
CcdCamera MakeWyrdane14Camera();

// The CCD cameras with the AD9928 front end (model 1 to 6 for Deskorn01 to Deskorn06, 7 and 8
// for Ebbrin01 and Ebbrin02, 9 to 12 for the uncooled Cestrel01 to Cestrel04), on a USB3 port
// or on a USB 2.0 port: an FX3 board on 0x81 whose transfers hold the model's buffer, opened
// with the idle cycle, one dead-pixel table per resolution. The board's front end answers at
// once unless the config says otherwise; the board of an uncooled model (Ad9928Cooled false)
// has no cooling registers.
constexpr int kAd9928Models = 12;
struct Ad9928Camera {
    std::shared_ptr<SimController> controller;
    std::shared_ptr<Ad9928Board> board;
};
const wire::Ad9928Handshake &DeskornHandshake(int model);
bool Ad9928Cooled(int model);
Ad9928Camera MakeDeskornCamera(int model, bool usb2Port, Ad9928Board::Config config);
Ad9928Camera MakeDeskornCamera(int model, bool usb2Port = false);
std::shared_ptr<SimController> MakeDeskorn(int model, bool usb2Port);

}  // namespace kestrio::sim
