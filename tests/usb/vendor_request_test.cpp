// Each vendor-request wrapper: what goes on the wire, what counts as success, what is logged.
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include <libusb.h>

#include "usb_fixture.h"

namespace kestrio::test {
namespace vendor_request_test {

using MaskFunction = uint16_t (*)(uint16_t);

// One row per wrapper call. `call` runs the wrapper and turns its result into an int, and wrappers
// that return nothing yield 0. `expected` is that int. The other fields describe the single
// control request the simulator must record, with `plainValue` and `plainIndex` given before
// masking.
struct WireCase {
    const char *name;
    std::function<int(SmallCmos &)> call;
    int expected;
    bool in;
    uint8_t request;
    // `length` is the wLength the simulator records. Every out request in the table (`in ==
    // false`) has length 0.
    uint16_t plainValue, plainIndex, length;
    MaskFunction mask;  // null for requests sent as they are
};

// An empty fixture over `UsbTest`, so these tests share one suite name.
class VendorRequestTest : public UsbTest {};

TEST_F(VendorRequestTest, EachWrapperSendsItsRequest)
{
    // The simulator is seeded before `Open`, so each read in the table has a known answer to
    // return.
    SimController &sim = Present();
    sim.setSensorRegister(0x3000, 0x2401);
    sim.setStatusByte(0x5C);
    sim.setDeviceFlag(1);
    sim.setFpga32(0x0010, 0x12345678);
    auto device = Open();
    // Masked rows XOR this device's random value through a mask function. The test must therefore
    // use the same random value the simulator saw during its self-check, and this check confirms
    // that it does.
    const uint16_t random = device->RandomValue();
    EXPECT_EQ(sim.selfCheckValue(), random);

    // These are filled through the by-reference lambdas of the `SensorRead` and `ReadFpga32` rows.
    // They are checked after the loop, because a row can compare only one int.
    uint16_t sensorValue = 0;
    uint32_t fpgaValue = 0;
    // Rows run in order, and some depend on earlier ones. `GetSt4State` reads 1 after the long
    // guide and 0 after the stop. Register 5 is written twice (0x1234, then 77). `St4Guide(1, 95)`
    // goes out as request 0x82 + 1, with value 95 / 30 = 3 and index 95 % 30 = 5. `St4Guide(4,
    // 600000)` goes out as 0x86 with 20000 and 0. `SetLedState(2, 1, 500)` packs 2 and 1 into
    // index 0x0201 and puts 500 in value. `WriteFpgaReg2(7)` and `WriteFpgaReg6(-1)` both send 1.
    const WireCase kCases[] = {
        {"SetDeviceState", [](SmallCmos &d) { return int{d.SetDeviceState(3)}; }, 1, false, 0x01, 3, 0x000F, 0, nullptr},
        {"SensorWrite", [](SmallCmos &d) { return int{d.SensorWrite(0x301A, 0x10DE)}; }, 1, true, 0x0B, 0x10DE, 0x301A, 1,
         wire::WireMask},
        {"SensorRead",
         [&](SmallCmos &d) { return int{d.SensorRead(0x3000, &sensorValue)}; }, 1, true, 0x0A, 0, 0x3000, 3, nullptr},
        {"PingDevice", [](SmallCmos &d) { d.PingDevice(); return 0; }, 0, true, 0x17, 0, 0, 2, nullptr},
        {"ReadStatusByte", [](SmallCmos &d) { return int{d.ReadStatusByte()}; }, 0x5C, true, 0x10, 0, 0, 1, nullptr},
        {"QueryDeviceFlag", [](SmallCmos &d) { return int{d.QueryDeviceFlag()}; }, 1, true, 0x2E, 0, 0, 1, nullptr},
        {"SetLedState", [](SmallCmos &d) { return d.SetLedState(2, 1, 500); }, 1, false, 0xED, 500, 0x0201, 0, nullptr},
        {"St4Guide", [](SmallCmos &d) { return int{d.St4Guide(1, 95)}; }, S_OK, false, 0x83, 3, 5, 0, nullptr},
        {"St4GuideLong", [](SmallCmos &d) { return int{d.St4Guide(4, 600000)}; }, S_OK, false, 0x86, 20000, 0, 0,
         nullptr},
        {"GetSt4State", [](SmallCmos &d) { return int{d.GetSt4State()}; }, 1, true, 0x81, 0, 0, 1, nullptr},
        {"St4GuideStop", [](SmallCmos &d) { return int{d.St4Guide(0, 0)}; }, S_OK, false, 0x82, 0, 0, 0, nullptr},
        {"GetSt4StateIdle", [](SmallCmos &d) { return int{d.GetSt4State()}; }, 0, true, 0x81, 0, 0, 1, nullptr},
        {"VendorCommand25h", [](SmallCmos &d) { d.VendorCommand25h(); return 0; }, 0, false, 0x25, 0, 0, 0, nullptr},
        {"VendorCommand0Eh", [](SmallCmos &d) { d.VendorCommand0Eh(); return 0; }, 0, false, 0x0E, 0, 0, 0, nullptr},
        {"bFX2WriteFpga", [](SmallCmos &d) { return int{d.bFX2WriteFpga(5, 0x1234)}; }, 1, true, 0x0D, 0x1234, 5, 1,
         wire::FpgaMask},
        {"bFX2WriteFPGAObscure", [](SmallCmos &d) { return int{d.bFX2WriteFPGAObscure(9, 0x00FF)}; }, 1, true, 0x0D,
         0x00FF, 9, 1, wire::FpgaMask},
        {"WriteFpgaReg2", [](SmallCmos &d) { return int{d.WriteFpgaReg2(7)}; }, 1, true, 0x0D, 1, 2, 1, wire::FpgaMask},
        {"WriteFpgaReg3", [](SmallCmos &d) { return int{d.WriteFpgaReg3(0)}; }, 1, true, 0x0D, 0, 3, 1, wire::FpgaMask},
        {"WriteFpgaReg4", [](SmallCmos &d) { return int{d.WriteFpgaReg4(0xA5A5)}; }, 1, true, 0x0D, 0xA5A5, 4, 1,
         wire::FpgaMask},
        {"WriteFpgaReg5", [](SmallCmos &d) { return int{d.WriteFpgaReg5(77)}; }, 1, true, 0x0D, 77, 5, 1, wire::FpgaMask},
        {"WriteFpgaReg6", [](SmallCmos &d) { return int{d.WriteFpgaReg6(-1)}; }, 1, true, 0x0D, 1, 6, 1, wire::FpgaMask},
        {"ReadFpga32", [&](SmallCmos &d) { return int{d.ReadFpga32(0x0010, &fpgaValue)}; }, 1, true, 0x0C, 0, 0x0010, 4,
         nullptr},
        {"bFX2WriteResMode", [](SmallCmos &d) { return int{d.bFX2WriteResMode(3, 0x44)}; }, 1, true, 0x2F, 0x44, 3, 1,
         nullptr},
        {"bFX3DMAClear", [](SmallCmos &d) { return int{d.bFX3DMAClear()}; }, 1, true, 0x2A, 0, 0, 1, nullptr},
    };
    // Each row starts from an empty request list and its own `LogTail`. The single-request and
    // empty-log checks then see only this row's call, and a successful call must log nothing.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        sim.clearRequests();
        LogTail log;
        EXPECT_EQ(c.call(*device), c.expected);
        const auto requests = sim.requests();
        // ASSERT rather than EXPECT: with any other count, `requests[0]` below could be out of
        // range or belong to the wrong call.
        ASSERT_EQ(requests.size(), 1u);
        const auto &r = requests[0];
        // Unmasked rows use mask 0, so the XOR checks below reduce to plain equality. For example,
        // `SensorWrite` must send 0x10DE ^ `WireMask(random)` in value and 0x301A ^
        // `WireMask(random)` in index.
        const uint16_t mask = c.mask ? c.mask(random) : 0;
        EXPECT_EQ(r.in, c.in);
        EXPECT_EQ(r.request, c.request);
        EXPECT_EQ(r.value, c.plainValue ^ mask);
        EXPECT_EQ(r.index, c.plainIndex ^ mask);
        // The simulator records both the wire fields and the fields it recovered from them.
        // Matching the recovered ones against the plain values shows it undid the same mask the
        // wrapper applied.
        EXPECT_EQ(r.plainValue, c.plainValue);
        EXPECT_EQ(r.plainIndex, c.plainIndex);
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(log.Text(), "");
    }
    // Only the `SensorRead` row writes `sensorValue`, and it must hold what was seeded in register
    // 0x3000.
    EXPECT_EQ(sensorValue, 0x2401);
    // The sensor names itself in register 0.
    uint16_t id = 0;
    // The wrapper is called again after the table, outside the one-request check. The high byte of
    // the ID register must be `kCmos16SensorId`.
    EXPECT_TRUE(device->SensorRead(wire::kSensorIdRegister, &id));
    EXPECT_EQ(id >> 8, wire::kCmos16SensorId);
    EXPECT_EQ(fpgaValue, 0x12345678u);
    EXPECT_EQ(sim.sensorRegisters().at(0x301A), 0x10DE);
    // The map must hold exactly these registers. Register 9 comes from the obscure write. Register
    // 5 holds 77 because `WriteFpgaReg5` ran after `bFX2WriteFpga(5, 0x1234)`. Registers 2 and 6
    // hold the 1 sent for arguments 7 and -1.
    const std::map<uint16_t, uint16_t> kFpga = {{2, 1}, {3, 0}, {4, 0xA5A5}, {5, 77}, {6, 1}, {9, 0x00FF}};
    EXPECT_EQ(sim.fpgaRegisters(), kFpga);
    EXPECT_EQ(sim.resModeRegisters().at(3), 0x44);
    // These come from `SetLedState(2, 1, 500)`: index, state and period come back as given.
    EXPECT_EQ(sim.ledState().index, 2);
    EXPECT_EQ(sim.ledState().state, 1);
    EXPECT_EQ(sim.ledState().period, 500);
}

TEST_F(VendorRequestTest, FpgaBlockWritesNineRegistersInOrder)
{
    SimController &sim = Present();
    auto device = Open();
    sim.clearRequests();
    // Negative entries go out as their 16-bit two's complement: -2 as 0xFFFE and -32768 as 0x8000.
    // The block targets registers 7 through 15, one request each, in array order.
    const int16_t kValues[9] = {100, -2, 3, 4, 5, 6, 7, 8, -32768};
    EXPECT_TRUE(device->WriteFpgaBlock(kValues));
    const auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 9u);
    // The checks use the plain fields, so this test does not depend on the FPGA mask.
    for (uint16_t i = 0; i < 9; i++) {
        EXPECT_EQ(requests[i].plainIndex, 7 + i);
        EXPECT_EQ(requests[i].plainValue, static_cast<uint16_t>(kValues[i]));
    }
    // A refused write does not stop the block; the result is the last write's.
    sim.replyByte(0x0D, 0, 1);
    EXPECT_TRUE(device->WriteFpgaBlock(kValues));
    // This refusal reaches the ninth and last write, so the block reports failure, even though the
    // earlier writes were sent as usual.
    sim.replyByte(0x0D, 0, 9);
    EXPECT_FALSE(device->WriteFpgaBlock(kValues));
    // Nine requests per block over three blocks, so every refused write was followed by the rest
    // of its block.
    EXPECT_EQ(sim.requests().size(), 27u);
}

