// The two-resolution CCD cameras through the exported functions, one row per model and board:
// each readout streams in pull mode with a still at a readout and in push mode, unplugging ends
// the stream; a still from a preview sends its exposure and gain after the still readout's table
// (doubled, halved or kept, traded for gain, as each model's worked examples say), and the
// preview's come back after the preview's table; or hands them to the full table's walk; the
// constants each model answers with. What only one model does stays in its own file.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "camera_fixture.h"
#include "ccd_models.h"
#include "two_resolution_models.h"

namespace kestrio::test {
namespace two_resolution_camera_test {

using TgWrites = std::vector<std::pair<uint16_t, uint32_t>>;

template <class Row>
class TwoResolutionCamera : public SimCameraTest, public ::testing::WithParamInterface<Row> {
protected:
    const Row &row() const { return this->GetParam(); }
    CameraHandle Open()
    {
        const TwoResolutionBoard &board = row().board;
        board_ = board.model->board(board.revision);
        return OpenPresented(board_.controller, board.model->displayName, board.model->flags);
    }
    TgWrites Writes() const
    {
        TgWrites writes;
        for (const sim::TgWrite &w : board_.timingGenerator->writes())
            writes.emplace_back(w.reg, w.value);
        return writes;
    }
    sim::CcdCamera board_;
};

// --- Streaming ---

struct StreamsCase {
    TwoResolutionBoard board;
    std::vector<std::pair<unsigned, unsigned>> stills;  // preview and still index, in turn
    std::vector<unsigned> pushed;                       // the preview indices streamed in push mode
    unsigned unplugged;                                 // the preview index unplugged from
};

void PrintTo(const StreamsCase &row, std::ostream *os) { *os << row.board.Name(); }

const StreamsCase kStreamsCases[] = {
    {{&kZorvell07, kLongForm, "LongForm"}, {{0, 0}, {1, 0}}, {1, 0}, 1},
    {{&kZorvell07, kShortForm, "ShortForm"}, {{0, 0}, {1, 0}}, {1, 0}, 1},
    {{&kZorvell08, kLongForm, "LongForm"}, {{1, 0}, {0, 0}}, {1}, 1},
    {{&kZorvell08, kShortForm, "ShortForm"}, {{1, 0}, {0, 0}}, {1}, 1},
    {{&kZorvell09, kLongForm, "LongForm"}, {{1, 0}}, {1}, 1},
    {{&kZorvell09, kShortForm, "ShortForm"}, {{1, 0}}, {1}, 1},
    {{&kZorvell10, kLongForm, ""}, {{0, 1}, {1, 0}}, {1}, 0},
    {{&kZorvell11, kLongForm, "LongForm"}, {{1, 0}}, {1}, 0},
    {{&kZorvell11, kShortForm, "ShortForm"}, {{1, 0}}, {1}, 0},
    {{&kZorvell15, kLongForm, ""}, {{0, 1}, {1, 0}}, {1, 0}, 1},
    {{&kZorvell16, kLongForm, ""}, {{0, 1}, {1, 0}}, {1}, 0},
    {{&kZorvell17, kLongForm, ""}, {{0, 1}, {1, 0}}, {1, 0}, 1},
    {{&kZorvell18, kLongForm, ""}, {{0, 1}, {1, 0}}, {1, 0}, 1},
    {{&kYvarin04, kLongForm, "LongForm"}, {{1, 0}, {0, 0}}, {1, 0}, 1},
    {{&kYvarin04, kShortForm, "ShortForm"}, {{1, 0}, {0, 0}}, {1, 0}, 1},
};

using TwoResolutionStreams = TwoResolutionCamera<StreamsCase>;

TEST_P(TwoResolutionStreams, StreamsEachReadoutWithAStillAndEndsOnUnplug)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    for (const auto &s : row().stills)
        StreamWithStill(h, s.first, s.second);
    for (const unsigned index : row().pushed) {
        SCOPED_TRACE(index);
        ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
        const KestrioResolution &size = row().board.model->resolution[index];
        ExpectPushModeImages(h, static_cast<int>(size.width), static_cast<int>(size.height));
    }
    // The board took every write in its own form.
    EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
    EXPECT_TRUE(camera_->violations().empty());
    ExpectUnplugEndsThePullStream(h, row().unplugged);
}

INSTANTIATE_TEST_SUITE_P(Models, TwoResolutionStreams, ::testing::ValuesIn(kStreamsCases), BoardName<StreamsCase>);

// --- A still's exposure after the still readout's table ---

// Where the simulated board's 2 x 2 pattern puts its 240 in the still (none: no pattern sent),
// checked over 100 x 100 pixels from a corner: the Bayer order the still is rendered in.
enum class Bright { None, Blue, Red };

struct StillCase {
    TwoResolutionBoard board;
    const char *what;  // the row's name after its board's
    unsigned preview, still;
    uint32_t us;
    uint16_t gain;
    size_t tableWrites;  // the still table's entries less its pauses
    TgWrites sent;       // then the still's exposure and gain
    size_t backTableWrites;
    TgWrites back;       // the preview's again after its table (empty: not asked)
    uint16_t frameLow, frameHigh;  // the FPGA's frame length for the still (0: not asked)
    Bright bright;
    size_t brightRow, brightColumn;
};

void PrintTo(const StillCase &row, std::ostream *os) { *os << row.board.Name() << row.what; }

std::string StillName(const ::testing::TestParamInfo<StillCase> &info)
{
    return info.param.board.Name() + info.param.what;
}

const StillCase kStillCases[] = {
    // A binned preview of 20,000 us at gain 300 (automatic exposure off). 40,000 us in the full
    // readout's frames and lines (no whole frame, 500 lines), gain 300 as it was (code 496);
    // back at the binned readout 20,000 us is 248 lines.
    {{&kZorvell07, kLongForm, "LongForm"}, "", 1, 0, 20000, 300, 440 - 4,
     {{99, 4096}, {100, 317u << 12}, {5, 496}}, 169 - 4, {{99, 4096}, {100, 3u << 12}, {5, 496}}, 0, 0, Bright::None,
     0, 0},
    // 40,000 us at gain 300 is past what the full readout takes (77,376 us at gain 100 =
    // 7,737,600 / 40,000 = 193 < 300): 77,376 us (870 lines) at gain 155 (code 333).
    {{&kZorvell07, kShortForm, "ShortForm"}, "", 1, 0, 20000, 300, 196 - 2, {{99, 1u << 12}, {1, 333}}, 134 - 4,
     {{99, 150u << 12}, {1, 496}}, 0, 0, Bright::None, 0, 0},
    // The preview's exposure and gain kept: 20,000 us is 197 lines, 851 left of the full
    // readout's 1048, 825 of the binned 1022. The pattern's 240 lies on the even rows' odd
    // columns, blue in the full readout's GBRG (red in the preview's GRBG).
    {{&kZorvell08, kLongForm, "LongForm"}, "", 1, 0, 20000, 300, 441 - 4, {{99, 4096}, {100, 851u << 12}, {5, 496}},
     309 - 4, {{99, 4096}, {100, 825u << 12}, {5, 496}}, 0, 0, Bright::Blue, 900, 1200},
    {{&kZorvell08, kShortForm, "ShortForm"}, "", 1, 0, 20000, 300, 223 - 2, {{98, 0}, {99, 851u << 12}, {1, 496}},
     148 - 4, {{98, 0}, {99, 825u << 12}, {1, 496}}, 0, 0, Bright::Blue, 900, 1200},
    // Gain traded into exposure up to 77,503 us on both boards: 27,649 us at gain 500 is
    // 77,503 us (731 lines, 2 left of 733) at gain 178 (code 367); back binned, 217 lines left of
    // 250 (long form) or 219 (short form), gain 500 (623).
    {{&kZorvell09, kLongForm, "LongForm"}, "", 1, 0, 27649, 500, 453 - 4, {{100, 2u << 12}, {5, 367}}, 189 - 4,
     {{100, 33u << 12}, {5, 623}}, 0, 0, Bright::None, 0, 0},
    {{&kZorvell09, kShortForm, "ShortForm"}, "", 1, 0, 27649, 500, 207 - 2, {{99, 2u << 12}, {1, 367}}, 119 - 4,
     {{99, 2u << 12}, {1, 623}}, 0, 0, Bright::None, 0, 0},
    // Gain traded into exposure up to 60 s: a full preview of 50,000 us at 400 %, the binned
    // still at 200,000 us (1559 lines of 3672 clocks, a frame of 1560) and 100 % (code 224),
    // after the binned table's 182 writes (185 entries, three pauses).
    {{&kZorvell10, kLongForm, ""}, "", 0, 1, 50000, 400, 182, {{100, 1u << 12}, {5, 224}}, 0, {}, 1560, 0,
     Bright::None, 0, 0},
    // Doubled (full) or halved (binned), traded for gain past 60 s; the still table's entries
    // less its three pauses. 10 s doubled: 20 s at gain 100, 250,318 lines in a frame of 250,319.
    {{&kZorvell15, kLongForm, ""}, "TenSecondsAt100", 1, 0, 10000000, 100, 432, {{100, 4096}, {5, 224}}, 0, {},
     53711, 3, Bright::None, 0, 0},
    // 60 s doubled is 120 s: 60 s at gain 200 (code 396).
    {{&kZorvell15, kLongForm, ""}, "SixtySecondsAt100", 1, 0, 60000000, 100, 432, {{100, 4096}, {5, 396}}, 0, {},
     30059, 11, Bright::None, 0, 0},
    // 60 s at 500 would ask for gain 1000: held at 500 (code 623), not the fallback code.
    {{&kZorvell15, kLongForm, ""}, "SixtySecondsAt500", 1, 0, 60000000, 500, 432, {{100, 4096}, {5, 623}}, 0, {},
     30059, 11, Bright::None, 0, 0},
    // 50 ms halved: 25 ms at gain 100, 311 lines, a frame of 312.
    {{&kZorvell15, kLongForm, ""}, "BinnedStill", 0, 1, 50000, 100, 161, {{100, 1u << 12}, {5, 224}}, 0, {}, 312,
     0, Bright::None, 0, 0},
    // 10 s at gain 300 from the full preview: the still at the second readout runs 30 s at gain
    // 100 (293,606 lines of 2926 clocks, the frame one longer; code 224), after the second
    // readout's table (301 writes); the pattern's 240 on the even rows' odd columns is red in
    // its GRBG.
    {{&kZorvell16, kLongForm, ""}, "", 0, 1, 10000000, 300, 301, {{100, 4096}, {5, 224}}, 0, {}, 0, 0, Bright::Red,
     400, 600},
    // The one-third preview's 12,000 us at gain 250 taken as it is, neither doubled nor halved,
    // then traded for gain 100: 30,000 us, 263 lines in the shortest frame of 2060, code 410;
    // after the full table's 241 writes.
    {{&kZorvell17, kLongForm, ""}, "", 1, 0, 12000, 250, 241, {{100, (2060u - 263u) << 12}, {5, 410}}, 0, {}, 0, 0,
     Bright::None, 0, 0},
    {{&kZorvell18, kLongForm, ""}, "", 1, 0, 12000, 250, 241, {{100, (2060u - 263u) << 12}, {5, 410}}, 0, {}, 0, 0,
     Bright::None, 0, 0},
};

using TwoResolutionStill = TwoResolutionCamera<StillCase>;

TEST_P(TwoResolutionStill, AStillsExposureAndGainFollowItsReadoutsTable)
{
    const StillCase &c = row();
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    if (c.bright != Bright::None) {
        if (board_.fpgaFrames != nullptr)
            board_.fpgaFrames->sendPattern(true);
        else
            board_.frames->sendPattern(true);
    }
    ASSERT_EQ(Kestrio_put_eSize(h, c.preview), S_OK);
    ASSERT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_EQ(Kestrio_put_ExpoTime(h, c.us), S_OK);
    ASSERT_EQ(Kestrio_put_ExpoAGain(h, c.gain), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    board_.timingGenerator->clearWrites();
    camera_->clearRequests();
    ASSERT_EQ(Kestrio_Snap(h, c.still), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
    const KestrioResolution &size = c.board.model->resolution[c.still];
    std::vector<uint8_t> still(Rgb24ImageBytes(size.width, size.height));
    unsigned width = 0, height = 0;
    ASSERT_EQ(Kestrio_PullStillImage(h, still.data(), 24, &width, &height), S_OK);
    ASSERT_EQ(width, size.width);
    ASSERT_EQ(height, size.height);
    if (c.bright != Bright::None) {
        // Rows of three bytes, red first.
        uint64_t blue = 0, red = 0;
        for (size_t y = c.brightRow; y < c.brightRow + 100; y++)
            for (size_t x = c.brightColumn; x < c.brightColumn + 100; x++) {
                red += still[(y * width + x) * 3];
                blue += still[(y * width + x) * 3 + 2];
            }
        if (c.bright == Bright::Blue) {
            EXPECT_GT(blue, red + 100 * 100 * 50) << blue << " " << red;
        } else {
            EXPECT_GT(red, blue + 100 * 100 * 50) << red << " " << blue;
        }
    }
    ASSERT_EQ(Kestrio_Stop(h), S_OK);

    const TgWrites writes = Writes();
    const auto expectAt = [&](size_t at, const TgWrites &expected) {
        ASSERT_GE(writes.size(), at + expected.size());
        for (size_t i = 0; i < expected.size(); i++) {
            EXPECT_EQ(writes[at + i].first, expected[i].first) << at + i;
            EXPECT_EQ(writes[at + i].second, expected[i].second) << at + i;
        }
    };
    expectAt(c.tableWrites, c.sent);
    if (!c.back.empty())
        expectAt(c.tableWrites + c.sent.size() + c.backTableWrites, c.back);
    if (c.frameLow != 0) {
        // The FPGA's frame length: the window's at the table's end, then the still's.
        std::vector<std::pair<uint16_t, uint16_t>> frameLength;
        for (const auto &r : camera_->requests())
            if (r.request == wire::kFpgaWrite && r.plainIndex <= 1)
                frameLength.emplace_back(r.plainIndex, r.plainValue);
        ASSERT_GE(frameLength.size(), 4u);
        EXPECT_EQ(frameLength[2], std::make_pair(uint16_t{0}, c.frameLow));
        EXPECT_EQ(frameLength[3], std::make_pair(uint16_t{1}, c.frameHigh));
    }
    EXPECT_EQ(events.Count(EventError), 0u);
}

INSTANTIATE_TEST_SUITE_P(Models, TwoResolutionStill, ::testing::ValuesIn(kStillCases), StillName);

// --- A still's exposure in the full table's walk ---

struct WalkCase {
    TwoResolutionBoard board;
    uint32_t us;
    uint16_t gain;
    TgWrites exposure;                // written together in the walk
    std::pair<uint16_t, uint32_t> code;  // the gain's
};

void PrintTo(const WalkCase &row, std::ostream *os) { *os << row.board.Name(); }

const WalkCase kWalkCases[] = {
    // 20,000 us at speed 1: no whole frame, 177 lines of 3226 clocks (1882 left of 2059), or
    // 179 of 3196 (1880 left); gain 200 is code 582.
    {{&kZorvell11, kLongForm, "LongForm"}, 20000, 200, {{99, 4096}, {100, 1882u << 12}}, {5, 582}},
    {{&kZorvell11, kShortForm, "ShortForm"}, 20000, 200, {{98, 0}, {99, 1880u << 12}}, {1, 582}},
    // 12,000 us at speed 1: no whole frame, 106 lines of 3226 clocks (1953 left of 2059), or
    // 107 of 3196 (1952 left); gain 150 is code 511.
    {{&kYvarin04, kLongForm, "LongForm"}, 12000, 150, {{99, 4096}, {100, 1953u << 12}}, {5, 511}},
    {{&kYvarin04, kShortForm, "ShortForm"}, 12000, 150, {{98, 0}, {99, 1952u << 12}}, {1, 511}},
};

using TwoResolutionWalk = TwoResolutionCamera<WalkCase>;

TEST_P(TwoResolutionWalk, AStillFromTheBinnedPreviewHandsItsExposureToTheFullTablesWalk)
{
    const WalkCase &c = row();
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ASSERT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_EQ(Kestrio_put_ExpoTime(h, c.us), S_OK);
    ASSERT_EQ(Kestrio_put_ExpoAGain(h, c.gain), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    board_.timingGenerator->clearWrites();
    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    // The full readout's walk carries the exposure and the gain in its slots.
    const TgWrites writes = Writes();
    const auto exposure = std::search(writes.begin(), writes.end(), c.exposure.begin(), c.exposure.end());
    ASSERT_NE(exposure, writes.end());
    const auto gain = std::find(writes.begin(), writes.end(), c.code);
    ASSERT_NE(gain, writes.end());
    // Both inside the full walk, before its closing 32 := 1, not written after it.
    const auto closing = std::find(writes.begin(), writes.end(), std::pair<uint16_t, uint32_t>(32, 1));
    EXPECT_LT(exposure - writes.begin(), closing - writes.begin());
    EXPECT_LT(gain - writes.begin(), closing - writes.begin());
    EXPECT_EQ(events.Count(EventError), 0u);
}

INSTANTIATE_TEST_SUITE_P(Models, TwoResolutionWalk, ::testing::ValuesIn(kWalkCases), BoardName<WalkCase>);

// --- Constants ---

constexpr uint32_t kGbrg = 0x47524247, kBggr = 0x52474742;

struct ConstantsCase {
    TwoResolutionBoard board;
    uint32_t expoRange[3];  // before any open: the range the camera is built with
    uint16_t gainRange[3];
    float pixelSizes[2];
    uint32_t frameDeadlineMs;
    int field;
    int frameRates[2];
    int outsideFrameRate;  // at an index past the last (0: not asked)
    int colorOffset[3];    // -1: not asked
    uint32_t fourcc[2];    // the raw format at each index at 8 bits (0: none, the frame not the image)
};

void PrintTo(const ConstantsCase &row, std::ostream *os) { *os << row.board.Name(); }

const ConstantsCase kConstantsCases[] = {
    // The binned readouts' raw frames (2048 x 240, 2560 x 960, 2240 x 210) are not their images.
    {{&kZorvell07, kShortForm, "ShortForm"}, {200, 60000000, 50000}, {100, 500, 100}, {3.45f, 10.35f}, 64000, 2,
     {6, 41}, 41, {368, 256, 371}, {kGbrg, 0}},
    {{&kZorvell08, kLongForm, "LongForm"}, {203, 103000, 50000}, {100, 500, 100}, {3.4f, 6.8f}, 4103, 2, {5, 9}, 0,
     {379, -1, 343}, {kGbrg, 0}},
    {{&kZorvell09, kShortForm, "ShortForm"}, {212, 77503, 77503}, {100, 500, 100}, {2.775f, 11.1f}, 4077, 3,
     {4, 30}, 0, {-1, -1, -1}, {kBggr, 0}},
    {{&kZorvell10, kLongForm, ""}, {212, 60000000, 50000}, {100, 500, 100}, {2.775f, 11.1f}, 64000, 3, {5, 30}, 0,
     {-1, -1, -1}, {kBggr, 0}},
    // The one-third readouts' window is their image.
    {{&kZorvell11, kShortForm, "ShortForm"}, {230, 60000000, 12000}, {100, 500, 100}, {3.45f, 3.45f}, 64000, 1,
     {4, 30}, 0, {78, 50, 87}, {kGbrg, kGbrg}},
    {{&kZorvell15, kLongForm, ""}, {200, 60000000, 50000}, {100, 500, 100}, {3.45f, 10.35f}, 64000, 2, {6, 41}, 41,
     {368, 256, 371}, {kGbrg, 0}},
    {{&kZorvell16, kLongForm, ""}, {203, 60000000, 50000}, {100, 500, 100}, {3.4f, 6.8f}, 64000, 2, {5, 9}, 0,
     {379, 256, 343}, {kGbrg, 0}},
    {{&kYvarin04, kShortForm, "ShortForm"}, {224, 240000000, 12000}, {100, 500, 100}, {3.45f, 3.45f}, 244000, 1,
     {4, 30}, 0, {78, 50, 87}, {kGbrg, kGbrg}},
};

using TwoResolutionConstants = TwoResolutionCamera<ConstantsCase>;

TEST_P(TwoResolutionConstants, AnswersWithItsConstants)
{
    const ConstantsCase &c = row();
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{c.expoRange[0], c.expoRange[1], c.expoRange[2]},
                             {c.gainRange[0], c.gainRange[1], c.gainRange[2]},
                             {c.pixelSizes[0], c.pixelSizes[1]},
                             c.frameDeadlineMs});
    EXPECT_EQ(Kestrio_get_Field(h), c.field);
    EXPECT_EQ(FrameRate(h, 0), c.frameRates[0]);
    EXPECT_EQ(FrameRate(h, 1), c.frameRates[1]);
    if (c.outsideFrameRate != 0) {
        EXPECT_EQ(FrameRate(h, 5), c.outsideFrameRate);
    }
    int offset[3] = {};
    CameraFromHandle(h)->get_ColorOffset(offset);
    for (int i = 0; i < 3; i++)
        if (c.colorOffset[i] >= 0) {
            EXPECT_EQ(offset[i], c.colorOffset[i]) << i;
        }
    for (const unsigned index : {0u, 1u}) {
        SCOPED_TRACE(index);
        ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
        unsigned fourcc = 0, bits = 0;
        if (c.fourcc[index] == 0) {
            EXPECT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), E_NOTIMPL);
            continue;
        }
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
        EXPECT_EQ(fourcc, c.fourcc[index]);
        EXPECT_EQ(bits, 8u);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, TwoResolutionConstants, ::testing::ValuesIn(kConstantsCases),
                         BoardName<ConstantsCase>);

}  // namespace two_resolution_camera_test
}  // namespace kestrio::test
