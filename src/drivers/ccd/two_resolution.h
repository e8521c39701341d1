// The CCD cameras that read their sensor in two ways, in full (interlaced or progressive) and
// binned, each readout with its own timing-generator table per board form, its own wire layout,
// exposure constants, field count and Bayer order. A still at the other readout switches the
// timing generator for one frame, with the model's exposure for it. A model is a
// TwoResolutionModel record and its device classes over the templates below.
#pragma once

#include <atomic>
#include <cstdint>

#include "drivers/ccd/fx2_ccd.h"
#include "drivers/ccd/readout_tables.h"

namespace kestrio::ccd {

// An exposure as whole frame periods in one register (from frameBase) and the rest of a period
// as lines in another: lineRegister := (lineTop - L) << 12, 0 once L passes lineTop. A board
// whose exposure stays within one frame has no frame register (frameClocks 0).
struct ReadoutExposure {
    uint32_t frameClocks;  // a frame period in pixel clocks of the slow clock; the fast one halves it
    unsigned frameRegister;
    uint32_t frameBase;
    unsigned lineRegister;
    uint32_t lineTop;
    uint32_t lineClocks;   // clocks of a line of the rest
    uint32_t restOffset;   // clocks of the rest before its first line
    uint32_t restMin, restMax;  // the rest (µs) is held within these before it becomes lines
};

struct ReadoutExposureValues {
    bool hasFrameValue;
    uint32_t frameValue, lineValue;
};

// The registers of an exposure of `us` at a speed (1 the fast clock, any other the slow one).
ReadoutExposureValues ReadoutExposureOf(const ReadoutExposure &exposure, uint32_t us, uint16_t speed);
void WriteReadoutExposure(TgWriter &writer, const ReadoutExposure &exposure, uint32_t us, uint16_t speed);

// A still's exposure traded against gain: an exposure the still's readout cannot reach is
// shortened to `longest` and the gain raised in proportion (held at maxGain), a shorter one is
// taken at gain 100 with the time stretched by the gain.
struct StillExposure {
    uint32_t us;
    uint16_t gain;
};
StillExposure TradeStillExposure(uint32_t us, uint16_t gain, uint32_t longest, uint16_t maxGain);

}  // namespace kestrio::ccd

