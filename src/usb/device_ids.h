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
constexpr uint16_t kNolvarn05 = 0x110B;
constexpr uint16_t kNolvarn05Usb2 = 0x110C;
// Nolvarn06 boards come in the same two variants as Kelvast05's.
constexpr uint16_t kNolvarn06 = 0x110D;
constexpr uint16_t kNolvarn06Variant = 0x110E;
constexpr uint16_t kNolvarn06Usb2 = 0x110F;
constexpr uint16_t kNolvarn06Usb2Variant = 0x1110;
// The 14 and 18 MP sensors on the USB3 board.
constexpr uint16_t kNolvarn07 = 0x1111;
constexpr uint16_t kNolvarn07Usb2 = 0x1112;
constexpr uint16_t kNolvarn09 = 0x1113;
constexpr uint16_t kNolvarn09Usb2 = 0x1114;
constexpr uint16_t kSarvex01 = 0x1115;
constexpr uint16_t kSarvex01Usb2 = 0x1116;
// The 0x30xx-register sensors of 3.1 MP.
constexpr uint16_t kKelvast02 = 0x1121;
constexpr uint16_t kKelvast02Usb2 = 0x1122;
constexpr uint16_t kNolvarn01 = 0x1123;
constexpr uint16_t kNolvarn01Usb2 = 0x1124;
// The 0x30xx-register sensor of 1080p.
constexpr uint16_t kNolvarn02 = 0x1125;
constexpr uint16_t kNolvarn02Usb2 = 0x1126;
// FX2 boards with 1.2 MP sensors: one row each.
constexpr uint16_t kBrannoc01 = 0x1127;
constexpr uint16_t kBrannoc16 = 0x1128;
// The 2048 x 1536 0x30xx sensor on a USB2-only board.
constexpr uint16_t kHestrim04 = 0x1129;
// FX2 boards with 8 MP and 9 MP standard-map sensors over USB2, one row each: the PLL design and
// the hardware-window design.
constexpr uint16_t kBrannoc09 = 0x1140;
constexpr uint16_t kBrannoc10 = 0x1141;
constexpr uint16_t kBrannoc11 = 0x1142;
constexpr uint16_t kBrannoc12 = 0x1143;
constexpr uint16_t kDervale05 = 0x1144;
constexpr uint16_t kDervale06 = 0x1145;
// The 14 MP sensor on the FX2 board: one row each.
constexpr uint16_t kBrannoc14 = 0x112A;
constexpr uint16_t kDervale08 = 0x112B;
constexpr uint16_t kFyllane03 = 0x112C;
// The 1.2 MP 0x30xx sensors on the 81,920-byte FX2 board: block 0x1180.
constexpr uint16_t kDervale09 = 0x1180;
constexpr uint16_t kHestrim01 = 0x1181;
// The 10 MP sensor on the 114,688-byte FX2 board, with a hardware region of interest.
constexpr uint16_t kBrannoc13 = 0x1182;
constexpr uint16_t kDervale07 = 0x1183;
constexpr uint16_t kFyllane04 = 0x1184;
// The same sensor read whole.
constexpr uint16_t kJorvane01 = 0x1185;
// The 14 MP sensor read in eight small modes, cropped by the board.
constexpr uint16_t kFyllane05 = 0x118E;

// 8-bit-register 5 MP sensors on FX2 boards: Brannoc08's row carries two IDs.
constexpr uint16_t kBrannoc08 = 0x1160;
constexpr uint16_t kBrannoc08Second = 0x1161;
constexpr uint16_t kBrannoc15 = 0x1162;
constexpr uint16_t kDervale04 = 0x1163;
constexpr uint16_t kBrannoc20 = 0x1164;
constexpr uint16_t kVastri02 = 0x1165;

// 8-bit-register CMOS sensors, small formats on USB2 boards: block 0x1200.
constexpr uint16_t kBrannoc02 = 0x1201;
constexpr uint16_t kFyllane01 = 0x1202;
constexpr uint16_t kBrannoc03 = 0x1203;
constexpr uint16_t kBrannoc04 = 0x1204;
constexpr uint16_t kDervale01 = 0x1205;
constexpr uint16_t kBrannoc05 = 0x1206;

