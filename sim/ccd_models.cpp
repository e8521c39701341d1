/*
 * Builds the simulated CCD cameras, one factory per model. Each factory fills a board spec and
 * hands it to MakeCcdCamera. That helper wires a SimController to a CcdTimingGenerator, frame and
 * transfer sizes, optional FPGA framing and trigger counting, and a compressed factory block of
 * dead-pixel tables. Boards whose frame layout depends on state install a frame source as the
 * controller's sensor: PalFields, WovenFrames or FpgaFramedFrames. WovenFrames and
 * FpgaFramedFrames fix a frame's layout in frameBytes(), which must run before that frame's
 * frameByte() and partEnd() calls. The AD9928 cameras take their ids, buffers, sizes and
 * handshakes from one table indexed by model number.
 */
#include "ccd_models.h"

#include <stdexcept>

#include "camera/device_data_builder.h"
#include "usb/device_ids.h"

namespace kestrio::sim {

namespace {

// What tells the boards apart: their frames, their transfer buffers, the generator's write
// form, whether an FPGA frames the read-out (and with two fields), whether it counts triggered
// frames.
struct CcdBoardSpec {
    // Bytes of one frame, given to the controller. It is 0 on boards whose sensor sizes each frame
    // itself.
    uint32_t frameBytes;
    uint32_t transferBuffer;
    TgForms forms;
    // All default to false, so a three-value initializer gives a plain board. interlaced only
    // matters with fpga, where it picks the two-field rule. triggerCount turns on the controller's
    // trigger counting.
    bool fpga = false, interlaced = false, triggerCount = false;
};

// How each board's FPGA sizes its frames from its latched registers. The first FPGA boards:
// lines from clock 2 to 3, lines 4 to 5 of one field, or of two interlaced ones.
constexpr FpgaFrameRule kFpgaWindow{2, 3, 4, 5, 1}, kFpgaInterlacedWindow{2, 3, 4, 5, 2};
// Zorvell10's FPGA: its data pixel clocks 6 to 7, data lines 4 to 5, as many fields as it is run
// with (the frame the generator reads out must match it).
constexpr FpgaFrameRule kFpgaDataWindow{6, 7, 4, 5, 0};
// The second boards' FPGA: line length (3) less horizontal blanking (2), frame length as loaded
// (5) less vertical blanking (4) lines a field, as many fields as it is run with.
constexpr FpgaFrameRule kFpgaBlankedFields{2, 3, 4, 5, 0};

// Both the two-resolution and the FPGA-sized boards build on this helper and then add their own
// frame source, so the frame sources start out null.
CcdCamera MakeCcdCamera(uint16_t productId, const CcdBoardSpec &board,
                        const std::vector<std::vector<DeadPixel>> &deadPixels)
{
    // The third member, frames, starts out null and only MakeTwoResolutionCamera fills it.
    // fpgaFrames keeps its default null.
    CcdCamera camera{std::make_shared<SimController>(ids::kVendorId, productId, BoardKind::Ccd, false,
                                                     SimCamera::kEndpointIn2),
                     std::make_shared<CcdTimingGenerator>(board.forms), nullptr};
    // The camera struct and the controller hold the same generator object, so registers the
    // controller writes are the ones a frame source reads.
    camera.controller->setTimingGenerator(camera.timingGenerator);
    camera.controller->setFrameBytes(board.frameBytes);
    camera.controller->setTransferBuffer(board.transferBuffer);
    camera.controller->setOpenSequence(OpenSequence::SelfCheckThenIdleCycle);
    // One field (kFpgaWindow) unless the board is interlaced, which gives two.
    if (board.fpga)
        camera.controller->setFpgaFramed(board.interlaced ? kFpgaInterlacedWindow : kFpgaWindow);
    if (board.triggerCount)
        camera.controller->setTriggerCounting();
    // An empty block is taken as failure and throws before the controller gets any data block.
    std::vector<uint8_t> block = BuildDeviceDataBlock(deadPixels);
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera.controller->setDataBlock(std::move(block));
    return camera;
}

}  // namespace

// Built once on first call; the returned reference stays valid for the rest of the program.
const std::vector<std::vector<DeadPixel>> &Wyrdane01DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{320, 240}, {100, 400}, {639, 0}}};
    return tables;
}

CcdCamera MakeWyrdane01Camera()
{
    // 640 * 480 = 307,200 bytes, which is exactly 15 transfers of 20,480.
    return MakeCcdCamera(ids::kWyrdane01, {640 * 480, 20480, TgForms::ShortOnly}, Wyrdane01DeadPixels());
}

// The controller-only factories drop the rest of the camera struct and return just the controller.
std::shared_ptr<SimController> MakeWyrdane01()
{
    return MakeWyrdane01Camera().controller;
}

// The first fieldLines lines received are the odd rows, the rest the even rows. With 289: n = 0
// gives row 1, n = 288 gives 577, n = 289 gives 0, n = 577 gives 576.
uint32_t PalFields::RowOfLine(uint32_t n, uint32_t fieldLines)
{
    return n < fieldLines ? 2 * n + 1 : 2 * (n - fieldLines);
}

