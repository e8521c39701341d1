// The frame check every driver test relies on: it must see a frame put together wrongly.
#include <algorithm>
#include <vector>

#include "driver_fixture.h"

namespace kestrio::test {
namespace frame_check_test {

TEST(FrameCheck, SeesEveryWayAFrameCanBePutTogetherWrongly)
{
    // Ten 4096-byte chunks less 100 gives 40,860 bytes, so the last chunk is short (3,996 bytes)
    // and every spoil below stays inside the frame.
    constexpr uint32_t kChunk = 4096, kChunks = 10, kBytes = kChunks * kChunk - 100;
    std::vector<uint8_t> sent(kBytes);
    for (uint32_t at = 0; at < kBytes; at++)
        sent[at] = sim::SimController::FrameByte(7, at);
    // The check must first accept the untouched frame and reject it under another frame number, or
    // the cases below would prove nothing.
    ASSERT_TRUE(IsSentFrame(sent.data(), 7, kBytes));
    EXPECT_FALSE(IsSentFrame(sent.data(), 6, kBytes));

    struct Case {
        const char *name;
        void (*spoil)(std::vector<uint8_t> &frame);
    };
    const Case kCases[] = {
        // Each keeps the first and last byte as they were sent.
        {"two chunks swapped",
         [](std::vector<uint8_t> &f) {
             // Exchanges bytes 12,288 to 16,383 with bytes 20,480 to 24,575.
             std::swap_ranges(f.begin() + 3 * kChunk, f.begin() + 4 * kChunk, f.begin() + 5 * kChunk);
         }},
        {"a chunk lost, the next in its place",
         [](std::vector<uint8_t> &f) {
             std::copy(f.begin() + 5 * kChunk, f.begin() + 6 * kChunk, f.begin() + 4 * kChunk);
         }},
        {"a chunk of the next frame",
         [](std::vector<uint8_t> &f) {
             // Bytes 8,192 to 12,287 take frame 8's bytes at the same offsets.
             for (uint32_t at = 2 * kChunk; at < 3 * kChunk; at++)
                 f[at] = sim::SimController::FrameByte(8, at);
         }},
        {"two lines woven the wrong way",
         [](std::vector<uint8_t> &f) { std::swap_ranges(f.begin() + 640, f.begin() + 1280, f.begin() + 1280); }},
        {"one byte", [](std::vector<uint8_t> &f) { f[kBytes / 2] ^= 1; }},
    };
    for (const Case &c : kCases) {
        // Each case spoils its own copy, so no case inherits another's damage.
        std::vector<uint8_t> frame = sent;
        c.spoil(frame);
        // With the ends kept as sent, a check that looked only at the ends would fail this test.
        ASSERT_EQ(frame.front(), sent.front()) << c.name;
        ASSERT_EQ(frame.back(), sent.back()) << c.name;
        EXPECT_FALSE(IsSentFrame(frame.data(), 7, kBytes)) << c.name;
    }
}

}  // namespace frame_check_test
}  // namespace kestrio::test
