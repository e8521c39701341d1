// The frame a CCD board's FPGA sends: its registers 0 to 7 take effect at a latch pulse
// (register 9 written 1, then 0), register 8 runs it. Which latched registers give a line's
// bytes and a field's lines, and how many fields a frame has, differ from board to board
// (FpgaFrameRule); the latch and the run are the same on every one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace kestrio::sim {

struct FpgaFrameRule {
    uint16_t lineFirst, lineLast;    // a line's bytes: latched lineLast minus latched lineFirst
    uint16_t linesFirst, linesLast;  // a field's lines: latched linesLast minus latched linesFirst
    uint16_t fields;                 // fields of a frame; 0: as many as the run register holds
};

struct FpgaFrameGeometry {
    uint32_t lineBytes = 0, fieldLines = 0, fields = 0;
    uint32_t bytes() const { return lineBytes * fieldLines * fields; }
};

class CcdFpgaFrame {
public:
    static constexpr uint16_t kLatched = 8, kRun = 8, kLatch = 9;
    explicit CcdFpgaFrame(FpgaFrameRule rule) : rule_(rule) {}
    // Every FPGA register write the board takes, in order.
    void write(uint16_t reg, uint16_t value);
    // The frame the FPGA sends now: none while it is not run or has not latched all of its
    // window.
    std::optional<FpgaFrameGeometry> geometry() const;
    const std::map<uint16_t, uint16_t> &latched() const { return latched_; }

private:
    const FpgaFrameRule rule_;
    std::map<uint16_t, uint16_t> written_, latched_;
};

}  // namespace kestrio::sim
