// USB identities of the camera family, shared by the library's model rows and the simulated
// cameras so both sides always agree. One block of product IDs per driver family.
#pragma once

#include <cstdint>

namespace kestrio::ids {

// The family's vendor ID. Enumeration also accepts 0, which boards with an unprogrammed
// EEPROM report.
constexpr uint16_t kVendorId = 0x16D0;

// 16-bit-register CMOS sensors, large formats over USB3: block 0x1100.
// A USB3 model has a second row, with its own product ID, for operation on a USB2 port.
constexpr uint16_t kKelvast01 = 0x1101;
constexpr uint16_t kKelvast01Usb2 = 0x1102;
constexpr uint16_t kNolvarn04 = 0x1103;
constexpr uint16_t kNolvarn04Usb2 = 0x1104;
constexpr uint16_t kKelvast04 = 0x1105;
constexpr uint16_t kKelvast04Usb2 = 0x1106;
// Kelvast05 boards exist in two hardware variants; the second answers with its own IDs.
constexpr uint16_t kKelvast05 = 0x1107;
constexpr uint16_t kKelvast05Variant = 0x1108;
constexpr uint16_t kKelvast05Usb2 = 0x1109;
constexpr uint16_t kKelvast05Usb2Variant = 0x110A;

}  // namespace kestrio::ids
