// The 16-bit register map of the standard mobile-imaging sensors that several models of the
// family carry, by role, and the steps every such sensor takes alike.
#pragma once

#include <cstdint>

#include "drivers/framework.h"

namespace kestrio::drivers::cmos16 {

namespace reg {

constexpr uint16_t kModeSelect = 0x0100;  // 0 standby, kStreaming
constexpr uint16_t kSoftwareReset = 0x0103;
constexpr uint16_t kGroupHold = 0x0104;  // kHold, 0 release
constexpr uint16_t kDataFormat = 0x0112;
constexpr uint16_t kVtPixClkDiv = 0x0300, kVtSysClkDiv = 0x0302, kPrePllDiv = 0x0304, kPllMultiplier = 0x0306,
                   kOpPixClkDiv = 0x0308, kOpSysClkDiv = 0x030A;
constexpr uint16_t kXStart = 0x0344, kYStart = 0x0346, kXEnd = 0x0348, kYEnd = 0x034A;
constexpr uint16_t kOutputWidth = 0x034C, kOutputHeight = 0x034E;
constexpr uint16_t kScalingMode = 0x0400, kScalingFactor = 0x0404;
constexpr uint16_t kReadMode = 0x3040;
constexpr uint16_t kFrameLength = 0x300A;
constexpr uint16_t kLineLength = 0x300C;
constexpr uint16_t kIntegrationRows = 0x3012;
constexpr uint16_t kResetControl = 0x301A;
constexpr uint16_t kGainGreen1 = 0x3056, kGainBlue = 0x3058, kGainRed = 0x305A, kGainGreen2 = 0x305C;

constexpr uint16_t kStreaming = 0x0100;
constexpr uint16_t kHold = 0x0100;

}  // namespace reg

using drivers::RegisterWrite;
using drivers::WriteAll;

// The read-out window of one resolution.
struct WindowRow {
    uint16_t xStart, xEnd, yStart, yEnd, width, height;
    uint16_t readModeBinned;   // bin/skip mode 0
    uint16_t readModeSkipped;  // any other mode
    uint16_t frameLength;
};

// A soft reset, and the time the sensor takes to come back.
void ResetSensor(FamilyDriver &driver);

// The window registers of a row for the driver's bin/skip mode, from the x start to the frame
// length; extraColumns more columns are read on each side. The caller holds the group.
void WriteWindow(FamilyDriver &driver, const WindowRow &row, uint16_t extraColumns = 0);

// The four colour-channel gain codes under one hold, so that a frame never mixes old and new.
void WriteChannelGains(FamilyDriver &driver, uint16_t green, uint16_t blue, uint16_t red);

// The sensor to standby.
void Standby(FamilyDriver &driver);

}  // namespace kestrio::drivers::cmos16