// Sony-sensor CMOS cameras behind FX2 controllers: block 0x1300.
constexpr uint16_t kKelvast06 = 0x1301;
constexpr uint16_t kKelvast06Usb2 = 0x1302;
constexpr uint16_t kNolvarn08 = 0x1303;
constexpr uint16_t kNolvarn08Usb2 = 0x1304;
// The three-readout USB2 board.
constexpr uint16_t kDervale10 = 0x1305;
// 12-bit output.
constexpr uint16_t kPavrel01 = 0x1306;
constexpr uint16_t kPavrel01Usb2 = 0x1307;
// 14-bit output, its sensor over the controller's I2C relay.
constexpr uint16_t kPavrel05 = 0x1308;
constexpr uint16_t kPavrel05Usb2 = 0x1309;
// Sony-sensor FX3 boards with the I2C relay: 2.3 MP at 12 bits, 6.3 MP at 14 bits.
constexpr uint16_t kPavrel02 = 0x1320;
constexpr uint16_t kPavrel02Usb2 = 0x1321;
constexpr uint16_t kPavrel03 = 0x1322;
constexpr uint16_t kPavrel03Usb2 = 0x1323;
// The 16 MP camera behind the board's FPGA and SPI relay.
constexpr uint16_t kNolvarn10 = 0x130A;
constexpr uint16_t kNolvarn10Usb2 = 0x130B;

// CCD cameras behind FX2 controllers: block 0x1400.
constexpr uint16_t kWyrdane01 = 0x1401;
constexpr uint16_t kWyrdane10 = 0x1402;
constexpr uint16_t kWyrdane15 = 0x1403;
constexpr uint16_t kWyrdane06 = 0x1404;
constexpr uint16_t kWyrdane07 = 0x1405;
constexpr uint16_t kAmbrel01 = 0x1406;
// The 1360 x 1024 CCD cameras on FX2 boards: sub-block 0x1420.
constexpr uint16_t kWyrdane02 = 0x1420;
constexpr uint16_t kWyrdane03 = 0x1421;
constexpr uint16_t kYvarin01 = 0x1422;
constexpr uint16_t kYvarin02 = 0x1423;
constexpr uint16_t kWyrdane04 = 0x1424;
constexpr uint16_t kWyrdane05 = 0x1425;
// CCD cameras of 0.8 to 2 MP behind FX2 controllers, with and without the board's FPGA, and
// the PAL cameras of the FPGA board: sub-block 0x1450.
constexpr uint16_t kZorvell01 = 0x1450;
constexpr uint16_t kZorvell06 = 0x1451;
constexpr uint16_t kZorvell12 = 0x1452;
constexpr uint16_t kZorvell13 = 0x1453;
constexpr uint16_t kZorvell14 = 0x1454;
constexpr uint16_t kWyrdane08 = 0x1455;
constexpr uint16_t kWyrdane09 = 0x1456;
constexpr uint16_t kWyrdane11 = 0x1457;
constexpr uint16_t kWyrdane12 = 0x1458;
constexpr uint16_t kWyrdane13 = 0x1459;
constexpr uint16_t kWyrdane14 = 0x145A;
// The second group of 1360 x 1024 CCD cameras on FX2 boards: sub-block 0x1430.
constexpr uint16_t kYvarin03 = 0x1430;
constexpr uint16_t kZorvell02 = 0x1431;
constexpr uint16_t kZorvell03 = 0x1432;
constexpr uint16_t kZorvell04 = 0x1433;
constexpr uint16_t kZorvell05 = 0x1434;
constexpr uint16_t kYvarin05 = 0x1435;
// The two-resolution CCD cameras on FX2 boards: sub-block 0x1460.
constexpr uint16_t kZorvell07 = 0x1460;
constexpr uint16_t kZorvell08 = 0x1461;
constexpr uint16_t kZorvell09 = 0x1462;
constexpr uint16_t kZorvell10 = 0x1463;
constexpr uint16_t kZorvell11 = 0x1464;
// The second-board two-resolution CCD cameras and Yvarin04: sub-block 0x1480.
constexpr uint16_t kZorvell15 = 0x1480;
constexpr uint16_t kZorvell16 = 0x1481;
constexpr uint16_t kZorvell17 = 0x1482;
constexpr uint16_t kZorvell18 = 0x1483;
constexpr uint16_t kYvarin04 = 0x1484;
// Cooled CCD cameras with the AD9928 front end behind FX3 controllers: a USB3 row and a USB
// 2.0 port row each.
constexpr uint16_t kDeskorn01 = 0x1407;
constexpr uint16_t kDeskorn01Usb2 = 0x1408;
constexpr uint16_t kDeskorn02 = 0x1409;
constexpr uint16_t kDeskorn02Usb2 = 0x140A;
constexpr uint16_t kDeskorn03 = 0x140B;
constexpr uint16_t kDeskorn03Usb2 = 0x140C;
constexpr uint16_t kDeskorn04 = 0x140D;
constexpr uint16_t kDeskorn04Usb2 = 0x140E;
constexpr uint16_t kDeskorn05 = 0x140F;
constexpr uint16_t kDeskorn05Usb2 = 0x1410;
// AD9928 CCD cameras behind FX3 controllers, second group (cooled and uncooled): block 0x1440.
constexpr uint16_t kDeskorn06 = 0x1440;
constexpr uint16_t kDeskorn06Usb2 = 0x1441;
constexpr uint16_t kEbbrin01 = 0x1442;
constexpr uint16_t kEbbrin01Usb2 = 0x1443;
constexpr uint16_t kEbbrin02 = 0x1444;
constexpr uint16_t kEbbrin02Usb2 = 0x1445;
constexpr uint16_t kCestrel01 = 0x1446;
constexpr uint16_t kCestrel01Usb2 = 0x1447;
constexpr uint16_t kCestrel02 = 0x1448;
constexpr uint16_t kCestrel02Usb2 = 0x1449;
constexpr uint16_t kCestrel03 = 0x144A;
constexpr uint16_t kCestrel03Usb2 = 0x144B;
constexpr uint16_t kCestrel04 = 0x144C;
constexpr uint16_t kCestrel04Usb2 = 0x144D;
// Sony-sensor FX3 boards, second group: block 0x1330.
// The monochrome 6.3 MP camera on Pavrel03's board.
constexpr uint16_t kPavrel07 = 0x1330;
constexpr uint16_t kPavrel07Usb2 = 0x1331;
// The 2.3 MP camera whose sensor sits behind the board's FPGA relay.
constexpr uint16_t kPavrel04 = 0x1332;
constexpr uint16_t kPavrel04Usb2 = 0x1333;
// The 2.3 MP camera with a software trigger and exposures to 1000 s.
constexpr uint16_t kQestra01 = 0x1334;
constexpr uint16_t kQestra01Usb2 = 0x1335;
// The 2.3 MP cameras with a fan and a software trigger behind the board's FPGA relay.
constexpr uint16_t kRovask01 = 0x1336;
constexpr uint16_t kRovask01Usb2 = 0x1337;
constexpr uint16_t kRovask02 = 0x1338;
constexpr uint16_t kRovask02Usb2 = 0x1339;
// Rovask02's grey twin.
constexpr uint16_t kRovask03 = 0x133A;
constexpr uint16_t kRovask03Usb2 = 0x133B;
// The 6.3 MP camera on the I2C relay behind such an FPGA, with a hardware region of interest.
constexpr uint16_t kRovask04 = 0x133C;
constexpr uint16_t kRovask04Usb2 = 0x133D;
// The 12 MP camera whose FPGA and Sony-form SPI writes share one request.
constexpr uint16_t kPavrel06 = 0x133E;
constexpr uint16_t kPavrel06Usb2 = 0x133F;