// Columns 0 and 1 carry the row number's high and low byte; later columns carry row * 7 + column,
// kept to 8 bits. Row 300 gives 1, 44, and at column 5 gives 2105 mod 256 = 57.
uint8_t PalFields::RowByte(uint32_t row, uint32_t column)
{
    if (column == 0)
        return static_cast<uint8_t>(row >> 8);
    if (column == 1)
        return static_cast<uint8_t>(row);
    return static_cast<uint8_t>(row * 7 + column);
}

uint8_t PalFields::frameByte(uint32_t offset) const
{
    return RowByte(RowOfLine(offset / kWidth, fieldLines_), offset % kWidth);
}

// 128 lines of 748 bytes per transfer.
const CcdBoardSpec kPalBoard = {PalFields::kWidth * 2 * PalFields::kFieldLines, 95744, TgForms::LongOnly, true,
                                 true};

// current_ stays null until the first frameBytes() call, so frameByte() returns fill bytes until
// then.
WovenFrames::WovenFrames(std::shared_ptr<CcdTimingGenerator> timingGenerator, std::vector<SimReadout> readouts)
    : timingGenerator_(std::move(timingGenerator)), readouts_(std::move(readouts))
{
}

// The flag is read whenever FieldBytes runs, so it changes both frame sizes and where fields end.
void WovenFrames::dropExtraBytes(bool drop)
{
    dropExtra_ = drop;
}

void WovenFrames::sendPattern(bool pattern)
{
    pattern_ = pattern;
}

// Row 0 column 1 gives 240, row 1 column 0 gives 16, and rows and columns of equal parity give
// 128.
uint8_t WovenFrames::PatternByte(uint32_t row, uint32_t column)
{
    if (row % 2 == column % 2)
        return 128;
    return row % 2 == 0 ? 240 : 16;
}

// Same byte layout as PalFields::RowByte, so both frame sources mark lines by row number the same
// way.
uint8_t WovenFrames::RowByte(uint32_t row, uint32_t column)
{
    if (column == 0)
        return static_cast<uint8_t>(row >> 8);
    if (column == 1)
        return static_cast<uint8_t>(row);
    return static_cast<uint8_t>(row * 7 + column);
}

// phase is the first row of field f. rows counts the rows below r.rows congruent to phase, which
// is ceil((rows - phase) / fields). fields must be nonzero and at most 3, because extraBytes has
// three entries. For Zorvell09 full, field 0 has phase 1 and rows (1944 - 1 + 2) / 3 = 648, so it
// takes (22 + 648) * 2592 = 1,736,640 bytes.
uint32_t WovenFrames::FieldBytes(const SimReadout &r, uint32_t field) const
{
    const uint32_t phase = (r.firstRow + field) % r.fields;
    const uint32_t rows = (r.rows - phase + r.fields - 1) / r.fields;
    return (r.skipLines + rows) * r.lineBytes + (dropExtra_ ? 0 : r.extraBytes[field]);
}

// Runs at each frame start. The first readout whose key register holds its key value wins, so the
// order of readouts_ matters. It sets current_, which frameByte() and partEnd() use until the next
// call. For Zorvell07 full, two fields of (41 + 768) * 2048 give 1,656,832 and 1,656,833 bytes,
// 3,313,665 in total.
uint32_t WovenFrames::frameBytes()
{
    // The readout is the one programmed when the frame starts.
    const std::map<uint16_t, uint32_t> registers = timingGenerator_->registers();
    // Cleared first, so a readout no longer programmed is not reused.
    current_ = nullptr;
    for (const SimReadout &readout : readouts_) {
        const auto it = registers.find(readout.keyRegister);
        if (it != registers.end() && it->second == readout.keyValue) {
            current_ = &readout;
            break;
        }
    }
    // No readout matches, so the frame is zero bytes long.
    if (current_ == nullptr)
        return 0;
    uint32_t total = 0;
    for (uint32_t f = 0; f < current_->fields; f++)
        total += FieldBytes(*current_, f);
    return total;
}

// Returns the running end of the field that holds offset, so a transfer stops at each field
// boundary; UINT32_MAX means no boundary. For Zorvell07 full, offset 1,656,832 gives 3,313,665.
uint32_t WovenFrames::partEnd(uint32_t offset) const
{
    if (current_ == nullptr || !current_->fieldsEndTransfers)
        return UINT32_MAX;
    uint32_t end = 0;
    for (uint32_t f = 0; f < current_->fields; f++) {
        end += FieldBytes(*current_, f);
        if (offset < end)
            return end;
    }
    return UINT32_MAX;
}

uint8_t WovenFrames::frameByte(uint32_t offset) const
{
    if (current_ == nullptr)
        return kFillByte;
    const SimReadout &r = *current_;
    for (uint32_t f = 0; f < r.fields; f++) {
        const uint32_t bytes = FieldBytes(r, f);
        if (offset >= bytes) {
            offset -= bytes;
            continue;
        }
        const uint32_t skip = r.skipLines * r.lineBytes;
        const uint32_t phase = (r.firstRow + f) % r.fields;
        const uint32_t rows = (r.rows - phase + r.fields - 1) / r.fields;
        // The lower bound covers the skipped lines; the upper bound covers the extraBytes at the
        // field's end.
        if (offset < skip || offset >= skip + rows * r.lineBytes)
            return kFillByte;
        const uint32_t line = (offset - skip) / r.lineBytes, column = (offset - skip) % r.lineBytes;
        const uint32_t row = phase + line * r.fields;
        return pattern_ ? PatternByte(row, column) : RowByte(row, column);
    }
    // Offsets past the last field also read as fill.
    return kFillByte;
}