TEST_F(VendorRequestTest, ScrambledWritesDependOnTheDeviceObject)
{
    SimController &sim = Present();
    std::vector<uint16_t> values, indexes;
    uint16_t firstRandom = 0;
    // Device objects made one after the other draw their own random values.
    for (int attempt = 0; attempt < 8 && values.size() < 4; attempt++) {
        // Each pass opens a new device object. There are up to eight tries to find a second object
        // whose random value differs from the first, and the loop stops once two objects have
        // given two writes each.
        auto device = Open();
        // Only a later object with the first object's random value is skipped. It would produce
        // the same wire fields and prove nothing.
        if (!values.empty() && device->RandomValue() == firstRandom)
            continue;
        firstRandom = device->RandomValue();
        // Two identical writes on one object check that its mask does not change between calls.
        for (int i = 0; i < 2; i++) {
            sim.clearRequests();
            ASSERT_TRUE(device->SensorWrite(0x0302, 0x0007));
            values.push_back(sim.requests().at(0).value);
            indexes.push_back(sim.requests().at(0).index);
        }
        device->CloseDevice();
    }
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], values[1]);
    EXPECT_EQ(indexes[0], indexes[1]);
    // Different random values are expected to give different masks for this write, so both wire
    // fields change.
    EXPECT_NE(values[0], values[2]);
    EXPECT_NE(indexes[0], indexes[2]);
    EXPECT_EQ(values[2], values[3]);
}

