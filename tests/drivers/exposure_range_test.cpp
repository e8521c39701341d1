// The exposure range of the two-resolution cameras, whose readouts differ in it: the range a host
// is told is the range put_ExpoTime enforces, at the selected readout, stopped and started, and
// a setter racing a start sees one readout's range whole.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "drivers/registry.h"
#include "camera_fixture.h"
#include "ccd_models.h"
#include "usb/device_ids.h"

namespace kestrio::test {
namespace exposure_range_test {

// A two-resolution model on one board form, and the range of each readout on it as its
// published timing data give them (minimum, maximum; microseconds).
struct RangeRow {
    const char *board;
    uint16_t productId;
    std::shared_ptr<sim::SimController> (*make)();
    uint32_t full[2], binned[2];
};

constexpr uint8_t kShortForm = 0, kLongForm = 1;

const RangeRow kTwoResolutionRows[] = {
    {"Zorvell07 short form", ids::kZorvell07, [] { return sim::MakeZorvell07Camera(kShortForm).controller; },
     {178, 77376}, {184, 23000}},
    {"Zorvell07 long form", ids::kZorvell07, [] { return sim::MakeZorvell07Camera(kLongForm).controller; },
     {200, 60000000}, {200, 60000000}},
    {"Zorvell08", ids::kZorvell08, [] { return sim::MakeZorvell08Camera(kLongForm).controller; },
     {203, 103000}, {203, 103000}},
    {"Zorvell09 short form", ids::kZorvell09, [] { return sim::MakeZorvell09Camera(kShortForm).controller; },
     {212, 77503}, {254, 27649}},
    {"Zorvell09 long form", ids::kZorvell09, [] { return sim::MakeZorvell09Camera(kLongForm).controller; },
     {212, 77503}, {254, 27649}},
    {"Zorvell10", ids::kZorvell10, [] { return sim::MakeZorvell10Camera().controller; },
     {212, 60000000}, {212, 60000000}},
    {"Zorvell11", ids::kZorvell11, [] { return sim::MakeZorvell11Camera(kLongForm).controller; },
     {230, 60000000}, {230, 60000000}},
    {"Zorvell15", ids::kZorvell15, [] { return sim::MakeZorvell15Camera().controller; },
     {200, 60000000}, {200, 60000000}},
    {"Zorvell16", ids::kZorvell16, [] { return sim::MakeZorvell16Camera().controller; },
     {203, 60000000}, {203, 60000000}},
    {"Zorvell17", ids::kZorvell17, [] { return sim::MakeZorvell17Camera().controller; },
     {230, 60000000}, {230, 60000000}},
    {"Zorvell18", ids::kZorvell18, [] { return sim::MakeZorvell18Camera().controller; },
     {230, 60000000}, {230, 60000000}},
    {"Yvarin04", ids::kYvarin04, [] { return sim::MakeYvarin04Camera(kLongForm).controller; },
     {224, 240000000}, {224, 240000000}},
};

class ExposureRange : public SimCameraTest {
protected:
    // The row's simulated camera, opened under its product ID; automatic exposure off, so the
    // exposure read back is the one put.
    CameraHandle OpenRow(const RangeRow &board)
    {
        const ModelTableRow *row = LibraryModelTable().FindByProductId(board.productId);
        if (row == nullptr || row->model == nullptr) {
            ADD_FAILURE() << "no row for product ID " << board.productId;
            return nullptr;
        }
        CameraHandle h = OpenPresented(board.make(), row->model->name, row->model->flags);
        if (h != nullptr) {
            EXPECT_EQ(Kestrio_put_AutoExpoEnable(h.get(), 0), S_OK);
        }
        return h;
    }

    // The range answered is the range enforced: its ends taken (and read back as put), one
    // step past either end refused. range receives the range answered.
    static void ExpectAnsweredRangeEnforced(HKestrio h, unsigned range[3])
    {
        ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &range[0], &range[1], &range[2]), S_OK);
        ASSERT_LE(range[0], range[1]);
        for (unsigned end : {range[0], range[1]}) {
            SCOPED_TRACE(end);
            EXPECT_EQ(Kestrio_put_ExpoTime(h, end), S_OK);
            unsigned us = 0;
            EXPECT_EQ(Kestrio_get_ExpoTime(h, &us), S_OK);
            EXPECT_EQ(us, end);
        }
        if (range[0] > 0) {
            EXPECT_EQ(Kestrio_put_ExpoTime(h, range[0] - 1), E_INVALIDARG);
        }
        EXPECT_EQ(Kestrio_put_ExpoTime(h, range[1] + 1), E_INVALIDARG);
        // The stream's frames do not wait on the longest exposure.
        EXPECT_EQ(Kestrio_put_ExpoTime(h, range[0]), S_OK);
    }
};