// Shared by every PAL camera in this file.
const std::vector<std::vector<DeadPixel>> &Wyrdane07DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{374, 289}, {747, 0}}};
    return tables;
}

// kPalBoard frames are 748 * 2 * 289 = 432,344 bytes. That is four 95,744-byte transfers plus
// 49,368 bytes, framed by the interlaced FPGA rule. PalFields is installed after MakeCcdCamera
// because the helper sets no sensor.
CcdCamera MakeWyrdane07Camera()
{
    CcdCamera camera = MakeCcdCamera(ids::kWyrdane07, kPalBoard, Wyrdane07DeadPixels());
    camera.controller->setSensor(std::make_shared<PalFields>());
    return camera;
}

std::shared_ptr<SimController> MakeWyrdane07()
{
    return MakeWyrdane07Camera().controller;
}

// Built exactly like Wyrdane07 apart from the product id.
CcdCamera MakeWyrdane06Camera()
{
    CcdCamera camera = MakeCcdCamera(ids::kWyrdane06, kPalBoard, Wyrdane07DeadPixels());
    camera.controller->setSensor(std::make_shared<PalFields>());
    return camera;
}

std::shared_ptr<SimController> MakeWyrdane06()
{
    return MakeWyrdane06Camera().controller;
}

const std::vector<std::vector<DeadPixel>> &Zorvell01DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{512, 384}, {1023, 0}}};
    return tables;
}

// 1024 * 768 = 786,432 bytes, exactly 12 transfers of 65,536.
CcdCamera MakeZorvell01Camera()
{
    return MakeCcdCamera(ids::kZorvell01, {1024 * 768, 65536, TgForms::ShortOnly}, Zorvell01DeadPixels());
}

// Revision 1 gives the long form and any other value the short form. The same value is answered as
// the status byte. 1,920,000 bytes make 18 full transfers plus 76,800.
CcdCamera MakeZorvell06Camera(uint8_t revision)
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{800, 600}, {1599, 0}}};
    CcdCamera camera =
        MakeCcdCamera(ids::kZorvell06, {1600 * 1200, 102400, revision == 1 ? TgForms::LongOnly : TgForms::ShortOnly},
                      tables);
    camera.controller->setStatusByte(revision);
    return camera;
}

const std::vector<std::vector<DeadPixel>> &Zorvell12DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{680, 512}, {1359, 1023}}};
    return tables;
}

// With fpga set and interlaced left false, this uses kFpgaWindow. 1360 * 1024 = 1,392,640 bytes,
// exactly 16 transfers.
CcdCamera MakeZorvell12Camera()
{
    return MakeCcdCamera(ids::kZorvell12, {1360 * 1024, 87040, TgForms::LongOnly, true}, Zorvell12DeadPixels());
}

CcdCamera MakeZorvell13Camera()
{
    return MakeCcdCamera(ids::kZorvell13, {1360 * 1024, 87040, TgForms::LongOnly, true}, Zorvell12DeadPixels());
}

// 1600 * 1200 = 1,920,000 bytes with the one-field FPGA window: 18 full transfers and 76,800
// bytes.
CcdCamera MakeZorvell14Camera()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{800, 600}, {0, 1199}}};
    return MakeCcdCamera(ids::kZorvell14, {1600 * 1200, 102400, TgForms::LongOnly, true}, tables);
}

namespace {

// The PAL board of 288-line fields, the triggered one, and its camera with fields of fieldLines.
const CcdBoardSpec kPal576Board = {PalFields::kWidth * 2 * 288, 95744, TgForms::LongOnly, true, true};
// Frames of 748 * 2 * 288 = 430,848 bytes: four transfers and 47,872 bytes. The sixth value turns
// on trigger counting.
const CcdBoardSpec kPal576TriggerBoard = {PalFields::kWidth * 2 * 288, 95744, TgForms::LongOnly, true, true, true};
// The 289-line field board with trigger counting.
const CcdBoardSpec kPal578TriggerBoard = {PalFields::kWidth * 2 * PalFields::kFieldLines, 95744, TgForms::LongOnly,
                                          true, true, true};

// fieldLines must match the board's frame size. Each pairing below uses 748 * 2 * fieldLines on
// both sides, so the controller's frame size and the sensor's agree.
CcdCamera MakePalCamera(uint16_t productId, const CcdBoardSpec &board, uint32_t fieldLines)
{
    CcdCamera camera = MakeCcdCamera(productId, board, Wyrdane07DeadPixels());
    camera.controller->setSensor(std::make_shared<PalFields>(fieldLines));
    return camera;
}

}  // namespace

// 288-line fields without trigger counting.
CcdCamera MakeWyrdane08Camera()
{
    return MakePalCamera(ids::kWyrdane08, kPal576Board, 288);
}