TEST_F(VendorRequestTest, RandomValueLeavesTheHostGeneratorAlone)
{
    Present();
    std::srand(1234);
    // Records the first three values of the seeded sequence, then reseeds to replay it.
    const int expected[3] = {std::rand(), std::rand(), std::rand()};
    std::srand(1234);
    const int first = std::rand();
    // Making two device objects between the first draw and the next must neither consume values of
    // the `std::rand` sequence nor reseed it. Otherwise the later draws would not match.
    auto a = Make();
    auto b = Make();
    EXPECT_EQ(first, expected[0]);
    EXPECT_EQ(std::rand(), expected[1]);
    EXPECT_EQ(std::rand(), expected[2]);
}

TEST_F(VendorRequestTest, ScrambledWriteBeforeSelfCheckIsRefused)
{
    SimController &sim = Present();
    auto device = Make();
    // `OpenUsb` alone reaches Ready. The masked sensor write that follows is refused with the
    // wrapper's log line, and the simulator stores no value for the register.
    ASSERT_EQ(device->OpenUsb(), OpenResult::Ready);
    LogTail log;
    EXPECT_FALSE(device->SensorWrite(0x301A, 1));
    EXPECT_EQ(log.Text(), "kestrio: bFX2WriteSensor error\n");
    EXPECT_EQ(sim.sensorRegisters().count(0x301A), 0u);
}

