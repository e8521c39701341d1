// The board FPGA of the CCD boards that have one: it frames the read-out (frame length in
// lines, the active window), runs or holds the board, latches new values, and on the triggered
// board counts the frames it may send. Its registers take unmasked 0x0D writes.
#pragma once

#include <cstdint>

#include "drivers/ccd/init_table.h"
#include "drivers/ccd/tg_write.h"

namespace kestrio {
class CEzusbBase;
}

namespace kestrio::ccd {

constexpr uint16_t kFpgaFrameLow = 0, kFpgaFrameHigh = 1;
constexpr uint16_t kFpgaWindowRegisters = 8;  // registers 0..7
constexpr uint16_t kFpgaRun = 8;
constexpr uint16_t kFpgaLatch = 9;
constexpr uint16_t kFpgaTriggerCount = 10;
constexpr uint32_t kFpgaLatchPulseMs = 10;
// The timing generator's shutter register: the frame's lines outside the exposure, << 12.
constexpr unsigned kShutterRegister = 0x64;
// Trigger counts: frames held back, and free running.
constexpr uint16_t kTriggerHold = 0;
constexpr uint16_t kTriggerFreeRun = 0xFFFF;

struct FpgaBoard {
    uint16_t minFrameLines;
    uint16_t window[kFpgaWindowRegisters];  // registers 0..7 at bring-up
    uint16_t runValue;
};

// The register table framed by the FPGA: run 0, the table (the first failed write ends the
// bring-up with the board held), the window, a latch pulse, the run value. A table walk
// abandoned (RunCcdInitTable) leaves the board held too.
bool RunFpgaFramedTable(CEzusbBase &device, TgWriter &writer, const CcdInitTable &table, uint16_t speed,
                        const FpgaBoard &board, const std::atomic<bool> *abandon = nullptr);

struct FpgaFrame {
    uint32_t frameLines;  // F: at least the shortest frame, at least one line beyond the exposure
    uint32_t shutterValue;
};
// The frame of an exposure of `lines` lines. Lines beyond what the two frame-length registers
// hold are held at their top.
FpgaFrame FpgaFrameFor(const FpgaBoard &board, uint32_t lines);
// Shutter register, frame length, latch pulse; the results are not reported.
void WriteFpgaExposure(CEzusbBase &device, TgWriter &writer, const FpgaBoard &board, uint32_t lines);

// The trigger-count register: 0 first, and 10 ms later the count, so a count equal to the last
// one still starts new frames. False when either write failed.
bool WriteTriggerCount(CEzusbBase &device, uint16_t count);

}  // namespace kestrio::ccd