CcdCamera MakeWyrdane09Camera()
{
    return MakePalCamera(ids::kWyrdane09, kPalBoard, PalFields::kFieldLines);
}

// 288-line fields with trigger counting.
CcdCamera MakeWyrdane11Camera()
{
    return MakePalCamera(ids::kWyrdane11, kPal576TriggerBoard, 288);
}

// 289-line fields with trigger counting; Wyrdane13 is built the same way.
CcdCamera MakeWyrdane12Camera()
{
    return MakePalCamera(ids::kWyrdane12, kPal578TriggerBoard, PalFields::kFieldLines);
}

CcdCamera MakeWyrdane13Camera()
{
    return MakePalCamera(ids::kWyrdane13, kPal578TriggerBoard, PalFields::kFieldLines);
}

CcdCamera MakeWyrdane14Camera()
{
    return MakePalCamera(ids::kWyrdane14, kPal576TriggerBoard, 288);
}

const std::vector<std::vector<DeadPixel>> &Ambrel01DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{640, 480}, {1279, 959}}};
    return tables;
}

// 1,228,800 bytes make three 327,680-byte transfers plus 245,760.
CcdCamera MakeAmbrel01Camera()
{
    return MakeCcdCamera(ids::kAmbrel01, {1280 * 960, 327680, TgForms::LongOnly}, Ambrel01DeadPixels());
}

std::shared_ptr<SimController> MakeAmbrel01()
{
    return MakeAmbrel01Camera().controller;
}

// One-field FPGA window. 307,200 bytes make seven 40,960-byte transfers plus 20,480.
CcdCamera MakeWyrdane10Camera()
{
    return MakeCcdCamera(ids::kWyrdane10, {640 * 480, 40960, TgForms::LongOnly, true}, Wyrdane01DeadPixels());
}

std::shared_ptr<SimController> MakeWyrdane10()
{
    return MakeWyrdane10Camera().controller;
}

// Wyrdane10's spec with trigger counting added; interlaced stays false, so the one-field window
// applies.
CcdCamera MakeWyrdane15Camera()
{
    return MakeCcdCamera(ids::kWyrdane15, {640 * 480, 40960, TgForms::LongOnly, true, false, true},
                         Wyrdane01DeadPixels());
}

std::shared_ptr<SimController> MakeWyrdane15()
{
    return MakeWyrdane15Camera().controller;
}

const std::vector<std::vector<DeadPixel>> &Ccd1360DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{680, 512}, {1, 700}, {1360, 3}, {20, 1022}}};
    return tables;
}

namespace {

// 1,392,640 bytes make exactly 16 transfers of 87,040.
constexpr uint32_t kCcd1360Frame = 1360 * 1024, kCcd1360Transfer = 87040;
// Revision that selects the long write form. The controller-only factories pass it to boards meant
// to run in long form.
constexpr uint8_t kLongFormRevision = 1;

// Revision 1 gives the long form and anything else the short form; the revision is also answered
// as the status byte.
CcdCamera MakeRevisionCamera(uint16_t productId, uint8_t revision)
{
    CcdCamera camera = MakeCcdCamera(
        productId,
        {kCcd1360Frame, kCcd1360Transfer, revision == kLongFormRevision ? TgForms::LongOnly : TgForms::ShortOnly},
        Ccd1360DeadPixels());
    camera.controller->setStatusByte(revision);
    return camera;
}

}  // namespace

CcdCamera MakeWyrdane02Camera(uint8_t revision)
{
    return MakeRevisionCamera(ids::kWyrdane02, revision);
}

CcdCamera MakeWyrdane03Camera(uint8_t revision)
{
    return MakeRevisionCamera(ids::kWyrdane03, revision);
}

CcdCamera MakeYvarin01Camera()
{
    return MakeCcdCamera(ids::kYvarin01, {kCcd1360Frame, kCcd1360Transfer, TgForms::ShortOnly}, Ccd1360DeadPixels());
}

CcdCamera MakeYvarin02Camera()
{
    return MakeCcdCamera(ids::kYvarin02, {kCcd1360Frame, kCcd1360Transfer, TgForms::ShortOnly}, Ccd1360DeadPixels());
}

CcdCamera MakeWyrdane04Camera()
{
    return MakeCcdCamera(ids::kWyrdane04, {kCcd1360Frame, kCcd1360Transfer, TgForms::LongOnly, true},
                         Ccd1360DeadPixels());
}

CcdCamera MakeWyrdane05Camera()
{
    return MakeCcdCamera(ids::kWyrdane05, {kCcd1360Frame, kCcd1360Transfer, TgForms::LongOnly, true},
                         Ccd1360DeadPixels());
}

// Revision 0 makes this a short-form board.
std::shared_ptr<SimController> MakeWyrdane02()
{
    return MakeWyrdane02Camera(0).controller;
}

// Revision 1 makes this a long-form board.
std::shared_ptr<SimController> MakeWyrdane03()
{
    return MakeWyrdane03Camera(kLongFormRevision).controller;
}

std::shared_ptr<SimController> MakeYvarin01()
{
    return MakeYvarin01Camera().controller;
}