TEST_F(VendorRequestTest, VersionStringsAreAlwaysTerminated)
{
    SimController &sim = Present();
    auto device = Open();
    struct Case {
        std::string reply, expected;
    };
    // A 15-character reply fits the buffer along with its terminator. A 16-character reply leaves
    // no room, so the wrapper keeps 15 characters and the NUL.
    const Case kCases[] = {
        {"1.2.3.4", "1.2.3.4"},
        {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNO"},  // 16 bytes: the host still gets a C string
    };
    for (const auto &c : kCases) {
        sim.setFwVersion(c.reply);
        sim.setHwVersion(c.reply);
        for (bool fw : {true, false}) {
            char out[16];
            // The buffer is filled with 'Z' so an unterminated result is visible. `memchr` must
            // find a zero inside the 16 bytes before `std::string` reads from it.
            std::memset(out, 'Z', sizeof out);
            EXPECT_EQ(fw ? device->ReadFwVersion(out) : device->ReadHwVersion(out), S_OK);
            ASSERT_NE(std::memchr(out, 0, sizeof out), nullptr) << c.reply;
            EXPECT_EQ(std::string(out), c.expected);
            const auto r = sim.requests().back();
            // Firmware uses request 0x1E and hardware uses 0x1F, each asking for 16 bytes.
            EXPECT_EQ(r.request, fw ? 0x1E : 0x1F);
            EXPECT_EQ(r.length, 16);
        }
    }
    // A null buffer is reported as `E_POINTER`. A stalled 0x1E request and an empty hardware
    // version both give `E_FAIL`.
    EXPECT_EQ(device->ReadFwVersion(nullptr), E_POINTER);
    sim.failRequest(0x1E, -EPIPE);
    char out[16];
    EXPECT_EQ(device->ReadFwVersion(out), E_FAIL);
    sim.setHwVersion("");
    EXPECT_EQ(device->ReadHwVersion(out), E_FAIL);
}

TEST_F(VendorRequestTest, EepromAndUartMoveBytes)
{
    SimController &sim = Present();
    auto device = Open();
    // 0xFFF0 plus six bytes ends at 0xFFF5, which still fits the 16-bit value field that carries
    // the address.
    const std::vector<uint8_t> kBytes = {1, 2, 3, 4, 5, 0xFE};
    // The EEPROM and UART calls return the number of bytes moved rather than `S_OK`.
    EXPECT_EQ(device->WriteEeprom(0xFFF0, kBytes.data(), 6), 6);
    std::vector<uint8_t> read(6);
    EXPECT_EQ(device->ReadEeprom(0xFFF0, read.data(), 6), 6);
    EXPECT_EQ(read, kBytes);
    const std::vector<uint8_t> eeprom = sim.eeprom();
    EXPECT_EQ(std::vector<uint8_t>(eeprom.begin() + 0xFFF0, eeprom.begin() + 0xFFF6), kBytes);
    // The last request is the read, 0xEF, with the address sent unmasked in value.
    auto r = sim.requests().back();
    EXPECT_EQ(r.request, 0xEF);
    EXPECT_EQ(r.value, 0xFFF0);

    EXPECT_EQ(device->WriteUart(kBytes.data(), 6), 6);
    std::vector<uint8_t> echo(16);
    // Asked for up to 16 bytes, the read returns only the 6 written before.
    EXPECT_EQ(device->ReadUart(echo.data(), 16), 6);
    echo.resize(6);
    EXPECT_EQ(echo, kBytes);

    // Values that do not fit the 16-bit fields are refused, not cut, and nothing is sent.
    const size_t before = sim.requests().size();
    // Address 0x10000 and length 0x10000 both overflow 16 bits. A guide of 30 * 0x10000 ms would
    // need 0x10000 in value, since `St4Guide` sends duration / 30 there.
    EXPECT_EQ(device->ReadEeprom(0x10000, read.data(), 1), E_INVALIDARG);
    EXPECT_EQ(device->WriteEeprom(0, kBytes.data(), 0x10000), E_INVALIDARG);
    EXPECT_EQ(device->St4Guide(0, 30u * 0x10000), E_INVALIDARG);
    EXPECT_EQ(sim.requests().size(), before);
    // 30 * 0x10000 - 1 = 1966079 is the largest accepted duration: 1966079 / 30 = 0xFFFF goes in
    // value and 1966079 % 30 = 29 goes in index.
    EXPECT_EQ(device->St4Guide(0, 30u * 0x10000 - 1), S_OK);
    EXPECT_EQ(sim.requests().back().value, 0xFFFF);
    EXPECT_EQ(sim.requests().back().index, 29);
}

// A failure-table row. `fault` arms the simulator before `call`; it is null in the closed-device
// table, where the loop never invokes it. `expected` is the failure result. `log` is the exact
// text the call must log, and is empty where the wrapper stays silent.
struct FailureCase {
    const char *name;
    std::function<void(SimController &)> fault;
    std::function<int(SmallCmos &)> call;
    int expected;
    const char *log;
};

TEST_F(VendorRequestTest, FailuresAreReportedAndLogged)
{
    SimController &sim = Present();
    auto device = Open();
    // Sentinels: failed reads must leave their outputs untouched, which is checked after the loop.
    uint16_t sensorValue = 0xAAAA;
    uint32_t fpgaValue = 0xAAAAAAAA;
    uint8_t buffer[8];
    // The armed errno values show up as -9 and -1, libusb's pipe and I/O errors. A short reply
    // reports its byte count: 1 of 3 for the sensor read, 3 of 4 for the FPGA read. Wrappers
    // differ in what they log. Some log only the control error and some only their own line. DMA
    // clear and res mode log both, and several log nothing.
    const FailureCase kCases[] = {
        {"sensor write stalls", [](SimController &s) { s.failRequest(0x0B, -EPIPE); },
         [](SmallCmos &d) { return int{d.SensorWrite(1, 2)}; }, 0, "kestrio: control error, ret = -9, line = 943\n"},
        {"sensor write refused", [](SimController &s) { s.replyByte(0x0B, 3); },
         [](SmallCmos &d) { return int{d.SensorWrite(1, 2)}; }, 0, "kestrio: bFX2WriteSensor error\n"},
        {"sensor read of one byte", [](SimController &s) { s.shortReply(0x0A, 1); },
         [&](SmallCmos &d) { return int{d.SensorRead(0, &sensorValue)}; }, 0,
         "kestrio: control error, ret = 1, line = 976\n"},
        {"fpga write fails", [](SimController &s) { s.failRequest(0x0D, -EPROTO); },
         [](SmallCmos &d) { return int{d.bFX2WriteFpga(1, 2)}; }, 0, "kestrio: control error, ret = -1, line = 1376\n"},
        {"fpga write refused", [](SimController &s) { s.replyByte(0x0D, 0); },
         [](SmallCmos &d) { return int{d.bFX2WriteFpga(1, 2)}; }, 0, "kestrio: bFX2WriteFpga error\n"},
        {"obscure fpga write fails", [](SimController &s) { s.failRequest(0x0D, -EPIPE); },
         [](SmallCmos &d) { return int{d.bFX2WriteFPGAObscure(1, 2)}; }, 0, "kestrio: bFX2WriteFPGAObscure error\n"},
        {"fpga read of three bytes", [](SimController &s) { s.shortReply(0x0C, 3); },
         [&](SmallCmos &d) { return int{d.ReadFpga32(1, &fpgaValue)}; }, 0,
         "kestrio: control error, ret = 3, line = 1833\n"},
        {"dma clear fails", [](SimController &s) { s.failRequest(0x2A, -EPIPE); },
         [](SmallCmos &d) { return int{d.bFX3DMAClear()}; }, 0,
         "kestrio: control error, ret = -9, line = 1738\nkestrio: bFX3DMAClear error\n"},
        {"dma clear refused", [](SimController &s) { s.replyByte(0x2A, 1); },
         [](SmallCmos &d) { return int{d.bFX3DMAClear()}; }, 0,
         "kestrio: control error, ret = 1, line = 1738\nkestrio: bFX3DMAClear error\n"},
        {"res mode fails", [](SimController &s) { s.failRequest(0x2F, -EPIPE); },
         [](SmallCmos &d) { return int{d.bFX2WriteResMode(1, 1)}; }, 0,
         "kestrio: control error, ret = -9, line = 1446\nkestrio: bFX2WriteResMode error\n"},
        {"device state fails", [](SimController &s) { s.failRequest(0x01, -EPIPE); },
         [](SmallCmos &d) { return int{d.SetDeviceState(3)}; }, 0, ""},
        {"uart read fails", [](SimController &s) { s.failRequest(0xEB, -EPIPE); },
         [&](SmallCmos &d) { return d.ReadUart(buffer, 8); }, E_FAIL, ""},
        {"eeprom write fails", [](SimController &s) { s.failRequest(0xEE, -EPROTO); },
         [&](SmallCmos &d) { return d.WriteEeprom(0, buffer, 8); }, E_FAIL, ""},
        {"guide fails", [](SimController &s) { s.failRequest(0x84, -EPIPE); },
         [](SmallCmos &d) { return int{d.St4Guide(2, 10)}; }, E_FAIL, ""},
        {"guide state fails", [](SimController &s) { s.failRequest(0x81, -EPIPE); },
         [](SmallCmos &d) { return int{d.GetSt4State()}; }, 0, ""},
        {"status byte fails", [](SimController &s) { s.failRequest(0x10, -EPIPE); },
         [](SmallCmos &d) { return int{d.ReadStatusByte()}; }, 0, ""},
        {"led fails", [](SimController &s) { s.failRequest(0xED, -EPIPE); },
         [](SmallCmos &d) { return d.SetLedState(0, 1, 2); }, E_FAIL, ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Faults are armed inside the loop and never cleared. Rows that target the same request
        // (0x0B, 0x0D) each expect only their own fault to show.
        c.fault(sim);
        LogTail log;
        EXPECT_EQ(c.call(*device), c.expected);
        EXPECT_EQ(log.Text(), c.log);
    }
    // Both read rows failed without writing through their output pointers.
    EXPECT_EQ(sensorValue, 0xAAAA);
    EXPECT_EQ(fpgaValue, 0xAAAAAAAAu);
}

TEST_F(VendorRequestTest, ClosedDeviceSendsNothing)
{
    SimController &sim = Present();
    // The device is made but never opened. Every wrapper must return its failure value without
    // sending a request.
    auto device = Make();
    uint8_t buffer[4] = {};
    uint16_t value = 0;
    uint32_t value32 = 0;
    char text[16];
    const int16_t block[9] = {};
    // The closed-device result differs per wrapper. Most return 0 or false, the version reads
    // return `E_FAIL`, UART and EEPROM return `E_INVALIDARG`, and LED and guiding return
    // `E_UNEXPECTED`. A few log their own error line while the rest stay silent.
    const FailureCase kCases[] = {
        {"SetDeviceState", nullptr, [](SmallCmos &d) { return int{d.SetDeviceState(3)}; }, 0, ""},
        {"SensorWrite", nullptr, [](SmallCmos &d) { return int{d.SensorWrite(1, 2)}; }, 0, ""},
        {"SensorRead", nullptr, [&](SmallCmos &d) { return int{d.SensorRead(1, &value)}; }, 0, ""},
        {"PingDevice", nullptr, [](SmallCmos &d) { d.PingDevice(); return 0; }, 0, ""},
        {"ReadStatusByte", nullptr, [](SmallCmos &d) { return int{d.ReadStatusByte()}; }, 0, ""},
        {"QueryDeviceFlag", nullptr, [](SmallCmos &d) { return int{d.QueryDeviceFlag()}; }, 0, ""},
        {"ReadFwVersion", nullptr, [&](SmallCmos &d) { return int{d.ReadFwVersion(text)}; }, E_FAIL, ""},
        {"ReadHwVersion", nullptr, [&](SmallCmos &d) { return int{d.ReadHwVersion(text)}; }, E_FAIL, ""},
        {"bBlockRead", nullptr, [&](SmallCmos &d) { return d.bBlockRead(buffer, 4, 0); }, 0, ""},
        {"ReadUart", nullptr, [&](SmallCmos &d) { return d.ReadUart(buffer, 4); }, E_INVALIDARG, ""},
        {"WriteUart", nullptr, [&](SmallCmos &d) { return d.WriteUart(buffer, 4); }, E_INVALIDARG, ""},
        {"ReadEeprom", nullptr, [&](SmallCmos &d) { return d.ReadEeprom(0, buffer, 4); }, E_INVALIDARG, ""},
        {"WriteEeprom", nullptr, [&](SmallCmos &d) { return d.WriteEeprom(0, buffer, 4); }, E_INVALIDARG, ""},
        {"SetLedState", nullptr, [](SmallCmos &d) { return d.SetLedState(1, 1, 1); }, E_UNEXPECTED, ""},
        {"GetSt4State", nullptr, [](SmallCmos &d) { return int{d.GetSt4State()}; }, 0, ""},
        {"St4Guide", nullptr, [](SmallCmos &d) { return int{d.St4Guide(1, 95)}; }, E_UNEXPECTED, ""},
        {"VendorCommand25h", nullptr, [](SmallCmos &d) { d.VendorCommand25h(); return 0; }, 0, ""},
        {"VendorCommand0Eh", nullptr, [](SmallCmos &d) { d.VendorCommand0Eh(); return 0; }, 0, ""},
        {"bFX2WriteFPGA", nullptr, [](SmallCmos &d) { return int{d.bFX2WriteFPGA(1, 2)}; }, 0,
         "kestrio: bFX2WriteFPGA error\n"},
        {"bFX2WriteFpga", nullptr, [](SmallCmos &d) { return int{d.bFX2WriteFpga(1, 2)}; }, 0, ""},
        {"bFX2WriteFPGAObscure", nullptr, [](SmallCmos &d) { return int{d.bFX2WriteFPGAObscure(1, 2)}; }, 0,
         "kestrio: bFX2WriteFPGAObscure error\n"},
        {"ReadFpga32", nullptr, [&](SmallCmos &d) { return int{d.ReadFpga32(1, &value32)}; }, 0, ""},
        {"bFX3WriteAD9928", nullptr, [](SmallCmos &d) { return int{d.bFX3WriteAD9928(1, 2)}; }, 0, ""},
        {"bFX3DMAClear", nullptr, [](SmallCmos &d) { return int{d.bFX3DMAClear()}; }, 0,
         "kestrio: bFX3DMAClear error\n"},
        {"bFX3WriteSonySPI", nullptr, [](SmallCmos &d) { return int{d.bFX3WriteSonySPI(1, 2)}; }, 0,
         "kestrio: bFX3WriteSonySPI error\n"},
        {"bFX3WritePanasSPI", nullptr, [](SmallCmos &d) { return int{d.bFX3WritePanasSPI(1, 2)}; }, 0, ""},
        {"bFX2WriteResMode", nullptr, [](SmallCmos &d) { return int{d.bFX2WriteResMode(1, 2)}; }, 0,
         "kestrio: bFX2WriteResMode error\n"},
        {"WriteFpgaBlock", nullptr, [&](SmallCmos &d) { return int{d.WriteFpgaBlock(block)}; }, 0, ""},
    };
    // No fault is armed here, so the null `fault` field is never called.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        LogTail log;
        EXPECT_EQ(c.call(*device), c.expected);
        EXPECT_EQ(log.Text(), c.log);
    }
    // Across all rows, not one request reached the simulator.
    EXPECT_TRUE(sim.requests().empty());
}

TEST_F(VendorRequestTest, Ad9928WritesTwoHalves)
{
    SimController &sim = Present(BoardKind::CcdAd9928, 0x82);
    auto device = Open<SmallCcd>();
    // Both halves below are masked with this device's AD9928 mask.
    const uint16_t mask = wire::Ad9928Mask(device->RandomValue());
    sim.clearRequests();
    // The 24-bit value is split across two requests to the same register. Request 0x0D carries the
    // upper part 0x00AB and request 0x0E the low 16 bits 0xCDEF. The simulator joins them back to
    // 0x00ABCDEF.
    EXPECT_TRUE(device->bFX3WriteAD9928(0x0064, 0x00ABCDEF));
    auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].request, 0x0D);
    EXPECT_EQ(requests[0].value, 0x00AB ^ mask);
    EXPECT_EQ(requests[0].index, 0x0064 ^ mask);
    EXPECT_EQ(requests[1].request, 0x0E);
    EXPECT_EQ(requests[1].value, 0xCDEF ^ mask);
    EXPECT_EQ(requests[1].index, 0x0064 ^ mask);
    EXPECT_EQ(sim.ad9928Registers().at(0x0064), 0x00ABCDEFu);

    struct Case {
        const char *name;
        std::function<void()> fault;
        size_t requests;
        const char *log;
    };
    // If the first half fails or is refused, the second is not sent, leaving one request. A
    // stalled first half logs nothing, while a stalled second half logs the control error. A
    // refusal of either half logs the wrapper's line.
    const Case kCases[] = {
        {"first half fails", [&] { sim.failRequest(0x0D, -EPIPE); }, 1, ""},
        {"first half refused", [&] { sim.replyByte(0x0D, 2); }, 1, "kestrio: bFX3WriteAD9928 error\n"},
        {"second half fails", [&] { sim.failRequest(0x0E, -EPIPE); }, 2, "kestrio: control error, ret = -9, line = 1800\n"},
        {"second half refused", [&] { sim.replyByte(0x0E, 2); }, 2, "kestrio: bFX3WriteAD9928 error\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        c.fault();
        // Requests are cleared after arming, so the count below covers only this row's write, and
        // the armed fault survives `clearRequests`.
        sim.clearRequests();
        LogTail log;
        EXPECT_FALSE(device->bFX3WriteAD9928(0x0065, 1));
        EXPECT_EQ(sim.requests().size(), c.requests);
        EXPECT_EQ(log.Text(), c.log);
    }
}

