// The pure parts of the transport: masks, result codes, frame geometry.
#include <gtest/gtest.h>

#include <libusb.h>

#include <iterator>
#include <set>

#include "usb/device_ids.h"
#include "usb/ezusb_base.h"
#include "usb/frame_read.h"

namespace kestrio {
namespace wire_test {

TEST(WireMaskTest, NeverZeroAndNeverAZeroByte)
{
    using MaskFunction = uint16_t (*)(uint16_t);
    const MaskFunction kMasks[] = {wire::WireMask, wire::FpgaMask, wire::Ad9928Mask};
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
        const std::set<uint16_t> masks = {wire::WireMask(value), wire::FpgaMask(value), wire::Ad9928Mask(value)};
        EXPECT_EQ(masks.size(), 3u) << value;
    }
}

TEST(WireMaskTest, AnotherKindsMaskOrNoneNeverFitsTheTargetsRegisters)
{
    // Two kinds differ in the top two bits for every random value, and every mask flips bit 8:
    // the firmware's register spaces (FPGA below 0x100, sensors below 0x4000) then catch a write
    // masked for another kind, and an FPGA or sensor write sent plainly.
    using MaskFunction = uint16_t (*)(uint16_t);
    const MaskFunction kMasks[] = {wire::WireMask, wire::FpgaMask, wire::Ad9928Mask};
    for (uint32_t value = 0; value <= 0xFFFF; value++) {
        const uint16_t random = static_cast<uint16_t>(value);
        for (size_t a = 0; a < std::size(kMasks); a++) {
            ASSERT_NE(kMasks[a](random) & 0x0100, 0) << value;
            for (size_t b = a + 1; b < std::size(kMasks); b++)
                ASSERT_NE((kMasks[a](random) ^ kMasks[b](random)) & 0xC000, 0) << value << " " << a << " " << b;
        }
        ASSERT_NE(wire::WireMask(random) & 0xC000, 0) << value;  // a plain sensor write lands from 0x4000 up
    }
}

// Request 0x0B of the Sony boards: an SPI sensor write and an FPGA register write, both under
// the sensor-write mask, as the boards take them. Worked out by hand from the mask's derivation
// and the two forms: wValue = (address low byte << 8 | value) ^ mask and wIndex = (0x1000 +
// address high byte) ^ mask for the sensor; value ^ mask and register ^ mask for the FPGA. The
// sensor write of 0x3012 := 0x42 is, on the wire, the FPGA write of 0x1030 := 0x1242.
TEST(WireMaskTest, SonySpiAndFpgaWritesCarryTheSameMask)
{
    struct Case {
        uint16_t random, mask;
        uint16_t spiValue, spiIndex;    // sensor 0x00B := 0x52
        uint16_t fpgaValue, fpgaIndex;  // FPGA 0x8000 := 7440
        uint16_t pairValue, pairIndex;  // sensor 0x3012 := 0x42, and FPGA 0x1030 := 0x1242
    };
    const Case kCases[] = {
        {0x0000, 0xFFB5, 0xF4E7, 0xEFB5, 0xE2A5, 0x7FB5, 0xEDF7, 0xEF85},
        {0x1234, 0xC177, 0xCA25, 0xD177, 0xDC67, 0x4177, 0xD335, 0xD147},
        {0x8001, 0xDDB9, 0xD6EB, 0xCDB9, 0xC0A9, 0x5DB9, 0xCFFB, 0xCD89},
        {0xBEEF, 0xC7A9, 0xCCFB, 0xD7A9, 0xDAB9, 0x47A9, 0xD5EB, 0xD799},
        {0xFFFF, 0xE1D7, 0xEA85, 0xF1D7, 0xFCC7, 0x61D7, 0xF395, 0xF1E7},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.random);
        EXPECT_EQ(wire::WireMask(c.random), c.mask);
        const wire::MaskedFields spi = wire::SonySpiFields(0x00B, 0x52, c.random);
        EXPECT_EQ(spi.value, c.spiValue);
        EXPECT_EQ(spi.index, c.spiIndex);
        const wire::MaskedFields fpga = wire::SonyFpgaFields(0x8000, 7440, c.random);
        EXPECT_EQ(fpga.value, c.fpgaValue);
        EXPECT_EQ(fpga.index, c.fpgaIndex);
        for (const wire::MaskedFields pair :
             {wire::SonySpiFields(0x3012, 0x42, c.random), wire::SonyFpgaFields(0x1030, 0x1242, c.random)}) {
            EXPECT_EQ(pair.value, c.pairValue);
            EXPECT_EQ(pair.index, c.pairIndex);
        }
    }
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
