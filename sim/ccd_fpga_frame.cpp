/*
 * Records FPGA register writes and copies registers 0 to 7 into the latched set when the latch
 * register goes from 1 to 0. Geometry then derives the frame size from the latched values under
 * the board's rule, once the run register is nonzero.
 */
#include "ccd_fpga_frame.h"

namespace kestrio::sim {

void CcdFpgaFrame::write(uint16_t reg, uint16_t value)
{
    const auto latch = written_.find(kLatch);
    // A register never written keeps its earlier latched value.
    if (reg == kLatch && value == 0 && latch != written_.end() && latch->second == 1) {
        for (uint16_t r = 0; r < kLatched; r++) {
            const auto it = written_.find(r);
            if (it != written_.end())
                latched_[r] = it->second;
        }
    }
    written_[reg] = value;
}

std::optional<FpgaFrameGeometry> CcdFpgaFrame::geometry() const
{
    const auto run = written_.find(kRun);
    if (run == written_.end() || run->second == 0 || latched_.size() < kLatched)
        return std::nullopt;
    const auto span = [this](uint16_t first, uint16_t last) -> uint32_t {
        const uint16_t from = latched_.at(first), to = latched_.at(last);
        // An equal or reversed pair gives 0 instead of wrapping.
        return to > from ? to - from : 0u;
    };
    return FpgaFrameGeometry{span(rule_.lineFirst, rule_.lineLast), span(rule_.linesFirst, rule_.linesLast),
            rule_.fields != 0 ? rule_.fields : run->second};
}

}  // namespace kestrio::sim