TEST_F(VendorRequestTest, SpiWritesOfSonyBoards)
{
    SimController &sim = Present(BoardKind::CmosSony);
    auto device = Open<SmallSony>();
    // The SPI writes travel under the sensor-write mask, as the FPGA writes on the same request.
    const uint16_t mask = wire::WireMask(device->RandomValue());
    sim.clearRequests();
    // `bFX3WriteSonySPI` sends one request, `bFX3WritePanasSPI` two and `SonyFpgaWrite` one, four
    // in all.
    EXPECT_TRUE(device->bFX3WriteSonySPI(0x3012, 0x42));
    EXPECT_TRUE(device->bFX3WritePanasSPI(0x2A07, 0xBEEF));
    EXPECT_TRUE(device->SonyFpgaWrite(0x1030, 0x1242));
    const auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 4u);
    // The register's low byte rides above the value, cut to 16 bits; its high byte goes in wIndex.
    EXPECT_EQ(requests[0].value, 0x1242 ^ mask);
    EXPECT_EQ(requests[0].index, 0x1030 ^ mask);
    // Register 0x2A07 := 0xBEEF goes out as indexes 0x1007 and 0x112A, each carrying the whole
    // value 0xBEEF. These are 0x1000 plus the low byte 0x07 and 0x1100 plus the high byte 0x2A.
    EXPECT_EQ(requests[1].index, 0x1007 ^ mask);
    EXPECT_EQ(requests[2].index, 0x112A ^ mask);
    EXPECT_EQ(requests[1].value, 0xBEEF ^ mask);
    EXPECT_EQ(requests[2].value, 0xBEEF ^ mask);
    // On the wire the sensor write is the FPGA write of register 0x1000 + page.
    EXPECT_EQ(requests[3].value, requests[0].value);
    EXPECT_EQ(requests[3].index, requests[0].index);
    // `SonySpiFields` computes the same fields directly from register, value and random value,
    // tying this wrapper to the pure encoding.
    const wire::MaskedFields fields = wire::SonySpiFields(0x3012, 0x42, device->RandomValue());
    EXPECT_EQ(requests[0].value, fields.value);
    EXPECT_EQ(requests[0].index, fields.index);

    // With the first half refused, `bFX3WritePanasSPI` logs its own line after sending one
    // request, bringing the total to five.
    sim.replyByte(0x0B, 0);
    LogTail log;
    EXPECT_FALSE(device->bFX3WritePanasSPI(0x2A07, 1));
    EXPECT_EQ(log.Text(), "kestrio: bFX3WritePanasSPI error\n");
    EXPECT_EQ(sim.requests().size(), 5u);  // the second half is not sent after a refusal
    sim.failRequest(0x0B, -EPIPE);
    LogTail log2;
    // A stalled SPI write logs both the control error and the wrapper's line.
    EXPECT_FALSE(device->bFX3WriteSonySPI(1, 1));
    EXPECT_EQ(log2.Text(), "kestrio: control error, ret = -9, line = 1705\nkestrio: bFX3WriteSonySPI error\n");
}