// The 3.1 MP sensor with 8-bit register numbers on FX2 boards: block 0x1210.
constexpr uint16_t kBrannoc06 = 0x1210;
constexpr uint16_t kBrannoc07 = 0x1211;
constexpr uint16_t kBrannoc17 = 0x1212;
constexpr uint16_t kBrannoc18 = 0x1213;
constexpr uint16_t kBrannoc19 = 0x1214;
// 8-bit-register CMOS sensors, 2 to 5 MP, second group: block 0x1220. The 5.1 MP USB3 cameras,
// each with a USB2-port row; Nolvarn03's rows carry a second board's ID in their third slot.
constexpr uint16_t kKelvast03 = 0x1220;
constexpr uint16_t kKelvast03Usb2 = 0x1221;
constexpr uint16_t kNolvarn03 = 0x1222;
constexpr uint16_t kNolvarn03Third = 0x1223;
constexpr uint16_t kNolvarn03Usb2 = 0x1224;
constexpr uint16_t kNolvarn03Usb2Third = 0x1225;
// The 3.1 MP cameras on FX2 boards; Fyllane06 shows Fyllane02's display name.
constexpr uint16_t kFyllane02 = 0x1226;
constexpr uint16_t kDervale03 = 0x1227;
constexpr uint16_t kFyllane06 = 0x1228;
constexpr uint16_t kDervale02 = 0x1229;
// The 1.2 MP 0x30xx sensor on the 81,920-byte FX2 board with 12-bit samples: block 0x1186.
constexpr uint16_t kHestrim02 = 0x1186;
constexpr uint16_t kHestrim03 = 0x1187;
constexpr uint16_t kHestrim05 = 0x1188;
// Their later board with a software trigger.
constexpr uint16_t kHestrim06 = 0x1189;
constexpr uint16_t kHestrim07 = 0x118A;
constexpr uint16_t kHestrim08 = 0x118B;
// The last 1.2 MP models: Vastri01 (Hestrim02's camera under its own name) and Tervash01, whose
// board's FPGA times, crops and counts the frames.
constexpr uint16_t kVastri01 = 0x1215;
constexpr uint16_t kTervash01 = 0x1216;

}  // namespace kestrio::ids