namespace kestrio::drivers::ccd {

constexpr unsigned kShortForm = 0, kLongForm = 1;

struct TwoResolutionReadout {
    KestrioResolution frame;  // the frame the board sends
    FieldWeaveLayout layout;
    int restartLimit;         // frames started again within one read after a chunk of a wrong length
    int fields;               // what get_Field reports
    int bayerOrder;
    ReadoutExposure exposure[2];  // by board form
    uint32_t range[2][3];         // the exposure range (minimum, maximum, default) by board form
    // The image cut from the frame in place (width 0: the frame is the image).
    struct {
        uint32_t width, height, x, y;
    } crop = {0, 0, 0, 0};
    // A board whose FPGA frames the readout: its set-up around the table, and the exposure as
    // lines that stretch its frame (in place of `exposure`).
    const FpgaBoard *fpga = nullptr;
    LineTiming lineTiming = {};
};

struct TwoResolutionModel {
    const CcdReadoutTables *tables;
    TwoResolutionReadout readouts[2];  // full, binned
    GainCode gain[2];                  // by board form
    uint32_t unknownBoardRange[3];     // the range before any open has told the board
    // A still at the full readout from the binned preview: its exposure is this many times the
    // preview's; on a board form that trades, what the full readout cannot reach becomes gain.
    uint32_t stillExposureFactor;
    bool stillTradesGain[2];
    uint32_t deadlineMs;
    // Whether a still is rendered in its own readout's Bayer order (else the preview's context's),
    // a still that cannot be rendered then failing.
    bool stillInItsOwnOrder = false;
    // Whether the full readout's table carries the exposure and gain (its slots): a still's are
    // then handed to the walk, not written after it.
    bool fullTableTakesExposure = false;
    // A still at the binned readout from the full preview: its exposure divided by this.
    uint32_t stillExposureDivisor = 1;
    // The wait after a still's switch before its frame is read, at the slow and the fast speed.
    uint32_t stillSettleMs[2] = {0, 0};
};

// The readout of a frame of width x height: the full readout's own size, else the binned one.
unsigned ReadoutOfFrame(const TwoResolutionModel &model, unsigned width, unsigned height);

// The board form last told by an open (the ranges and the exposure path use it; no getter opens
// the device to learn it).
class TwoResolutionState {
public:
    virtual ~TwoResolutionState() = default;
    std::atomic<bool> boardKnown{false};
};

// The holder's values of a colour model: its ranges, full resolution, colour matrix (rows as
// stored), white-balance pre-gains and raw curve, the automatic-exposure limits, one defect table
// per resolution.
struct TwoResolutionColour {
    uint16_t gainRange[3];
    uint32_t expoRange[3];
    unsigned width, height;
    const double *colorMatrix;
    int preGains[3];
    const uint8_t *rawCurve;
    uint32_t aeTimeLimit;
    uint16_t aeGainLimit;
};
HolderDefaults TwoResolutionDefaults(const TwoResolutionColour &colour);

// The framework's operations of a two-resolution model; traits.sensor is its record.
SensorOps TwoResolutionOps();
// The framework traits of a model: its rows, frames and holder defaults, these operations.
ModelTraits TwoResolutionTraits(const TwoResolutionModel &model, const ResolutionRow *resolutions,
                                const KestrioResolution *readSizes, const HolderDefaults &holder);
// The exposure range of a resolution on the board last opened (the unknown board's before any).
void TwoResolutionRange(const FamilyDriver &driver, unsigned index, uint32_t range[3]);
int TwoResolutionFields(FamilyDriver &driver);
int TwoResolutionStillOrder(const FamilyDriver &driver, unsigned index);
int ReadTwoResolutionFrame(FamilyDriver &driver, uint8_t *data, size_t capacity, unsigned width, unsigned height,
                           const std::atomic<uint8_t> &readEnable);

// The board: four transfers of the model's size, the write form by its revision byte at each
// open (or the one form of a board that has one), chunks woven by the layout of the read's
// readout.
template <class Base, TgFormRule Rule = TgFormRule::LongOnRevisionOne>
class TwoResolutionBoard : public CcdBoard<Base, Rule> {
public:
    using CcdBoard<Base, Rule>::CcdBoard;
    bool CopyTransferChunk(FrameReadState &state, unsigned transfer) const override
    {
        if (state.copyState == nullptr)
            return false;
        return CopyFieldWeaveChunk(state, transfer, state.Chunk(transfer),
                                   *static_cast<FieldWeaveCursor *>(state.copyState));
    }
};

// The device object: a speed change restarts the stream (the table takes it at the open).
template <class CommUsbMODEL, class CdtusbMODEL>
class TwoResolutionCommUsb : public CcdCommUsb<CommUsbMODEL, CdtusbMODEL, true>, public TwoResolutionState {
public:
    using CcdCommUsb<CommUsbMODEL, CdtusbMODEL, true>::CcdCommUsb;
    int GetField() override { return TwoResolutionFields(*this); }
    int StillBayerOrder(unsigned index) override { return TwoResolutionStillOrder(*this, index); }
    int GrabFrame(uint8_t *data, size_t capacity, unsigned width, unsigned height,
                  const std::atomic<uint8_t> &readEnable, bool) override
    {
        return ReadTwoResolutionFrame(*this, data, capacity, width, height, readEnable);
    }
};

}  // namespace kestrio::drivers::ccd

namespace kestrio {
class StreamingCamera;
}

namespace kestrio::drivers::ccd {
// get_ExpTimeRange of these models: the range of the preview resolution on the board last opened.
HRESULT ReportTwoResolutionRange(StreamingCamera &camera, unsigned *minUs, unsigned *maxUs, unsigned *defUs);
}  // namespace kestrio::drivers::ccd
