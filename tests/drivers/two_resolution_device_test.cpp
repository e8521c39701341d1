// The two-resolution CCD cameras' device objects against their simulated boards, one row per
// model and board: frames whose lines carry their row come out every row once and in order at
// each readout (a readout cut to its window in place), in the transfers of each board; a cut
// chunk starts a frame again once; an exposure stretches the FPGA frame and places the shutter
// before its end (the worked examples); the gain codes and their fallback. What only one model
// does stays in its own file.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ccd_models.h"
#include "driver_fixture.h"
#include "two_resolution_models.h"

namespace kestrio::test {
namespace two_resolution_device_test {

using drivers::FamilyDriver;

// The rows the build runs: the representative builds only the representative models'.
template <class Row, size_t N>
std::vector<Row> RowsToRun(const Row (&rows)[N])
{
    std::vector<Row> run;
    for (const Row &row : rows) {
#ifdef KESTRIO_REPRESENTATIVE_DRIVER_TESTS
        if (!row.board.model->representative)
            continue;
#endif
        run.push_back(row);
    }
    return run;
}

struct FpgaWrite {
    uint16_t reg, value;
    bool operator==(const FpgaWrite &o) const { return reg == o.reg && value == o.value; }
};

template <class Row>
class TwoResolutionDevice : public DeviceTest, public ::testing::WithParamInterface<Row> {
protected:
    const Row &row() const { return this->GetParam(); }
    FamilyDriver &Make(uint16_t speed = 1)
    {
        const TwoResolutionBoard &board = row().board;
        board_ = board.model->board(board.revision);
        record_ = TwoResolutionRecord(*board.model);
        const std::string id = Present(board_.controller);
        device_ = board.model->device(&record_, id.c_str(), speed);
        return *device_;
    }
    std::vector<FpgaWrite> FpgaWrites() const
    {
        std::vector<FpgaWrite> out;
        for (const auto &r : camera_->requests())
            if (r.request == wire::kFpgaWrite)
                out.push_back({r.plainIndex, r.plainValue});
        return out;
    }
    sim::CcdCamera board_;
};

// --- Frames of each readout ---

using FpgaSequence = std::vector<FpgaWrite>;

struct Readout {
    unsigned index, width, rows;
    uint32_t left, top;       // the window of a readout cut in place
    int fields;
    int bayerOrder;           // -1: not asked
    unsigned frames;          // read one after another
    uint64_t transfers;       // each frame's, the zero-length one too (0: not counted)
    int largestTransfer;      // the largest so far, after this readout (0: not asked)
    size_t bufferBytes;       // 0: exactly the frame
    FpgaSequence setUp;       // the FPGA writes that open it (empty: not asked)
};

struct FramesCase {
    TwoResolutionBoard board;
    std::vector<Readout> readouts;
};

void PrintTo(const FramesCase &row, std::ostream *os) { *os << row.board.Name(); }

const FramesCase kFramesCases[] = {
    // Two fields of 768 lines, the first to the odd rows; binned: 240 lines of one field.
    {{&kZorvell07, kLongForm, "LongForm"},
     {{0, 2048, 1536, 0, 0, 2, -1, 2, 0, 0, 0, {}}, {1, 2048, 240, 0, 0, 1, -1, 2, 0, 131072, 0, {}}}},
    {{&kZorvell07, kShortForm, "ShortForm"},
     {{0, 2048, 1536, 0, 0, 2, -1, 2, 0, 0, 0, {}}, {1, 2048, 240, 0, 0, 1, -1, 2, 0, 131072, 0, {}}}},
    // GBRG in full, GRBG binned (the binned readout's last transfer the extra byte alone).
    {{&kZorvell08, kLongForm, "LongForm"},
     {{0, 2560, 1920, 0, 0, 2, 0, 2, 0, 0, 0, {}}, {1, 2560, 960, 0, 0, 1, 3, 2, 0, 81920, 0, {}}}},
    {{&kZorvell08, kShortForm, "ShortForm"},
     {{0, 2560, 1920, 0, 0, 2, 0, 2, 0, 0, 0, {}}, {1, 2560, 960, 0, 0, 1, 3, 2, 0, 81920, 0, {}}}},
    // Three fields, rows 1, 4, ... from the first; binned 2240 x 210 in transfers of 71,680
    // bytes; BGGR throughout.
    {{&kZorvell09, kLongForm, "LongForm"},
     {{1, 2240, 210, 0, 0, 1, 2, 2, 0, 71680, 0, {}}, {0, 2592, 1944, 0, 0, 3, 2, 2, 0, 82944, 0, {}}}},
    {{&kZorvell09, kShortForm, "ShortForm"},
     {{1, 2240, 210, 0, 0, 1, 2, 2, 0, 71680, 0, {}}, {0, 2592, 1944, 0, 0, 3, 2, 2, 0, 82944, 0, {}}}},
    // Each readout set up by the FPGA around its table; three fields running through the
    // transfers (rows 2, 5, ... first).
    {{&kZorvell10, kLongForm, ""},
     {{1, 2240, 210, 0, 0, 1, 2, 2, 0, 0, 0,
       {{8, 0}, {0, 219}, {1, 0}, {2, 1080}, {3, 3672}, {4, 9}, {5, 219}, {6, 1080}, {7, 3320}, {9, 1}, {9, 0},
        {8, 1}}},
      {0, 2592, 1944, 0, 0, 3, 2, 2, 0, 0, 0,
       {{8, 0}, {0, 729}, {1, 0}, {2, 480}, {3, 3072}, {4, 81}, {5, 729}, {6, 480}, {7, 3072}, {9, 1}, {9, 0},
        {8, 3}}}}},
    // Binned: the 816 x 680 window at column 816, row 90 of the 2448 x 875 readout.
    {{&kZorvell11, kLongForm, "LongForm"},
     {{0, 2448, 2040, 0, 0, 1, -1, 1, 0, 0, 4996880, {}},
      {1, 816, 680, 816, 90, 1, -1, 1, 0, 78336, 4996880, {}}}},
    {{&kZorvell11, kShortForm, "ShortForm"},
     {{0, 2448, 2040, 0, 0, 1, -1, 1, 0, 0, 4996880, {}},
      {1, 816, 680, 816, 90, 1, -1, 1, 0, 78336, 4996880, {}}}},
    // Sized by what the loaders leave in the FPGA. Full: two fields of 768 lines, the first to
    // the odd rows, 24 transfers of 131,072 bytes and a zero-length one; binned: 240 lines in
    // transfers of 65,536 bytes, the eighth 32,768.
    {{&kZorvell15, kLongForm, ""},
     {{0, 2048, 1536, 0, 0, 2, -1, 2, 25, 131072, 0, {}}, {1, 2048, 240, 0, 0, 1, -1, 2, 8, 0, 0, {}}}},
    // Full: two fields of 960 lines, 60 transfers of 81,920 bytes and a zero-length one; the
    // second readout: 960 lines in 30 and a zero-length one.
    {{&kZorvell16, kLongForm, ""},
     {{0, 2560, 1920, 0, 0, 2, -1, 2, 61, 81920, 0, {}}, {1, 2560, 960, 0, 0, 1, -1, 2, 31, 0, 0, {}}}},
    // The one-third readout cut to its 816 x 680 window in place.
    {{&kZorvell17, kLongForm, ""},
     {{0, 2448, 2040, 0, 0, 1, -1, 1, 64, 0, 2448 * 2040, {}},
      {1, 816, 680, 816, 90, 1, -1, 1, 28, 78336, 2448 * 2040, {}}}},
    {{&kZorvell18, kLongForm, ""},
     {{0, 2448, 2040, 0, 0, 1, -1, 1, 64, 0, 2448 * 2040, {}},
      {1, 816, 680, 816, 90, 1, -1, 1, 28, 78336, 2448 * 2040, {}}}},
    {{&kYvarin04, kLongForm, "LongForm"},
     {{0, 2448, 2040, 0, 0, 1, -1, 1, 64, 0, 2448 * 2040, {}},
      {1, 816, 680, 816, 90, 1, -1, 1, 28, 78336, 2448 * 2040, {}}}},
    {{&kYvarin04, kShortForm, "ShortForm"},
     {{0, 2448, 2040, 0, 0, 1, -1, 1, 64, 0, 2448 * 2040, {}},
      {1, 816, 680, 816, 90, 1, -1, 1, 28, 78336, 2448 * 2040, {}}}},
};

using TwoResolutionFrames = TwoResolutionDevice<FramesCase>;

TEST_P(TwoResolutionFrames, FramesOfEachReadoutComeOutEveryRowOnceInOrder)
{
    FamilyDriver &device = Make();
    for (const Readout &r : row().readouts) {
        SCOPED_TRACE(r.index);
        camera_->clearRequests();
        ASSERT_TRUE(device.OpenCamera(r.index));
        if (!r.setUp.empty()) {
            const FpgaSequence fpga = FpgaWrites();
            ASSERT_GE(fpga.size(), r.setUp.size());
            EXPECT_EQ(FpgaSequence(fpga.begin(), fpga.begin() + static_cast<long>(r.setUp.size())), r.setUp);
        }
        EXPECT_EQ(device.GetField(), r.fields);
        if (r.bayerOrder >= 0) {
            EXPECT_EQ(device.BayerOrder(), r.bayerOrder);
        }
        const uint64_t before = camera_->transfersAnswered();
        for (unsigned read = 0; read < r.frames; read++)
            ExpectReadoutFrame(device, r.width, r.rows, r.left, r.top, r.bufferBytes);
        if (r.transfers != 0) {
            EXPECT_EQ(camera_->transfersAnswered() - before, r.frames * r.transfers);
        }
        if (r.largestTransfer != 0) {
            EXPECT_EQ(camera_->largestBulkRequest(), r.largestTransfer);
        }
        device.StopCamera();
    }
    // The board took every write in its own form.
    EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
    EXPECT_TRUE(camera_->violations().empty());
}

INSTANTIATE_TEST_SUITE_P(Models, TwoResolutionFrames, ::testing::ValuesIn(RowsToRun(kFramesCases)),
                         BoardName<FramesCase>);

// --- A cut chunk ---

struct CutChunkCase {
    TwoResolutionBoard board;
    unsigned width, rows;  // the full readout
};

void PrintTo(const CutChunkCase &row, std::ostream *os) { *os << row.board.Name(); }

// Boards whose full frame is whole only with its zero-length last transfer.
const CutChunkCase kCutChunkCases[] = {
    {{&kZorvell15, kLongForm, ""}, 2048, 1536},
    {{&kZorvell16, kLongForm, ""}, 2560, 1920},
};

using TwoResolutionCutChunk = TwoResolutionDevice<CutChunkCase>;

// A cut chunk starts the frame again once, a second one ends the read without a frame.
TEST_P(TwoResolutionCutChunk, ACutChunkRestartsTheFrameOnceThenNoFrame)
{
    const CutChunkCase &c = row();
    FamilyDriver &device = Make();
    ASSERT_TRUE(device.OpenCamera(0));
    std::atomic<uint8_t> readEnable{1};
    std::vector<uint8_t> frame(size_t{c.width} * c.rows);
    const uint64_t next = camera_->transfersAnswered();
    camera_->shortTransferAt(next + 1);
    camera_->shortTransferAt(next + 3);
    {
        // Ended by the second cut, not by a deadline that a loaded machine lets pass first.
        ClockSpeedScope patient(kPatientClock);
        EXPECT_EQ(device.GrabFrame(frame.data(), frame.size(), c.width, c.rows, readEnable, true), 0);
    }
    ExpectReadoutFrame(device, c.width, c.rows);
    const uint64_t once = camera_->transfersAnswered();
    camera_->shortTransferAt(once + 2);
    ExpectReadoutFrame(device, c.width, c.rows);
    device.StopCamera();
}

// The representative builds have no row of it.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TwoResolutionCutChunk);
INSTANTIATE_TEST_SUITE_P(Models, TwoResolutionCutChunk, ::testing::ValuesIn(RowsToRun(kCutChunkCases)),
                         BoardName<CutChunkCase>);

// --- An exposure on the FPGA boards ---

struct FpgaExposure {
    uint16_t speed;
    unsigned index;
    uint32_t us;
    uint32_t shutter;              // register 100
    uint16_t frameLow, frameHigh;  // FPGA registers 0 and 1
};

struct FpgaExposureCase {
    TwoResolutionBoard board;
    std::vector<FpgaExposure> exposures;
    uint32_t range[3];  // the exposure range once open (0s: not asked)
};

void PrintTo(const FpgaExposureCase &row, std::ostream *os) { *os << row.board.Name(); }

// The worked examples of each model.
const std::vector<FpgaExposure> kZorvell17Exposures = {
    // Held at 230 us: 2 lines at speed 1, 1 at speed 0; the shutter holds (frame - lines) << 12.
    {1, 0, 0, (2060u - 2) << 12, 2060, 0},
    {1, 0, 229, (2060u - 2) << 12, 2060, 0},
    {0, 1, 229, (1066u - 1) << 12, 1066, 0},
    {1, 0, 12000, (2060u - 105) << 12, 2060, 0},
    {0, 0, 12000, (2060u - 52) << 12, 2060, 0},
    {1, 0, 60000000, ((8u << 16 | 2763) - 527050) << 12, 2763, 8},
    {1, 1, 70000000, ((8u << 16 | 2763) - 527050) << 12, 2763, 8},
    {1, 0, 350000, (3075u - 3074) << 12, 3075, 0},
    {1, 1, 350000, (3075u - 3074) << 12, 3075, 0},
    {0, 0, 350000, (2060u - 1537) << 12, 2060, 0},
    {0, 1, 350000, (1538u - 1537) << 12, 1538, 0},
};

const FpgaExposureCase kFpgaExposureCases[] = {
    {{&kZorvell10, kLongForm, ""},
     {
         {1, 0, 50000, 263u << 12, 729, 0},       // 466 lines in the shortest frame
         {1, 0, 100, 728u << 12, 729, 0},         // held at 212 us: 1 line
         {1, 0, 78204, 1u << 12, 729, 0},         // 728 lines
         {1, 0, 78205, 1u << 12, 730, 0},         // 729 lines: the frame grows
         {1, 0, 60000000, 1u << 12, 35017, 8},    // 559,304 lines
         {0, 0, 60000000, 1u << 12, 17509, 4},    // 279,652 lines
         {1, 1, 28000, 1u << 12, 219, 0},         // 218 lines
         {1, 1, 28100, 1u << 12, 220, 0},         // 219 lines
         {1, 1, 50000, 1u << 12, 390, 0},         // 389 lines
     },
     {0, 0, 0}},
    {{&kZorvell15, kLongForm, ""},
     {
         // 100 us is held at 200: 2 lines, the shortest frame of 818.
         {1, 0, 100, 3342336, 818, 0},
         {1, 0, 50000, 193u << 12, 818, 0},
         {1, 0, 1000000, 1u << 12, 12516, 0},
         // 60 s: 750,954 lines, a frame of 750,955.
         {1, 0, 60000000, 4096, 30059, 11},
         {1, 0, 70000000, 4096, 30059, 11},
         {0, 1, 50000, 1u << 12, 312, 0},
         // 60 s in lines of the binned readout's 2300 clocks: 747,036.
         {1, 1, 60000000, 4096, 26141, 11},
     },
     {0, 0, 0}},
    {{&kZorvell16, kLongForm, ""},
     {
         // Held at 203 us: 1 line in the shortest frame of either readout.
         {1, 0, 100, 1039u << 12, 1040, 0},
         {1, 0, 203, 1039u << 12, 1040, 0},
         {1, 1, 203, 1022u << 12, 1023, 0},
         {1, 0, 50000, (1040u - 489u) << 12, 1040, 0},
         {0, 1, 50000, (1023u - 244u) << 12, 1023, 0},
         {1, 0, 106300, 4096, 1041, 0},
         {1, 1, 106300, 4096, 1041, 0},
         // 60 s: 587,212 lines at speed 1, 293,606 at speed 0.
         {1, 0, 60000000, 4096, 62925, 8},
         {0, 0, 60000000, 4096, 31463, 4},
     },
     {0, 0, 0}},
    {{&kZorvell17, kLongForm, ""}, kZorvell17Exposures, {230, 60000000, 12000}},
    {{&kZorvell18, kLongForm, ""}, kZorvell17Exposures, {230, 60000000, 12000}},
};

using TwoResolutionFpgaExposure = TwoResolutionDevice<FpgaExposureCase>;

TEST_P(TwoResolutionFpgaExposure, AnExposureStretchesTheFpgaFrameAndPlacesTheShutter)
{
    for (const FpgaExposure &c : row().exposures) {
        SCOPED_TRACE(testing::Message() << c.speed << " " << c.index << " " << c.us);
        FamilyDriver &device = OpenedFor({c.speed, static_cast<int>(c.index)}, [&]() -> FamilyDriver & {
            FamilyDriver &d = Make(c.speed);
            EXPECT_TRUE(d.OpenCamera(c.index));
            return d;
        });
        if (row().range[1] != 0) {
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(device.Settings().expoRange()[i], row().range[i]) << i;
        }
        board_.timingGenerator->clearWrites();
        camera_->clearRequests();
        device.ApplyExposure(c.us);
        const std::vector<sim::TgWrite> writes = board_.timingGenerator->writes();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_TRUE(writes[0].longForm);
        EXPECT_EQ(writes[0].reg, 100);
        EXPECT_EQ(writes[0].value, c.shutter);
        const std::vector<FpgaWrite> expected = {{0, c.frameLow}, {1, c.frameHigh}, {9, 1}, {9, 0}};
        EXPECT_EQ(FpgaWrites(), expected);
    }
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TwoResolutionFpgaExposure);
INSTANTIATE_TEST_SUITE_P(Models, TwoResolutionFpgaExposure, ::testing::ValuesIn(RowsToRun(kFpgaExposureCases)),
                         BoardName<FpgaExposureCase>);

// --- Gain codes ---

struct GainCase {
    TwoResolutionBoard board;
    unsigned index;     // the readout open
    uint16_t reg;       // the gain register of the board
    std::vector<std::pair<uint16_t, uint32_t>> codes;  // gain in percent -> code
};

void PrintTo(const GainCase &row, std::ostream *os) { *os << row.board.Name(); }

const GainCase kGainCases[] = {
    // Past the range's ends, the fallback code.
    {{&kZorvell15, kLongForm, ""}, 1, 5, {{100, 224}, {200, 396}, {300, 496}, {500, 623}, {99, 225}, {501, 225}}},
    {{&kZorvell16, kLongForm, ""}, 1, 5, {{100, 224}, {150, 325}, {200, 396}, {500, 623}, {99, 273}, {501, 273}}},
    {{&kZorvell17, kLongForm, ""}, 0, 5, {{100, 410}, {250, 637}, {500, 809}, {501, 308}, {99, 308}}},
    // In the register of the board there.
    {{&kYvarin04, kLongForm, "LongForm"}, 0, 5, {{100, 410}, {150, 511}, {200, 582}, {500, 809}, {600, 308}}},
    {{&kYvarin04, kShortForm, "ShortForm"}, 0, 1, {{100, 410}, {150, 511}, {200, 582}, {500, 809}, {600, 308}}},
};

using TwoResolutionGain = TwoResolutionDevice<GainCase>;

TEST_P(TwoResolutionGain, GainCodesAndTheirFallback)
{
    FamilyDriver &device = Make();
    ASSERT_TRUE(device.OpenCamera(row().index));
    for (const auto &c : row().codes) {
        board_.timingGenerator->clearWrites();
        device.SetGain(c.first);
        const std::vector<sim::TgWrite> writes = board_.timingGenerator->writes();
        ASSERT_EQ(writes.size(), 1u) << c.first;
        EXPECT_EQ(writes[0].reg, row().reg) << c.first;
        EXPECT_EQ(writes[0].value, c.second) << c.first;
    }
    device.StopCamera();
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TwoResolutionGain);
INSTANTIATE_TEST_SUITE_P(Models, TwoResolutionGain, ::testing::ValuesIn(RowsToRun(kGainCases)),
                         BoardName<GainCase>);

}  // namespace two_resolution_device_test
}  // namespace kestrio::test