namespace kestrio {

// What follows the four transfers in a model's open sequence; the board of each model takes
// only its own.
enum class OpenSequence {
    PauseThenSelfCheck,     // A: 50 ms pause, self-check
    SelfCheckThenIdleCycle, // B: self-check, then device states 1, 0, 1
    SelfCheckOnly,          // C
    SelfCheckThenStop,      // D: self-check, then device state 0
};

// What an open of the device came to. A camera that is no longer there is the host's state to
// learn; one that is there and would not open is a failure of the device or of the machine.
enum class OpenResult {
    Ready,   // open and past its open sequence
    Gone,    // not at its bus and address any more (or another device is there now)
    Failed,  // there, but no memory, a libusb error, or its self-check or open sequence failed
};

}  // namespace kestrio

// The vendor-request protocol of the controller firmware. The library and the simulated
// controller both take the codes, masks and reply bytes from here, so they cannot drift apart.
namespace kestrio::wire {

// bmRequestType of every vendor request: vendor, device, IN or OUT.
constexpr uint8_t kRequestIn = 0xC0;
constexpr uint8_t kRequestOut = 0x40;

// Request 0x0B of the Sony-sensor FX2 boards carries several commands, told apart by the
// selector in the (masked) wIndex: a sensor register write (selector | register), the readout
// mode, the sample bit depth.
constexpr uint16_t kSonyRegisterSelector = 0x1000;
constexpr uint16_t kSonyModeSelector = 0x2000;
constexpr uint16_t kSonyBitDepthSelector = 0x0200;

// Every control transfer waits at most this long.
constexpr unsigned kControlTimeoutMs = 1000;

// bRequest codes. Several codes mean different things on different boards (0x0B is a sensor
// write on CMOS boards and an SPI write on FX3 Sony boards; 0x0D is an FPGA write or the high
// half of an AD9928 write); the firmware knows its board.
constexpr uint8_t kSetDeviceState = 0x01;
// OUT, CCD boards: a timing-generator register write, short (no data) or long (5 bytes) form.
constexpr uint8_t kCcdTgWrite = 0x08;
constexpr uint8_t kSensorRead = 0x0A;
constexpr uint8_t kBoardSpeed = 0x0A;  // OUT, FX2 CMOS boards
// The sensor requests of the boards whose 0x0A carries the speed.
constexpr uint8_t kSensorReadAlt = 0x12;
constexpr uint8_t kSensorWriteAlt = 0x13;
constexpr uint8_t kSensorWrite = 0x0B;
constexpr uint8_t kSpiWrite = 0x0B;
constexpr uint8_t kReadFpga32 = 0x0C;
constexpr uint8_t kFpgaWrite = 0x0D;
constexpr uint8_t kAd9928High = 0x0D;
constexpr uint8_t kAd9928Low = 0x0E;      // IN
constexpr uint8_t kVendorCommand0E = 0x0E; // OUT
constexpr uint8_t kReadStatusByte = 0x10;
constexpr uint8_t kSelfCheck = 0x16;
constexpr uint8_t kPing = 0x17;
constexpr uint8_t kFwVersion = 0x1E;
constexpr uint8_t kHwVersion = 0x1F;
constexpr uint8_t kBlockRead = 0x20;
constexpr uint8_t kVendorCommand25 = 0x25;
// The I2C relay of the Sony-sensor boards with 16-bit register addresses: a write (masked
// value and register, one-byte acknowledgement) and a read (plain register, the value byte then
// the acknowledgement).
constexpr uint8_t kSonyI2cWrite = 0x26;
constexpr uint8_t kSonyI2cRead = 0x27;
// The identification registers of the 3.1 MP sensor on the I2C relay and the pair it shows.
constexpr uint16_t kSonyI2cIdRegister = 0x3484;  // and the next one
constexpr uint8_t kSonyI2cSensorId[2] = {0x52, 0x01};
// The identification register of the 2.3 MP sensor and of the 6.3 MP sensor, and the value
// each shows once it is up.
constexpr uint16_t kSony23IdRegister = 0x3010;
constexpr uint8_t kSony23SensorId = 0x21;
constexpr uint16_t kSony63IdRegister = 0x3037;
constexpr uint8_t kSony63SensorId = 0x08;
// The word the 16 MP Sony board answers to its identification read (request 0x0A, wValue the
// sensor-write mask, wIndex its complement).
constexpr uint16_t kSonyFpgaBoardId = 0x4E0A;
// The word of the 2.3 MP Sony board whose FPGA relays every sensor register.
constexpr uint16_t kSonyRelayBoardId = 0x2304;
// The words of the Rovask boards (relay, frame count and fan): Pavrel02's sensor, Pavrel04's.
constexpr uint16_t kRovask01BoardId = 0x2305;
constexpr uint16_t kRovask02BoardId = 0x2306;
constexpr uint16_t kRovask03BoardId = 0x2307;
// The word of the 12 MP board.
constexpr uint16_t kPavrel06BoardId = 0x4C06;
constexpr uint8_t kDmaClear = 0x2A;
constexpr uint8_t kDeviceFlag = 0x2E;
constexpr uint8_t kResMode = 0x2F;
constexpr uint8_t kSt4State = 0x81;
constexpr uint8_t kSt4Guide = 0x82;        // + direction 0..4
constexpr uint8_t kUartRead = 0xEB;
constexpr uint8_t kUartWrite = 0xEC;
constexpr uint8_t kLedState = 0xED;
constexpr uint8_t kEepromWrite = 0xEE;
constexpr uint8_t kEepromRead = 0xEF;

// wIndex of SetDeviceState; states the firmware knows.
constexpr uint16_t kDeviceStateIndex = 0x000F;
constexpr uint8_t kStateStopped = 0;
constexpr uint8_t kStateIdle = 1;
constexpr uint8_t kStateStreaming = 3;

// The first reply byte of a passed self-check and of an accepted register write.
constexpr uint8_t kAck = 8;
// What our firmware puts in the self-check's second reply byte; the library ignores it.
constexpr uint8_t kSelfCheckSecondByte = 0x5A;

// wIndex prefixes of the two FX3 SPI write forms.
constexpr uint16_t kSpiLowPage = 0x1000;
constexpr uint16_t kSpiHighPage = 0x1100;

// The ST4 guide port counts pulse lengths in units of this many milliseconds.
constexpr uint32_t kSt4UnitMs = 30;

// Wire masks: fixed functions of the 16-bit random value the camera received in the self-check.
// Each scrambled request kind has its own salt and its own two top bits. The result is never 0
// and neither of its bytes is 0 (bits 0 and 8 are always set), so a request sent without its
// XOR (or a data byte masked with the low byte) never looks like a correctly masked one; and
// two kinds' masks always differ in their top bits, so a write masked for another kind lands
// on a register the firmware knows it does not have (an FPGA register above 0xFF, a sensor
// register from 0x4000 up). The SPI writes of request 0x0B travel under the sensor-write mask.
constexpr uint16_t kSensorMaskSalt = 0x0000;
constexpr uint16_t kFpgaMaskSalt = 0x3C96;
constexpr uint16_t kAd9928MaskSalt = 0xA55A;
constexpr uint16_t kSensorMaskKind = 0xC000;
constexpr uint16_t kFpgaMaskKind = 0x4000;
constexpr uint16_t kAd9928MaskKind = 0x0000;

constexpr uint16_t DeriveMask(uint16_t randomValue, uint16_t salt, uint16_t kind)
{
    uint32_t x = static_cast<uint16_t>(randomValue ^ salt);
    x = (x * 0x9E37u + 0x7F4Bu) & 0xFFFFu;
    x ^= x >> 7;
    return static_cast<uint16_t>((x & 0x3FFFu) | 0x0101u | kind);
}

// `WireMask`: the mask of sensor register writes.
constexpr uint16_t WireMask(uint16_t randomValue) { return DeriveMask(randomValue, kSensorMaskSalt, kSensorMaskKind); }
constexpr uint16_t FpgaMask(uint16_t randomValue) { return DeriveMask(randomValue, kFpgaMaskSalt, kFpgaMaskKind); }
constexpr uint16_t Ad9928Mask(uint16_t randomValue)
{
    return DeriveMask(randomValue, kAd9928MaskSalt, kAd9928MaskKind);
}

// wValue and wIndex of a scrambled request.
struct MaskedFields {
    uint16_t value, index;
};
// Request 0x0B of the Sony boards, both forms under WireMask: an FPGA register write (register
// and value as they are) and a sensor write over SPI (the address's page above the low page in
// wIndex, its low byte above the 8-bit value in wValue). On the wire a sensor write is the FPGA
// write of register 0x1000 + page; a board tells a sensor page from its own registers by the
// unmasked wIndex.
constexpr MaskedFields SonyFpgaFields(uint16_t reg, uint16_t value, uint16_t randomValue)
{
    const uint16_t mask = WireMask(randomValue);
    return {static_cast<uint16_t>(value ^ mask), static_cast<uint16_t>(reg ^ mask)};
}
constexpr MaskedFields SonySpiFields(uint16_t address, uint16_t value, uint16_t randomValue)
{
    return SonyFpgaFields(static_cast<uint16_t>(kSpiLowPage | address >> 8),
                          static_cast<uint16_t>(address * 256u + value), randomValue);
}

// The register spaces the firmware checks a scrambled write against.
constexpr uint32_t kFpgaRegisterLimit = 0x100;
constexpr uint32_t kCmos16RegisterLimit = 0x4000;
constexpr uint32_t kCmos8RegisterLimit = 0x100;

// Sensor identification: the high byte of sensor register 0x0000 that the 16-bit-register
// CMOS family waits for before programming the sensor.
constexpr uint16_t kSensorIdRegister = 0x0000;
constexpr uint8_t kCmos16SensorId = 0x24;
// The chip identifier of the 1.2 MP 0x30xx sensor of Brannoc16.
constexpr uint16_t kChipIdRegister = 0x3000;
constexpr uint16_t kBrannoc16ChipId = 0x2402;
// The values the 1.2 MP sensors of Dervale09 and Hestrim01 answer there.
constexpr uint16_t kDervale09ChipId = 0x2402;
constexpr uint16_t kHestrim01ChipId = 0x2406;
// The identification value Tervash01's sensor (16-bit registers, 8-bit values) shows in its
// registers 0x3382 and 0x3383, high byte first.
constexpr uint16_t kTervash01IdRegister = 0x3382;
constexpr uint16_t kTervash01ChipId = 0x1E02;
// The value the 8 MP sensor of Brannoc09 answers in register 0x3000.
constexpr uint16_t kBrannoc09ChipId = 0x4B00;
// The chip version the VGA sensor of Brannoc02 answers in its register 0.
constexpr uint16_t kBrannoc02ChipVersion = 0x1313;

// The AD9928 front end of the cooled CCD boards: its identity value at register 0xFFFF, and
// each sensor's handshake (register, code written, answer read back).
constexpr uint16_t kAd9928IdentityRegister = 0xFFFF;
constexpr uint32_t kAd9928Identity = 0xAD992800;
struct Ad9928Handshake {
    uint16_t reg, code;
    uint32_t answer;
};
constexpr Ad9928Handshake kAd9928Handshake6Mp{0xFFFB, 0x0601, 0x5A060106};
constexpr Ad9928Handshake kAd9928Handshake14Mp{0xFFFA, 0x0104, 0x5A010401};
constexpr Ad9928Handshake kAd9928Handshake28Mp{0xFFFE, 0x0208, 0x5A020802};

// The camera's data block: read in pieces of at most this many bytes into a buffer of
// kDataBlockCapacity bytes; a 32-byte serial trailer follows the L bytes the block announces.
constexpr unsigned kDataBlockCapacity = 8192;
constexpr unsigned kDataBlockPiece = 4096;
constexpr unsigned kDataBlockTrailer = 32;

// EEPROM of the controller board.
constexpr unsigned kEepromBytes = 65536;

}  // namespace kestrio::wire
