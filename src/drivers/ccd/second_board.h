// The second boards of the two-resolution CCD cameras: an FPGA holds the frame timing, so an
// exposure is a number of lines that the FPGA frame is stretched to (up to 60 s), the generator
// takes the long write form only, and each readout's table is loaded framed by the FPGA. A
// model is a TwoResolutionModel built from these helpers.
#pragma once

#include "drivers/ccd/tables_second_board.h"
#include "drivers/ccd/two_resolution.h"

namespace kestrio::drivers::ccd {

// Pixel clocks per 10,000 µs: 14.3182 MHz at speed 0, 28.6364 MHz at speed 1.
constexpr uint32_t kSecondBoardSlowClock = 143182, kSecondBoardFastClock = 286364;

// A readout of frames of `frame` laid out as `layout`, its board values (table and FPGA window),
// the clocks of a line of its exposure and the board's exposure range. A wrong chunk restarts
// the frame once.
constexpr TwoResolutionReadout FpgaFramedReadout(KestrioResolution frame, const FieldWeaveLayout &layout,
                                                 const kestrio::ccd::SecondBoardReadout &board, uint32_t lineClocks,
                                                 const uint32_t (&range)[3])
{
    TwoResolutionReadout readout{};
    readout.frame = frame;
    readout.layout = layout;
    readout.restartLimit = 1;
    readout.fields = static_cast<int>(layout.fields);
    readout.bayerOrder = 0;
    for (auto &formRange : readout.range)
        for (int i = 0; i < 3; i++)
            formRange[i] = range[i];
    readout.fpga = &board.fpga;
    readout.lineTiming = {kSecondBoardSlowClock, kSecondBoardFastClock, lineClocks, {range[0], range[1], range[2]}};
    return readout;
}

// The readout with frames in another Bayer order (0 GBRG, 1 RGGB, 2 BGGR, 3 GRBG).
constexpr TwoResolutionReadout InBayerOrder(TwoResolutionReadout readout, int order)
{
    readout.bayerOrder = order;
    return readout;
}

// The readout with its image cut from the frame in place.
constexpr TwoResolutionReadout CroppedTo(TwoResolutionReadout readout, uint32_t width, uint32_t height, uint32_t x,
                                         uint32_t y)
{
    readout.crop = {width, height, x, y};
    return readout;
}

// What a second-board model differs in beyond its readouts.
struct SecondBoardValues {
    GainCode gain;
    uint32_t range[3];
    // A still at the full readout: its exposure times stillFactor; at the binned one divided by
    // stillDivisor; then traded for gain past the range's top.
    uint32_t stillFactor, stillDivisor;
    uint32_t stillSettleMs[2];  // slow, fast speed
    // A still rendered in its own readout's Bayer order (a still that cannot be rendered fails).
    bool stillInItsOwnOrder = false;
};

constexpr TwoResolutionModel SecondBoardModel(const CcdReadoutTables *tables, const TwoResolutionReadout &full,
                                              const TwoResolutionReadout &binned, const SecondBoardValues &values)
{
    TwoResolutionModel model{};
    model.tables = tables;
    model.readouts[0] = full;
    model.readouts[1] = binned;
    model.gain[0] = model.gain[1] = values.gain;
    for (int i = 0; i < 3; i++)
        model.unknownBoardRange[i] = values.range[i];
    model.stillExposureFactor = values.stillFactor;
    model.stillExposureDivisor = values.stillDivisor;
    model.stillTradesGain[0] = model.stillTradesGain[1] = true;
    model.deadlineMs = 64000;
    model.stillSettleMs[0] = values.stillSettleMs[0];
    model.stillSettleMs[1] = values.stillSettleMs[1];
    model.stillInItsOwnOrder = values.stillInItsOwnOrder;
    return model;
}

// The tables of a board that has one form: the same table in either slot.
constexpr CcdReadoutTables LongFormTables(const kestrio::ccd::SecondBoardReadout (&readouts)[2])
{
    return {&readouts[0].table, &readouts[0].table, &readouts[1].table, &readouts[1].table};
}

}  // namespace kestrio::drivers::ccd