TEST_F(ExposureRange, AnsweredIsEnforcedAtEachReadoutStoppedAndStarted)
{
    for (const RangeRow &row : kTwoResolutionRows) {
        SCOPED_TRACE(row.board);
        CameraHandle camera = OpenRow(row);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        unsigned range[3] = {};
        // Before any open, then after an open at the other readout (the board is known then):
        // the selected readout's range, both answered and enforced.
        ASSERT_EQ(Kestrio_put_eSize(h, 0), S_OK);
        ASSERT_NO_FATAL_FAILURE(ExpectAnsweredRangeEnforced(h, range));
        {
            // A device service opens the camera on demand, which tells the board.
            SCOPED_TRACE("opened on demand");
            ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
            char version[16] = {};
            ASSERT_EQ(Kestrio_get_FwVersion(h, version), S_OK);
            ASSERT_NO_FATAL_FAILURE(ExpectAnsweredRangeEnforced(h, range));
        }
        unsigned ranges[2][3] = {};
        for (unsigned pass = 0; pass < 3; pass++) {
            const unsigned index = pass % 2;
            SCOPED_TRACE("readout " + std::to_string(index) + ", pass " + std::to_string(pass));
            ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
            {
                SCOPED_TRACE("stopped");
                ASSERT_NO_FATAL_FAILURE(ExpectAnsweredRangeEnforced(h, range));
            }
            Recorder events;
            StopStreamOnExit stop{h};
            ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
            {
                SCOPED_TRACE("started");
                ASSERT_NO_FATAL_FAILURE(ExpectAnsweredRangeEnforced(h, ranges[index]));
            }
            ASSERT_EQ(Kestrio_Stop(h), S_OK);
            // Stopped again with the board known: the same range as started.
            unsigned after[3] = {};
            ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &after[0], &after[1], &after[2]), S_OK);
            for (unsigned k = 0; k < 3; k++)
                EXPECT_EQ(after[k], ranges[index][k]) << k;
        }
        // Each readout's own range, once the board is known.
        for (unsigned index = 0; index < 2; index++) {
            const uint32_t *want = index == 0 ? row.full : row.binned;
            EXPECT_EQ(ranges[index][0], want[0]) << index;
            EXPECT_EQ(ranges[index][1], want[1]) << index;
        }
    }
}

// Zorvell09's readouts on the short-form board: full 212 .. 77,503 us, binned 254 .. 27,649 us.
// A setter thread puts exposures while the host selects readouts and starts and stops: each
// answer is one readout's range whole, and an exposure inside both ranges is never refused.
TEST_F(ExposureRange, SettersRacingStartsSeeOneReadoutsRangeWhole)
{
    CameraHandle camera = OpenRow(kTwoResolutionRows[3]);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    std::atomic<bool> done{false};
    std::atomic<unsigned> calls{0}, wrongAnswers{0}, refusedInBoth{0}, otherResults{0};
    std::thread setter([&] {
        // Inside both ranges, then past the binned readout's ends (inside the full one's).
        const unsigned kInBoth[] = {254, 27649, 12000};
        const unsigned kFullOnly[] = {212, 253, 27650, 77503};
        while (!done) {
            for (unsigned us : kInBoth) {
                const HRESULT hr = Kestrio_put_ExpoTime(h, us);
                refusedInBoth += hr == E_INVALIDARG ? 1 : 0;
                otherResults += hr != S_OK && hr != E_INVALIDARG ? 1 : 0;
            }
            for (unsigned us : kFullOnly) {
                const HRESULT hr = Kestrio_put_ExpoTime(h, us);
                otherResults += hr != S_OK && hr != E_INVALIDARG ? 1 : 0;
            }
            unsigned range[3] = {};
            if (Kestrio_get_ExpTimeRange(h, &range[0], &range[1], &range[2]) != S_OK ||
                !((range[0] == 212 && range[1] == 77503) || (range[0] == 254 && range[1] == 27649)))
                wrongAnswers++;
            calls++;
        }
    });
    for (unsigned cycle = 0; cycle < 4; cycle++) {
        EXPECT_EQ(Kestrio_put_eSize(h, cycle % 2), S_OK) << cycle;
        const unsigned before = calls;
        Recorder events;
        StopStreamOnExit stop{h};
        EXPECT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK) << cycle;
        // The setter's calls overlap the start.
        EXPECT_TRUE(WaitFor([&] { return calls > before + 1; })) << cycle;
        EXPECT_EQ(Kestrio_Stop(h), S_OK) << cycle;
    }
    done = true;
    setter.join();
    EXPECT_EQ(wrongAnswers.load(), 0u);
    EXPECT_EQ(refusedInBoth.load(), 0u);
    EXPECT_EQ(otherResults.load(), 0u);
}

}  // namespace exposure_range_test
}  // namespace kestrio::test