std::shared_ptr<SimController> MakeYvarin02()
{
    return MakeYvarin02Camera().controller;
}

std::shared_ptr<SimController> MakeWyrdane04()
{
    return MakeWyrdane04Camera().controller;
}

std::shared_ptr<SimController> MakeWyrdane05()
{
    return MakeWyrdane05Camera().controller;
}

CcdCamera MakeYvarin03Camera()
{
    return MakeCcdCamera(ids::kYvarin03, {kCcd1360Frame, kCcd1360Transfer, TgForms::ShortOnly}, Ccd1360DeadPixels());
}

CcdCamera MakeZorvell02Camera()
{
    return MakeCcdCamera(ids::kZorvell02, {kCcd1360Frame, kCcd1360Transfer, TgForms::ShortOnly}, Ccd1360DeadPixels());
}

CcdCamera MakeZorvell03Camera(uint8_t revision)
{
    return MakeRevisionCamera(ids::kZorvell03, revision);
}

CcdCamera MakeZorvell04Camera()
{
    return MakeCcdCamera(ids::kZorvell04, {kCcd1360Frame, kCcd1360Transfer, TgForms::ShortOnly}, Ccd1360DeadPixels());
}

CcdCamera MakeZorvell05Camera(uint8_t revision)
{
    return MakeRevisionCamera(ids::kZorvell05, revision);
}

CcdCamera MakeYvarin05Camera(uint8_t revision)
{
    return MakeRevisionCamera(ids::kYvarin05, revision);
}

std::shared_ptr<SimController> MakeYvarin03()
{
    return MakeYvarin03Camera().controller;
}

std::shared_ptr<SimController> MakeZorvell02()
{
    return MakeZorvell02Camera().controller;
}

std::shared_ptr<SimController> MakeZorvell03()
{
    return MakeZorvell03Camera(kLongFormRevision).controller;
}

std::shared_ptr<SimController> MakeZorvell04()
{
    return MakeZorvell04Camera().controller;
}

std::shared_ptr<SimController> MakeZorvell05()
{
    return MakeZorvell05Camera(kLongFormRevision).controller;
}

// Revision 0 makes this a short-form board.
std::shared_ptr<SimController> MakeYvarin05()
{
    return MakeYvarin05Camera(0).controller;
}

namespace {

// A board of the readouts' frames, answering its revision byte.
CcdCamera MakeTwoResolutionCamera(uint16_t productId, uint8_t revision, uint32_t transferBuffer,
                                  std::vector<SimReadout> readouts,
                                  const std::vector<std::vector<DeadPixel>> &deadPixels)
{
    // The spec's frame size is 0 because WovenFrames sizes each frame from the programmed readout.
    // No FPGA rule is set here.
    CcdCamera camera = MakeCcdCamera(
        productId, {0, transferBuffer, revision == kLongFormRevision ? TgForms::LongOnly : TgForms::ShortOnly},
        deadPixels);
    camera.controller->setStatusByte(revision);
    // Needs camera.timingGenerator, which MakeCcdCamera creates, so WovenFrames reads the
    // registers the controller writes.
    camera.frames = std::make_shared<WovenFrames>(camera.timingGenerator, std::move(readouts));
    camera.controller->setSensor(camera.frames);
    return camera;
}

// The readout keys: registers 144 (long-form board) and 34 (short-form board) as the tables of
// the full and the binned readout leave them.
constexpr uint16_t kLongKey = 144, kShortKey = 34;

}  // namespace

const std::vector<std::vector<DeadPixel>> &Zorvell07DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{1024, 768}, {2047, 0}}, {{1024, 120}, {5, 5}}};
    return tables;
}

CcdCamera MakeZorvell07Camera(uint8_t revision)
{
    // Full: two fields of 41 skipped and 768 image lines, the second one byte longer; binned:
    // 240 lines and one byte.
    const SimReadout full{0, 0, 2048, 1536, 2, 0, 41, {0, 1, 0}, true};
    // Values follow SimReadout's order: key, value, lineBytes, rows, fields, firstRow, skipLines,
    // extraBytes, fieldsEndTransfers. Binned gives 240 * 2048 + 1 = 491,521 bytes in one field.
    const SimReadout binned{0, 0, 2048, 240, 1, 0, 0, {1, 0, 0}, true};
    // Takes the readout by value, so each call returns a copy keyed separately. One layout can
    // then be listed under both the long-form and the short-form key.
    const auto keyed = [](SimReadout readout, uint16_t reg, uint32_t value) {
        readout.keyRegister = reg;
        readout.keyValue = value;
        return readout;
    };
    // Four entries: whichever write form the generator takes, one key per readout can match. The
    // first match wins.
    return MakeTwoResolutionCamera(ids::kZorvell07, revision, 131072,
                                   {keyed(full, kLongKey, 6), keyed(full, kShortKey, 0x3F1F0),
                                    keyed(binned, kLongKey, 2), keyed(binned, kShortKey, 0x14240)},
                                   Zorvell07DeadPixels());
}

std::shared_ptr<SimController> MakeZorvell07()
{
    return MakeZorvell07Camera(kLongFormRevision).controller;
}

