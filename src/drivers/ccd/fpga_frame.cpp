/*
 * Drives the board FPGA that frames the timing generator's read-out. Bring-up holds the board with
 * run 0, walks the register table, loads window registers 0..7, pulses the latch and writes the
 * run value. An exposure in lines becomes a frame length and a shutter value: the shutter goes to
 * the generator and the frame length to the two FPGA registers, then a latch pulse follows. A
 * trigger count goes out as a hold, a pause, then the count.
 */
#include "drivers/ccd/fpga_frame.h"

#include "base/clock.h"
#include "usb/ezusb_base.h"

namespace kestrio::ccd {

namespace {

constexpr uint32_t kLineCountTop = 0xFFFFFFFEu;  // F = L + 1 must fit 32 bits
constexpr uint32_t kTriggerSettleMs = 10;

void LatchPulse(CEzusbBase &device)
{
    device.bFX2WriteFPGA(kFpgaLatch, 1);
    SleepMs(kFpgaLatchPulseMs);
    device.bFX2WriteFPGA(kFpgaLatch, 0);
}

}  // namespace

bool RunFpgaFramedTable(CEzusbBase &device, TgWriter &writer, const CcdInitTable &table, uint16_t speed,
                        const FpgaBoard &board, const std::atomic<bool> *abandon)
{
    device.bFX2WriteFPGA(kFpgaRun, 0);
    if (!RunCcdInitTable(writer, table, speed, nullptr, abandon))
        return false;
    for (uint16_t reg = 0; reg < kFpgaWindowRegisters; reg++)
        device.bFX2WriteFPGA(reg, board.window[reg]);
    LatchPulse(device);
    device.bFX2WriteFPGA(kFpgaRun, board.runValue);
    return true;
}

FpgaFrame FpgaFrameFor(const FpgaBoard &board, uint32_t lines)
{
    if (lines > kLineCountTop)
        lines = kLineCountTop;
    // The frame always exceeds the exposure: with minFrameLines 1000, 200 lines give F 1000 and
    // shutter 800 << 12, and 1500 lines give F 1501 and shutter 4096.
    const uint32_t frame = lines < board.minFrameLines ? board.minFrameLines : lines + 1;
    return {frame, (frame - lines) << 12};
}

void WriteFpgaExposure(CEzusbBase &device, TgWriter &writer, const FpgaBoard &board, uint32_t lines)
{
    const FpgaFrame frame = FpgaFrameFor(board, lines);
    writer.CcdTgWrite(kShutterRegister, frame.shutterValue);
    device.bFX2WriteFPGA(kFpgaFrameLow, static_cast<uint16_t>(frame.frameLines & 0xFFFF));
    device.bFX2WriteFPGA(kFpgaFrameHigh, static_cast<uint16_t>(frame.frameLines >> 16));
    LatchPulse(device);
}

bool WriteTriggerCount(CEzusbBase &device, uint16_t count)
{
    // Both writes are attempted even when the hold fails.
    const bool cleared = device.bFX2WriteFPGA(kFpgaTriggerCount, kTriggerHold);
    SleepMs(kTriggerSettleMs);
    const bool written = device.bFX2WriteFPGA(kFpgaTriggerCount, count);
    return cleared && written;
}

}  // namespace kestrio::ccd