TEST_F(VendorRequestTest, SonyCommandsOfFx2Boards)
{
    SimController &sim = Present(BoardKind::SonyFx2);
    // This Sony object is never opened. `SonyWrite` must fail, and `SonyModeWrite` returns
    // nothing, so the test can only check that neither sends a request nor logs.
    auto closed = Make<SmallSony>();
    {
        LogTail log;
        EXPECT_FALSE(closed->SonyWrite(0x00, 0x44));
        closed->SonyModeWrite(1);
        EXPECT_TRUE(sim.requests().empty());
        EXPECT_EQ(log.Text(), "");
    }
    // The unopened object is destroyed before a new one is opened.
    closed.reset();

    auto device = Open<SmallSony>();
    const uint16_t mask = wire::WireMask(device->RandomValue());
    sim.clearRequests();
    EXPECT_TRUE(device->SonyWrite(0x00, 0x44));
    device->SonyModeWrite(1);
    EXPECT_TRUE(device->SonyWrite(0x05, 0x1FF));  // sent whole, not cut to a byte
    EXPECT_TRUE(device->SonyWrite(0x1061, 3));     // a register with the selector bit set already
    const auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 4u);
    // The register goes to index with 0x1000 ORed in: 0x00 becomes 0x1000, 0x05 becomes 0x1005,
    // and 0x1061 stays 0x1061. `SonyModeWrite(1)` sends 1 to index 0x2000.
    const uint16_t golden[][2] = {{0x0044, 0x1000}, {0x0001, 0x2000}, {0x01FF, 0x1005}, {0x0003, 0x1061}};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_TRUE(requests[i].in) << i;
        EXPECT_EQ(requests[i].request, 0x0B) << i;
        EXPECT_EQ(requests[i].length, 1) << i;
        EXPECT_EQ(requests[i].value, golden[i][0] ^ mask) << i;
        EXPECT_EQ(requests[i].index, golden[i][1] ^ mask) << i;
    }
    // The mode write lands in the simulator's sensor register 0x2000.
    EXPECT_EQ(sim.sensorRegisters().at(0x2000), 1);

    struct Case {
        const char *name;
        std::function<void()> fault;
        const char *writeLog;
        const char *modeLog;
    };
    // Each fault is armed for the two requests a row sends, its write and its mode write. A
    // refusal logs each wrapper's line, and a stall logs only the control error. `SonyModeWrite`
    // returns nothing, so only its log is checked.
    const Case kCases[] = {
        {"refused", [&] { sim.replyByte(0x0B, 0, 2); }, "kestrio: bFX2WriteSony error\n",
         "kestrio: bFX2WriteSonyMode error\n"},
        {"stalled", [&] { sim.failRequest(0x0B, -EPIPE, 2); }, "kestrio: control error, ret = -9, line = 751\n",
         "kestrio: control error, ret = -9, line = 718\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        c.fault();
        LogTail writeLog;
        EXPECT_FALSE(device->SonyWrite(0x02, 0x12));
        EXPECT_EQ(writeLog.Text(), c.writeLog);
        LogTail modeLog;
        device->SonyModeWrite(0);
        EXPECT_EQ(modeLog.Text(), c.modeLog);
    }
    // A failed write is not retried.
    EXPECT_EQ(sim.requests().size(), 4u + 4u);
}

