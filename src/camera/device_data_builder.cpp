/*
 * Builds a camera data block in the layout the decoder reads. EncodeDeadposPayload turns
 * coordinate tables into the run-based payload, CompressBzip2 wraps it in one bzip2 stream, and
 * AssembleDeviceDataBlock adds the header, optional padding and the serial trailer.
 * BuildDeviceDataBlock chains the three with default parts. Assembly checks nothing, so any tag,
 * P, padding or trailer goes into the block as given.
 */
#include "camera/device_data_builder.h"

#include <bzlib.h>

#include <algorithm>

namespace kestrio {

namespace {

// The largest coordinate the format encodes: high 255 and low 255 - 1 = 254, since 65279 / 255 =
// 255 leaves a low part of 254.
constexpr uint32_t kLargestCoordinate = 255 + 255 * 255;
constexpr uint32_t kLongestRun = 0xFFFF;

void PutLe(std::vector<uint8_t> &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> EncodeDeadposPayload(const std::vector<std::vector<DeadPixel>> &tables)
{
    std::vector<uint8_t> payload;
    payload.push_back('2');
    PutLe(payload, static_cast<uint32_t>(tables.size()), 2);
    for (const auto &table : tables) {
        PutLe(payload, static_cast<uint32_t>(table.size()), 4);
        size_t begin = 0;
        while (begin < table.size()) {
            // Coordinates are capped before splitting so that the high part fits a byte. x = 300
            // gives xHigh 1 and a low byte of 45.
            const uint32_t x0 = std::min(table[begin].x, kLargestCoordinate);
            const uint32_t y0 = std::min(table[begin].y, kLargestCoordinate);
            const uint32_t xHigh = x0 / 255, yHigh = y0 / 255;
            size_t end = begin + 1;
            // A run ends where an entry's high part differs or at 65535 entries, the most a u16
            // run length can hold.
            while (end < table.size() && end - begin < kLongestRun &&
                   std::min(table[end].x, kLargestCoordinate) / 255 == xHigh &&
                   std::min(table[end].y, kLargestCoordinate) / 255 == yHigh)
                end++;
            payload.push_back(static_cast<uint8_t>(xHigh));
            payload.push_back(static_cast<uint8_t>(yHigh));
            PutLe(payload, static_cast<uint32_t>(end - begin), 2);
            for (size_t i = begin; i < end; i++)
                payload.push_back(static_cast<uint8_t>(std::min(table[i].y, kLargestCoordinate) - 255 * yHigh));
            for (size_t i = begin; i < end; i++)
                payload.push_back(static_cast<uint8_t>(std::min(table[i].x, kLargestCoordinate) - 255 * xHigh));
            begin = end;
        }
    }
    return payload;
}

std::vector<uint8_t> CompressBzip2(const std::vector<uint8_t> &bytes, int blockSize100k)
{
    // bzip2's own bound for the worst case: 1% more plus 600 bytes.
    std::vector<uint8_t> stream(bytes.size() + bytes.size() / 100 + 601);
    unsigned length = static_cast<unsigned>(stream.size());
    std::vector<uint8_t> source(bytes);  // the libbz2 interface takes non-const input
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char *>(stream.data()), &length,
                                 reinterpret_cast<char *>(source.data()), static_cast<unsigned>(source.size()),
                                 blockSize100k, 0, 0) != BZ_OK)
        return {};
    stream.resize(length);
    return stream;
}

std::vector<uint8_t> AssembleDeviceDataBlock(const DeviceDataBlockParts &parts)
{
    std::vector<uint8_t> block;
    // L counts the 9-byte header, the stream and the padding, so the trailer begins at offset L,
    // where Load looks for it.
    PutLe(block, static_cast<uint32_t>(9 + parts.stream.size() + parts.padding), 4);
    block.push_back(static_cast<uint8_t>(parts.tag));
    PutLe(block, parts.payloadSize, 4);
    block.insert(block.end(), parts.stream.begin(), parts.stream.end());
    block.insert(block.end(), parts.padding, 0xA5);
    if (parts.withTrailer) {
        std::string trailer = parts.trailer;
        // Cut or padded to 31 characters, so with the NUL the trailer is exactly 32 bytes
        // (kSerialBytes).
        trailer.resize(31, '0');
        block.insert(block.end(), trailer.begin(), trailer.end());
        block.push_back(0);
    }
    return block;
}

std::vector<uint8_t> BuildDeviceDataBlock(const std::vector<std::vector<DeadPixel>> &tables,
                                          const std::string &trailer)
{
    const std::vector<uint8_t> payload = EncodeDeadposPayload(tables);
    DeviceDataBlockParts parts;
    parts.stream = CompressBzip2(payload);
    // An empty stream means libbz2 failed; no block is assembled.
    if (parts.stream.empty())
        return {};
    parts.payloadSize = static_cast<uint32_t>(payload.size());
    parts.trailer = trailer;
    return AssembleDeviceDataBlock(parts);
}

}  // namespace kestrio
