// Builds the camera's factory data block (serial trailer and bzip2-compressed dead-pixel
// tables) the way the camera stores it, for the simulated cameras and the tests. Not part of
// the library: it needs only libbz2 and the standard library, so sim/ and tests compile it in.
//
// Layout, little-endian: u32 L, the tag '2', u32 P, the bzip2 stream of the P-byte payload,
// then the 32-byte serial trailer at offset L. Payload: '2', u16 table count, then per table
// u32 entry count and runs {u8 xHigh, u8 yHigh, u16 n, n y-low bytes, n x-low bytes}, where
// x = xLow + 255 * xHigh (255, not 256) and likewise y.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrio {

struct DeadPixel {
    uint32_t x, y;
};

// A serial trailer that the decoder accepts: "KX", production time 2025-03-14 09:30:15 and
// seventeen upper-case hexadecimal digits (31 characters; the NUL is added on assembly).
inline const std::string kSampleSerialTrailer = "KX250314093015" "0123456789ABCDEF0";

// The payload for these tables: one run per stretch of consecutive entries that share their
// high parts. The format holds coordinates up to 65279 (255 + 255 * 255); larger ones are
// written as 65279.
std::vector<uint8_t> EncodeDeadposPayload(const std::vector<std::vector<DeadPixel>> &tables);

// One bzip2 stream of the bytes; empty when libbz2 refuses. A smaller block size (1..9, in
// 100 kB) costs the decompressor less memory.
std::vector<uint8_t> CompressBzip2(const std::vector<uint8_t> &bytes, int blockSize100k = 9);

struct DeviceDataBlockParts {
    std::vector<uint8_t> stream;       // the compressed payload, taken as it is
    uint32_t payloadSize = 0;          // P as announced
    char tag = '2';
    uint32_t padding = 0;              // bytes of 0xA5 between the stream and the trailer
    bool withTrailer = true;
    std::string trailer = kSampleSerialTrailer;  // cut or padded with '0' to 31 characters
};

// L = 9 + stream + padding, then the header, the stream, the padding and the trailer with
// its NUL.
std::vector<uint8_t> AssembleDeviceDataBlock(const DeviceDataBlockParts &parts);

// The block of a camera with these tables and this trailer; empty when libbz2 refuses.
std::vector<uint8_t> BuildDeviceDataBlock(const std::vector<std::vector<DeadPixel>> &tables,
                                          const std::string &trailer = kSampleSerialTrailer);

}  // namespace kestrio