TEST_F(VendorRequestTest, SonyBitDepthCommandAndTheReportedResetRequest)
{
    SimController &sim = Present(BoardKind::SonyFx2);
    auto device = Open<SmallSony>();
    const uint16_t mask = wire::WireMask(device->RandomValue());
    sim.clearRequests();
    // `SonyBitDepthWrite` sends its argument in value with index 0x0200, masked, one byte long.
    // `VendorCommand25h` is an unmasked out request 0x25.
    device->SonyBitDepthWrite(1);
    device->SonyBitDepthWrite(0);
    device->VendorCommand25h(178);
    const auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].value, 0x0001 ^ mask);
    EXPECT_EQ(requests[0].index, 0x0200 ^ mask);
    EXPECT_EQ(requests[1].value, 0x0000 ^ mask);
    EXPECT_EQ(requests[0].length, 1);
    EXPECT_FALSE(requests[2].in);
    EXPECT_EQ(requests[2].request, 0x25);
    // The later write of 0 is what the simulator holds.
    EXPECT_EQ(sim.sensorRegisters().at(wire::kSonyBitDepthSelector), 0);

    struct Case {
        const char *name;
        std::function<void()> fault;
        std::function<void()> send;
        const char *log;
    };
    // Given a number, `VendorCommand25h` reports it in the control-error log when its request
    // stalls; without one it logs nothing. A refused depth write logs the wrapper's line, and a
    // stalled one logs only the control error.
    const Case kCases[] = {
        {"depth refused", [&] { sim.replyByte(0x0B, 0); }, [&] { device->SonyBitDepthWrite(1); },
         "kestrio: bFX2WriteSonyBitdepth error\n"},
        {"depth stalled", [&] { sim.failRequest(0x0B, -EPIPE); }, [&] { device->SonyBitDepthWrite(1); },
         "kestrio: control error, ret = -9, line = 685\n"},
        {"reset stalled, reported", [&] { sim.failRequest(0x25, -EPIPE); }, [&] { device->VendorCommand25h(178); },
         "kestrio: control error, ret = -9, line = 178\n"},
        {"reset stalled, silent", [&] { sim.failRequest(0x25, -EPIPE); }, [&] { device->VendorCommand25h(); }, ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        c.fault();
        LogTail log;
        c.send();
        EXPECT_EQ(log.Text(), c.log);
    }
}