const std::vector<std::vector<DeadPixel>> &Zorvell08DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{1280, 960}, {2559, 0}}, {{1280, 480}, {7, 9}}};
    return tables;
}

CcdCamera MakeZorvell08Camera(uint8_t revision)
{
    // Full: two fields of 26 skipped and 960 image lines, the second one byte longer; binned:
    // 960 lines and one byte. The short-form tables tell the readouts apart in register 52.
    const SimReadout full{0, 0, 2560, 1920, 2, 0, 26, {0, 1, 0}, true};
    // Full fields are (26 + 960) * 2560 = 2,524,160 bytes and one more; binned is 960 * 2560 + 1 =
    // 2,457,601.
    const SimReadout binned{0, 0, 2560, 960, 1, 0, 0, {1, 0, 0}, true};
    const auto keyed = [](SimReadout readout, uint16_t reg, uint32_t value) {
        readout.keyRegister = reg;
        readout.keyValue = value;
        return readout;
    };
    // This board's short-form key register differs from kShortKey.
    constexpr uint16_t kShortReadoutKey = 52;
    return MakeTwoResolutionCamera(ids::kZorvell08, revision, 81920,
                                   {keyed(full, kLongKey, 6), keyed(full, kShortReadoutKey, 0),
                                    keyed(binned, kLongKey, 4), keyed(binned, kShortReadoutKey, 1)},
                                   Zorvell08DeadPixels());
}

std::shared_ptr<SimController> MakeZorvell08()
{
    return MakeZorvell08Camera(kLongFormRevision).controller;
}

const std::vector<std::vector<DeadPixel>> &Zorvell09DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{1296, 972}, {2591, 0}}, {{1120, 105}, {6, 6}}};
    return tables;
}

CcdCamera MakeZorvell09Camera(uint8_t revision)
{
    // Full: three fields of 22 skipped and 648 image lines (rows 1, 4, ... first), the second
    // one byte longer and the third two; binned: 210 lines of 2240 bytes and one byte, in
    // transfers of 71,680 bytes, which the board's buffers of 82,944 take.
    const SimReadout full{0, 0, 2592, 1944, 3, 1, 22, {0, 1, 2}, true};
    // Binned is 210 * 2240 + 1 = 470,401 bytes; the full fields add 0, 1 and 2 extra bytes.
    const SimReadout binned{0, 0, 2240, 210, 1, 0, 0, {1, 0, 0}, true};
    const auto keyed = [](SimReadout readout, uint16_t reg, uint32_t value) {
        readout.keyRegister = reg;
        readout.keyValue = value;
        return readout;
    };
    return MakeTwoResolutionCamera(ids::kZorvell09, revision, 82944,
                                   {keyed(full, kLongKey, 6), keyed(full, kShortKey, 0x3F1B8),
                                    keyed(binned, kLongKey, 2), keyed(binned, kShortKey, 0x9570)},
                                   Zorvell09DeadPixels());
}

std::shared_ptr<SimController> MakeZorvell09()
{
    return MakeZorvell09Camera(kLongFormRevision).controller;
}

// Keys are set directly, both in register 144, because this board takes only the long form. No
// extra bytes and no field-ended transfers, so partEnd() returns UINT32_MAX. With firstRow 2, the
// fields take 648 rows each: 1944 * 2592 = 5,038,848 bytes.
CcdCamera MakeZorvell10Camera()
{
    // Full: three fields of 648 lines, rows 2, 5, ... first, running through the transfers;
    // binned: 210 lines of 2240 bytes.
    const SimReadout full{kLongKey, 6, 2592, 1944, 3, 2, 0, {0, 0, 0}, false};
    const SimReadout binned{kLongKey, 2, 2240, 210, 1, 0, 0, {0, 0, 0}, false};
    CcdCamera camera =
        MakeTwoResolutionCamera(ids::kZorvell10, kLongFormRevision, 82944, {full, binned}, Zorvell09DeadPixels());
    // Added after MakeTwoResolutionCamera, whose spec leaves fpga false. The rule returned here is
    // not kept.
    camera.controller->setFpgaFramed(kFpgaDataWindow);
    return camera;
}

std::shared_ptr<SimController> MakeZorvell10()
{
    return MakeZorvell10Camera().controller;
}

const std::vector<std::vector<DeadPixel>> &Zorvell11DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{1224, 1020}, {2447, 0}}, {{408, 340}, {3, 4}}};
    return tables;
}

namespace {

// Each 78,336-byte transfer holds 32 lines of 2448 bytes. Full is 4,993,920 bytes, 63 transfers
// plus 58,752; binned is 2448 * 875 = 2,142,000.
CcdCamera MakeCcd2448Camera(uint16_t productId, uint8_t revision)
{
    // Progressive frames running through the transfers: 2448 x 2040 in full, 2448 x 875 binned.
    // The short-form tables tell the readouts apart in register 34 of bank 0.
    const SimReadout full{0, 0, 2448, 2040, 1, 0, 0, {0, 0, 0}, false};
    const SimReadout binned{0, 0, 2448, 875, 1, 0, 0, {0, 0, 0}, false};
    const auto keyed = [](SimReadout readout, uint16_t reg, uint32_t value) {
        readout.keyRegister = reg;
        readout.keyValue = value;
        return readout;
    };
    return MakeTwoResolutionCamera(productId, revision, 78336,
                                   {keyed(full, kLongKey, 3), keyed(full, kShortKey, 82668),
                                    keyed(binned, kLongKey, 5), keyed(binned, kShortKey, 258796)},
                                   Zorvell11DeadPixels());
}

}  // namespace

