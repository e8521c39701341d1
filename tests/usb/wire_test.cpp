// The pure parts of the transport: masks, result codes, frame geometry.
#include <gtest/gtest.h>

#include <libusb.h>

#include <set>
#include <vector>

#include "usb/device_ids.h"
#include "usb/ezusb_base.h"
#include "usb/frame_read.h"

namespace kestrio {
namespace wire_test {

TEST(WireMaskTest, NeverZeroAndNeverAZeroByte)
{
    using MaskFunction = uint16_t (*)(uint16_t);
    const MaskFunction kMasks[] = {wire::WireMask, wire::FpgaMask, wire::Ad9928Mask, wire::SpiMask};
    for (MaskFunction mask : kMasks) {
        std::set<uint16_t> seen;
        for (uint32_t value = 0; value <= 0xFFFF; value++) {
            const uint16_t m = mask(static_cast<uint16_t>(value));
            ASSERT_NE(m & 0x00FF, 0) << value;
            ASSERT_NE(m & 0xFF00, 0) << value;
            seen.insert(m);
        }
        // A mask that ignored the random value would not scramble anything per camera.
        EXPECT_GT(seen.size(), 1000u);
    }
}

TEST(WireMaskTest, KindsOfRequestsUseDifferentMasks)
{
    for (uint16_t value : {0x0000, 0x1234, 0xBEEF, 0xFFFF}) {
        const std::set<uint16_t> masks = {wire::WireMask(value), wire::FpgaMask(value), wire::Ad9928Mask(value),
                                          wire::SpiMask(value)};
        EXPECT_EQ(masks.size(), 4u) << value;
    }
}

TEST(WireMaskTest, AnotherKindsMaskOrNoneNeverFitsTheTargetsRegisters)
{
    // Two kinds differ in the top two bits for every random value, and every mask flips bit 8:
    // the firmware's register spaces (FPGA below 0x100, sensors below 0x4000, SPI pages
    // 0x1000..0x11FF) then catch a write masked for another kind, and an FPGA or sensor write
    // sent plainly.
    using MaskFunction = uint16_t (*)(uint16_t);
    const MaskFunction kMasks[] = {wire::WireMask, wire::FpgaMask, wire::Ad9928Mask, wire::SpiMask};
    for (uint32_t value = 0; value <= 0xFFFF; value++) {
        const uint16_t random = static_cast<uint16_t>(value);
        for (size_t a = 0; a < 4; a++) {
            ASSERT_NE(kMasks[a](random) & 0x0100, 0) << value;
            for (size_t b = a + 1; b < 4; b++)
                ASSERT_NE((kMasks[a](random) ^ kMasks[b](random)) & 0xC000, 0) << value << " " << a << " " << b;
        }
        ASSERT_NE(wire::WireMask(random) & 0xC000, 0) << value;  // a plain sensor write lands from 0x4000 up
        ASSERT_NE(wire::SpiMask(random) & 0xE000, 0) << value;   // a plain SPI write leaves its pages
    }
}

// Request 0x0B of the 12 MP Sony board carries FPGA writes under WireMask and sensor writes
// under SpiMask; the board tells them apart by the mask alone. Under every random value no
// register of such a board's FPGA, masked for the FPGA, unmasks under the SPI mask onto an SPI
// page 0x1000..0x11FF, and (the same XOR read backwards) no SPI page, masked for SPI, unmasks
// as one of those registers.
TEST(WireMaskTest, FpgaAndSpiWritesOnOneRequestNeverUnmaskAsEachOther)
{
    std::vector<uint16_t> fpgaRegisters = {0x0200, 0x0A00, 0x0C00, 0x2000, 0x4000, 0x5000, 0x8000,
                                           0xA200, 0xA400, 0xA600, 0xA800};
    for (uint16_t relay = 0x1000; relay <= 0x10FF; relay++)
        fpgaRegisters.push_back(relay);
    static bool isFpgaRegister[0x10000];
    for (uint16_t reg : fpgaRegisters)
        isFpgaRegister[reg] = true;
    const auto isSpiPage = [](uint16_t index) { return index >= 0x1000 && index <= 0x11FF; };
    uint32_t collisions = 0, firstRandom = 0, firstRegister = 0;
    for (uint32_t value = 0; value <= 0xFFFF; value++) {
        const uint16_t random = static_cast<uint16_t>(value);
        const uint16_t fpgaMask = wire::WireMask(random), spiMask = wire::SpiMask(random);
        for (uint16_t reg : fpgaRegisters) {
            const uint16_t wireIndex = reg ^ fpgaMask;
            if (isSpiPage(wireIndex ^ spiMask) && collisions++ == 0) {
                firstRandom = value;
                firstRegister = reg;
            }
        }
        for (uint32_t page = 0x1000; page <= 0x11FF; page++) {
            const uint16_t plain = static_cast<uint16_t>((page ^ spiMask) ^ fpgaMask);
            if (isFpgaRegister[plain] && collisions++ == 0) {
                firstRandom = value;
                firstRegister = page;
            }
        }
    }
    EXPECT_EQ(collisions, 0u) << "random 0x" << std::hex << firstRandom << ", register 0x" << firstRegister;
}

TEST(UsbErrorToHresultTest, MapsLibusbStatus)
{
    struct Case {
        int status;
        HRESULT expected;
    };
    const Case kCases[] = {
        {0, S_OK},
        // A byte count is no status: the callers that move bytes keep it themselves.
        {1, E_FAIL},
        {37, E_FAIL},
        {LIBUSB_ERROR_INVALID_PARAM, E_INVALIDARG},  // -2
        {LIBUSB_ERROR_NOT_SUPPORTED, E_NOTIMPL},     // -12
        {LIBUSB_ERROR_IO, E_FAIL},
        {LIBUSB_ERROR_NO_DEVICE, E_FAIL},
        {LIBUSB_ERROR_PIPE, E_FAIL},
        {LIBUSB_ERROR_TIMEOUT, E_FAIL},
        {LIBUSB_ERROR_OTHER, E_FAIL},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(UsbErrorToHresult(c.status), c.expected) << c.status;
    EXPECT_EQ(-2, LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(-12, LIBUSB_ERROR_NOT_SUPPORTED);
}

TEST(FrameGeometryTest, ChunksOfAFrame)
{
    struct Case {
        uint32_t frameBytes, transferLength, trailingBytes;
        uint32_t chunkCount, lastChunk;
    };
    const Case kCases[] = {
        {8479744, 212992, 0, 40, 173056},  // the reference model's full frame
        {4096 * 3, 4096, 0, 4, 0},          // a whole number of transfers ends with a zero-length one
        {100, 4096, 0, 1, 100},
        {640 * 480, 20480, 0, 16, 0},
        {1000 * 1000, 65536, 4, 16, 16964}, // a 4-byte status trailer rides in the last chunk
    };
    for (const auto &c : kCases) {
        const FrameGeometry g = FrameGeometry::ForFrameBytes(c.frameBytes, c.transferLength, 6000, c.trailingBytes);
        EXPECT_EQ(g.chunkCount, c.chunkCount) << c.frameBytes;
        EXPECT_EQ(g.lastChunkLength, c.lastChunk) << c.frameBytes;
        EXPECT_EQ(g.transferLength, c.transferLength);
        EXPECT_EQ(g.deadlineMs, 6000u);
        EXPECT_EQ(g.restartLimit, 1);
    }
    // No transfer length: no chunks, which the read refuses.
    EXPECT_EQ(FrameGeometry::ForFrameBytes(100, 0, 6000).chunkCount, 0u);
}

}  // namespace wire_test
}  // namespace kestrio