TEST_F(VendorRequestTest, PlainFpgaWriteOfCcdBoards)
{
    SimController &sim = Present(BoardKind::Ccd, 0x82);
    auto device = Open<SmallCcd>();
    sim.clearRequests();
    // On this board `bFX2WriteFPGA` sends value and index unmasked, and the simulator stores the
    // value in register 9.
    EXPECT_TRUE(device->bFX2WriteFPGA(0x0009, 0x0001));
    EXPECT_EQ(sim.requests().at(0).value, 0x0001);
    EXPECT_EQ(sim.requests().at(0).index, 0x0009);
    EXPECT_EQ(sim.fpgaRegisters().at(9), 1);
    // A refusal makes the write return false and log the wrapper's line.
    sim.replyByte(0x0D, 0);
    LogTail log;
    EXPECT_FALSE(device->bFX2WriteFPGA(0x0009, 0x0001));
    EXPECT_EQ(log.Text(), "kestrio: bFX2WriteFPGA error\n");
}

}  // namespace vendor_request_test
}  // namespace kestrio::test

namespace kestrio::test {
namespace vendor_request_test {

TEST_F(VendorRequestTest, WritesWithAnotherKindsMaskOrNoneAreRefused)
{
    // Each write is the board's kind of write masked as another kind (or plainly where the
    // board unmasks): whatever the random value, it lands outside the target's registers, so
    // the board does not acknowledge it and the wrapper reports its failure.
    struct Case {
        const char *name;
        BoardKind kind;
        std::function<bool(SmallCmos &)> write;
        const char *logged;  // the wrapper's name in its log line
    };
    // Each row pairs a board kind with a wrapper whose encoding that board does not take. For
    // example, `bFX3WriteAD9928` on a Cmos board uses the AD9928 mask on what the board handles as
    // an FPGA write.
    const Case kCases[] = {
        {"plain FPGA write, masked board", BoardKind::Cmos, [](SmallCmos &d) { return d.bFX2WriteFPGA(5, 1); },
         "bFX2WriteFPGA"},
        {"masked FPGA write, plain board", BoardKind::Ccd, [](SmallCmos &d) { return d.bFX2WriteFpga(5, 1); },
         "bFX2WriteFpga"},
        {"AD9928 mask on an FPGA write", BoardKind::Cmos, [](SmallCmos &d) { return d.bFX3WriteAD9928(5, 1); },
         "bFX3WriteAD9928"},
        {"a sensor register where the SPI pages are", BoardKind::CmosSony,
         [](SmallCmos &d) { return d.SensorWrite(0x3012, 1); }, "bFX2WriteSensor"},
        {"FPGA mask on an AD9928 write", BoardKind::CcdAd9928, [](SmallCmos &d) { return d.bFX2WriteFpga(0x75, 1); },
         "bFX2WriteFpga"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // A few device objects, each with its own random value and masks (the masks' test
        // covers every random value).
        for (int attempt = 0; attempt < 4; attempt++) {
            SimController &sim = Present(c.kind);
            // The list includes 0x75, the register the last row writes.
            sim.setAd9928Registers({0x75, 0x105, 0x4000});
            auto device = Open();
            LogTail log;
            // Every attempt must fail and log the wrapper's error line. It must also leave one
            // violation in the simulator and nothing stored in any register map or sensor-write
            // list.
            EXPECT_FALSE(c.write(*device));
            // `find` is used rather than equality because other lines may come before the
            // wrapper's own line.
            EXPECT_NE(log.Text().find(std::string("kestrio: ") + c.logged + " error\n"), std::string::npos)
                << log.Text();
            EXPECT_EQ(sim.takeViolations().size(), 1u);
            EXPECT_TRUE(sim.fpgaRegisters().empty());
            EXPECT_TRUE(sim.spiRegisters().empty());
            EXPECT_TRUE(sim.ad9928Registers().empty());
            EXPECT_TRUE(sim.sensorWrites().empty());
        }
    }
}

}  // namespace vendor_request_test
}  // namespace kestrio::test