// Shares readouts, keys and dead-pixel tables with Yvarin04; only the product id differs.
CcdCamera MakeZorvell11Camera(uint8_t revision)
{
    return MakeCcd2448Camera(ids::kZorvell11, revision);
}

CcdCamera MakeYvarin04Camera(uint8_t revision)
{
    return MakeCcd2448Camera(ids::kYvarin04, revision);
}

std::shared_ptr<SimController> MakeYvarin04()
{
    return MakeYvarin04Camera(kLongFormRevision).controller;
}

std::shared_ptr<SimController> MakeZorvell11()
{
    return MakeZorvell11Camera(kLongFormRevision).controller;
}

// Takes the FPGA's geometry once per frame into frame_, which frameByte() then reads. With no
// geometry, a default-constructed one is used.
uint32_t FpgaFramedFrames::frameBytes()
{
    frame_ = fpga_->geometry().value_or(FpgaFrameGeometry{});
    return frame_.bytes();
}

// A zero-sized field gives fill and avoids dividing by zero. The row is the field's phase plus
// line * fields. With firstRow 1, two fields and 2048-byte lines of 768: offset 0 is row 1, offset
// 2048 is row 3, and offset fieldBytes is row 0.
uint8_t FpgaFramedFrames::frameByte(uint32_t offset) const
{
    const uint32_t fieldBytes = frame_.lineBytes * frame_.fieldLines;
    if (fieldBytes == 0)
        return WovenFrames::kFillByte;
    const uint32_t field = offset / fieldBytes, within = offset % fieldBytes;
    const uint32_t row = (firstRow_ + field) % frame_.fields + within / frame_.lineBytes * frame_.fields;
    const uint32_t column = within % frame_.lineBytes;
    return pattern_ ? WovenFrames::PatternByte(row, column) : WovenFrames::RowByte(row, column);
}

namespace {

// A second board's frames: its FPGA sizes them, field firstRow's rows first.
void SizeFramesByFpga(CcdCamera &camera, uint32_t firstRow)
{
    // setFpgaFramed returns the FPGA object, and the frame source reads its geometry, so both see
    // the same latched registers.
    camera.fpgaFrames =
        std::make_shared<FpgaFramedFrames>(camera.controller->setFpgaFramed(kFpgaBlankedFields), firstRow);
    camera.controller->setSensor(camera.fpgaFrames);
}

}  // namespace

const std::vector<std::vector<DeadPixel>> &Zorvell15DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{1024, 768}, {2047, 1}}, {{1024, 120}, {6, 6}}};
    return tables;
}

CcdCamera MakeZorvell15Camera()
{
    // Frame size 0 and fpga left false; kFpgaBlankedFields, applied by SizeFramesByFpga, is the
    // only rule set.
    CcdCamera camera = MakeCcdCamera(ids::kZorvell15, {0, 131072, TgForms::LongOnly}, Zorvell15DeadPixels());
    // The first field fills the odd rows.
    SizeFramesByFpga(camera, 1);
    return camera;
}

std::shared_ptr<SimController> MakeZorvell15()
{
    return MakeZorvell15Camera().controller;
}

const std::vector<std::vector<DeadPixel>> &Zorvell16DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{1280, 960}, {2559, 1}}, {{1280, 480}, {6, 6}}};
    return tables;
}

CcdCamera MakeZorvell16Camera()
{
    // Same construction as Zorvell15 with its own buffer and tables.
    CcdCamera camera = MakeCcdCamera(ids::kZorvell16, {0, 81920, TgForms::LongOnly}, Zorvell16DeadPixels());
    // The first field fills the odd rows.
    SizeFramesByFpga(camera, 1);
    return camera;
}

std::shared_ptr<SimController> MakeZorvell16()
{
    return MakeZorvell16Camera().controller;
}

const std::vector<std::vector<DeadPixel>> &Ccd2448DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{1224, 1020}, {2447, 1}}, {{408, 340}, {6, 6}}};
    return tables;
}

namespace {

// firstRow 0: with one field this gives plain progressive rows.
CcdCamera MakeSecondBoard2448(uint16_t productId)
{
    CcdCamera camera = MakeCcdCamera(productId, {0, 78336, TgForms::LongOnly}, Ccd2448DeadPixels());
    SizeFramesByFpga(camera, 0);
    return camera;
}

}  // namespace

CcdCamera MakeZorvell17Camera()
{
    return MakeSecondBoard2448(ids::kZorvell17);
}

CcdCamera MakeZorvell18Camera()
{
    return MakeSecondBoard2448(ids::kZorvell18);
}

std::shared_ptr<SimController> MakeZorvell17()
{
    return MakeZorvell17Camera().controller;
}

std::shared_ptr<SimController> MakeZorvell18()
{
    return MakeZorvell18Camera().controller;
}

namespace {

// One resolution of a board; each gives one dead-pixel table.
struct FrameSize {
    uint32_t width, height;
};
// transferBytes serves as both the transfer and the board buffer. The port picks usb3 or usb2 as
// the product id.
struct DeskornBoard {
    uint16_t usb3, usb2;
    uint32_t transferBytes;
    std::vector<FrameSize> sizes;
    const wire::Ad9928Handshake *handshake;  // the sensor's
    bool cooled;
};

// Models are 1-based, so model 1 is kBoards[0]. Anything outside 1 to kAd9928Models throws.
const DeskornBoard &DeskornOf(int model)
{
    static const std::vector<FrameSize> k6Mp{{2748, 2200}, {2748, 1092}}, k14Mp{{1360, 1024}},
        k28Mp{{1938, 1460}, {1610, 1212}, {1930, 1092}};
    // Built once; each entry points at a handshake constant, so the handshake pointers are never
    // null.
    static const DeskornBoard kBoards[kAd9928Models] = {
        {ids::kDeskorn01, ids::kDeskorn01Usb2, 175872, k6Mp, &wire::kAd9928Handshake6Mp, true},
        {ids::kDeskorn02, ids::kDeskorn02Usb2, 87040, k14Mp, &wire::kAd9928Handshake14Mp, true},
        {ids::kDeskorn03, ids::kDeskorn03Usb2, 175872, k6Mp, &wire::kAd9928Handshake6Mp, true},
        {ids::kDeskorn04, ids::kDeskorn04Usb2, 87040, k14Mp, &wire::kAd9928Handshake14Mp, true},
        {ids::kDeskorn05, ids::kDeskorn05Usb2, 131072, k28Mp, &wire::kAd9928Handshake28Mp, true},
        {ids::kDeskorn06, ids::kDeskorn06Usb2, 131072, k28Mp, &wire::kAd9928Handshake28Mp, true},
        {ids::kEbbrin01, ids::kEbbrin01Usb2, 175872, k6Mp, &wire::kAd9928Handshake6Mp, true},
        {ids::kEbbrin02, ids::kEbbrin02Usb2, 175872, k6Mp, &wire::kAd9928Handshake6Mp, true},
        {ids::kCestrel01, ids::kCestrel01Usb2, 131072, k6Mp, &wire::kAd9928Handshake6Mp, false},
        {ids::kCestrel02, ids::kCestrel02Usb2, 131072, k28Mp, &wire::kAd9928Handshake28Mp, false},
        {ids::kCestrel03, ids::kCestrel03Usb2, 131072, k28Mp, &wire::kAd9928Handshake28Mp, false},
        {ids::kCestrel04, ids::kCestrel04Usb2, 131072, k6Mp, &wire::kAd9928Handshake6Mp, false},
    };
    if (model < 1 || model > kAd9928Models)
        throw std::invalid_argument("no such AD9928 CCD model");
    return kBoards[model - 1];
}

}  // namespace

// Throws through DeskornOf for a model out of range.
const wire::Ad9928Handshake &DeskornHandshake(int model)
{
    return *DeskornOf(model).handshake;
}

bool Ad9928Cooled(int model)
{
    return DeskornOf(model).cooled;
}

// A USB 2.0 port gives the usb2 id and the fourth controller argument false; USB3 gives the usb3
// id and true.
Ad9928Camera MakeDeskornCamera(int model, bool usb2Port, Ad9928Board::Config config)
{
    const DeskornBoard &board = DeskornOf(model);
    Ad9928Camera camera{std::make_shared<SimController>(ids::kVendorId, usb2Port ? board.usb2 : board.usb3,
                                                        BoardKind::CcdAd9928, !usb2Port, SimCamera::kEndpointIn1),
                        std::make_shared<Ad9928Board>(config)};
    camera.controller->setAd9928Board(camera.board);
    camera.controller->setTransferBuffer(board.transferBytes);
    camera.controller->setBoardBuffer(board.transferBytes);
    camera.controller->setOpenSequence(OpenSequence::SelfCheckThenIdleCycle);
    std::vector<std::vector<DeadPixel>> tables;
    // Each table holds the frame's centre and its last column of row 0. For 2748 x 2200 that is
    // {1374, 1100} and {2747, 0}.
    for (const FrameSize &size : board.sizes)
        tables.push_back({{size.width / 2, size.height / 2}, {size.width - 1, 0}});
    std::vector<uint8_t> block = BuildDeviceDataBlock(tables);
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera.controller->setDataBlock(std::move(block));
    return camera;
}

// Fills the config from the model's table entry. DeskornHandshake runs first, so a bad model
// throws before any config is built.
Ad9928Camera MakeDeskornCamera(int model, bool usb2Port)
{
    Ad9928Board::Config config;
    config.handshake = DeskornHandshake(model);
    config.cooled = Ad9928Cooled(model);
    return MakeDeskornCamera(model, usb2Port, config);
}

std::shared_ptr<SimController> MakeDeskorn(int model, bool usb2Port)
{
    return MakeDeskornCamera(model, usb2Port).controller;
}

}  // namespace kestrio::sim
