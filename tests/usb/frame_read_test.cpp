// The frame-read loop against a controller that streams frames by the boundary rule.
#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "../clock_scope.h"
#include "base/sync_event.h"
#include "usb_fixture.h"

namespace kestrio::test {
namespace frame_read_test {

constexpr uint32_t T = SmallCmos::kTransferBytes;
constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xCD;

// The bytes of frame `frame` as the controller sends them.
std::vector<uint8_t> ExpectedFrame(uint32_t frame, uint32_t bytes)
{
    std::vector<uint8_t> expected(bytes);
    for (uint32_t o = 0; o < bytes; o++)
        expected[o] = SimController::FrameByte(frame, o);
    return expected;
}

class FrameReadTest : public UsbTest {
protected:
    // A streaming camera of frames of frameBytes bytes and an open device object on it.
    template <class Device = SmallCmos>
    std::unique_ptr<Device> Stream(uint32_t frameBytes, uint8_t endpoint = 0x81)
    {
        SimController &sim = Present(BoardKind::Cmos, endpoint);
        sim.setFrameBytes(frameBytes);
        auto device = Open<Device>();
        EXPECT_TRUE(device->SetDeviceState(wire::kStateStreaming));
        return device;
    }

    // One read into a fresh buffer with guard bytes behind the frame.
    int Read(CEzusbBase &device, const FrameGeometry &geometry, uint32_t frameBytes, void *copyState = nullptr)
    {
        frame_.assign(frameBytes + kGuard, kGuardByte);
        const int result = device.ReadFrame(frame_.data(), frameBytes, geometry, &readEnable_, copyState);
        // The controller holds nothing of the read: no completion can come after it returned.
        EXPECT_EQ(bus_.outstandingUrbs(path_), 0u);
        EXPECT_EQ(std::count(frame_.end() - kGuard, frame_.end(), kGuardByte), static_cast<long>(kGuard));
        frame_.resize(frameBytes);
        return result;
    }

    // Waits until the controller has seen `count` bulk submissions; bounded only to end a
    // broken test.
    void WaitForSubmissions(uint64_t count)
    {
        for (int i = 0; i < 5000 && camera_->bulkSubmissions() < count; i++)
            SleepMs(1);
    }

    std::atomic<uint8_t> readEnable_{1};
    std::vector<uint8_t> frame_;
};

TEST_F(FrameReadTest, WholeFramesAtEveryChunkCount)
{
    struct Case {
        uint32_t frameBytes;
        uint32_t chunkCount;
    };
    const Case kCases[] = {
        {100, 1},
        {T + 100, 2},
        {2 * T + 7, 3},
        {3 * T, 4},  // ends with a zero-length transfer
        {T - 1, 1},
        {39 * T + 1000, 40},
        {39 * T, 40},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.frameBytes);
        auto device = Stream(c.frameBytes);
        const FrameGeometry geometry = FrameGeometry::ForFrameBytes(c.frameBytes, T, 60000);
        ASSERT_EQ(geometry.chunkCount, c.chunkCount);
        // Two frames in a row: the first read takes no transfer of the second frame.
        for (uint32_t f = 0; f < 2; f++) {
            EXPECT_EQ(Read(*device, geometry, c.frameBytes), FrameReadComplete);
            EXPECT_EQ(frame_, ExpectedFrame(f, c.frameBytes)) << "frame " << f;
            EXPECT_EQ(camera_->bulkSubmissions(), (f + 1) * c.chunkCount);
        }
        EXPECT_LE(camera_->largestBulkRequest(), static_cast<int>(T));
        EXPECT_TRUE(camera_->clearedHalts().empty());
    }
}

struct FaultCase {
    const char *name;
    std::function<void(SimController &)> fault;
    int restartLimit;
    int firstResult;
    int expectedFrame;  // of the first read, when it returns a frame
};

TEST_F(FrameReadTest, ShortTransfersRestartTheFrameOnce)
{
    const uint32_t bytes = 10 * T + 5;
    const FaultCase kCases[] = {
        // The read joins the stream mid-frame: the frame's end comes where a full chunk was due.
        {"short first transfer", [](SimController &s) { s.shortTransferAt(0); }, 1, FrameReadComplete, 1},
        {"short chunk mid-frame", [](SimController &s) { s.shortTransferAt(3); }, 1, FrameReadComplete, 1},
        {"two short chunks", [](SimController &s) { s.shortTransferAt(1), s.shortTransferAt(4); }, 1,
         FrameReadTimeout, -1},
        {"three short chunks, three restarts allowed",
         [](SimController &s) { s.shortTransferAt(0), s.shortTransferAt(2), s.shortTransferAt(4); }, 3,
         FrameReadComplete, 3},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        auto device = Stream(bytes);
        c.fault(*camera_);
        FrameGeometry geometry = FrameGeometry::ForFrameBytes(bytes, T, 60000);
        geometry.restartLimit = c.restartLimit;
        EXPECT_EQ(Read(*device, geometry, bytes), c.firstResult);
        if (c.expectedFrame >= 0) {
            EXPECT_EQ(frame_, ExpectedFrame(static_cast<uint32_t>(c.expectedFrame), bytes));
        }
        // Whatever happened, the next read finds a whole frame.
        EXPECT_EQ(Read(*device, geometry, bytes), FrameReadComplete);
        EXPECT_EQ(frame_, ExpectedFrame(camera_->frameNumber() - 1, bytes));
        EXPECT_TRUE(camera_->clearedHalts().empty());
    }
}

TEST_F(FrameReadTest, RestartOfAFrameOfThreeOrFewerChunks)
{
    // Every transfer of such a frame is in flight from the start: the restart resubmits the
    // one that came short, and the frame after the cut fills the read from its first byte.
    struct Case {
        uint32_t frameBytes;
        uint64_t shortAt;  // the answered transfer that comes back with half its bytes
    };
    const Case kCases[] = {
        {100, 0}, {T + 100, 0}, {T + 100, 1}, {2 * T + 7, 0}, {2 * T + 7, 1}, {2 * T + 7, 2}, {2 * T, 1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::to_string(c.frameBytes) + " short at " + std::to_string(c.shortAt));
        auto device = Stream(c.frameBytes);
        camera_->shortTransferAt(c.shortAt);
        const FrameGeometry geometry = FrameGeometry::ForFrameBytes(c.frameBytes, T, 60000);
        ASSERT_LE(geometry.chunkCount, 3u);
        EXPECT_EQ(Read(*device, geometry, c.frameBytes), FrameReadComplete);
        EXPECT_EQ(frame_, ExpectedFrame(1, c.frameBytes));
        // Nothing of the next frame was taken.
        EXPECT_EQ(Read(*device, geometry, c.frameBytes), FrameReadComplete);
        EXPECT_EQ(frame_, ExpectedFrame(2, c.frameBytes));
        EXPECT_TRUE(camera_->clearedHalts().empty());
    }
}

TEST_F(FrameReadTest, StallOnTheZeroLengthLastChunk)
{
    // The frame's bytes have all come; the stall stands where the zero-length transfer was
    // due. Its length is the expected one, so the frame counts, and the halt is cleared.
    const uint32_t bytes = 3 * T;
    auto device = Stream(bytes);
    camera_->holdAfter(3);
    std::thread stall([&] {
        EXPECT_TRUE(camera_->waitUntilHeld(5000));
        camera_->stall();
        camera_->resume();
    });
    const FrameGeometry geometry = FrameGeometry::ForFrameBytes(bytes, T, 60000);
    EXPECT_EQ(Read(*device, geometry, bytes), FrameReadComplete);
    stall.join();
    EXPECT_EQ(frame_, ExpectedFrame(0, bytes));
    EXPECT_EQ(camera_->clearedHalts(), std::vector<uint8_t>{0x81});
    // The zero-length transfer the stall held back opens the next read, which restarts on it.
    EXPECT_EQ(Read(*device, geometry, bytes), FrameReadComplete);
    EXPECT_EQ(frame_, ExpectedFrame(1, bytes));
}

TEST_F(FrameReadTest, ReadFromAnUnpluggedCamera)
{
    const uint32_t bytes = 3 * T + 1;
    auto device = Stream(bytes);
    bus_.unplug(path_);
    EXPECT_EQ(Read(*device, FrameGeometry::ForFrameBytes(bytes, T, 60000), bytes), FrameReadDeviceGone);
    EXPECT_EQ(Read(*device, FrameGeometry::ForFrameBytes(bytes, T, kNoDeadline), bytes), FrameReadDeviceGone);
    EXPECT_EQ(camera_->bulkSubmissions(), 0u);
    EXPECT_TRUE(camera_->clearedHalts().empty());
}

TEST_F(FrameReadTest, ReadWithoutADeadlineOutlivesAVideoLengthPause)
{
    // Trigger mode: the camera sends the rest of the frame after a pause longer than any
    // video deadline; the read waits for it and completes. 50 times faster: 12 s in 240 ms.
    // Only the wait runs fast: the control requests around it keep their real time limits.
    const uint32_t bytes = 6 * T + 11;
    auto device = Stream(bytes);
    camera_->holdAfter(2);
    ClockSpeedScope fast(50);
    std::atomic<bool> returned{false};
    uint32_t resumedAt = 0;
    std::thread trigger([&] {
        EXPECT_TRUE(camera_->waitUntilHeld(250000));
        SleepMs(12000);
        EXPECT_FALSE(returned.load());
        resumedAt = MonotonicMs();
        camera_->resume();
    });
    const uint32_t start = MonotonicMs();
    EXPECT_EQ(Read(*device, FrameGeometry::ForFrameBytes(bytes, T, kNoDeadline), bytes), FrameReadComplete);
    returned = true;
    trigger.join();
    EXPECT_GE(MonotonicMs() - start, 12000u);
    EXPECT_GE(MonotonicMs(), resumedAt);
    EXPECT_EQ(frame_, ExpectedFrame(0, bytes));
}

TEST_F(FrameReadTest, StallEndsTheReadAndClearsTheHaltOfTheInEndpoint)
{
    for (uint8_t endpoint : {uint8_t{0x81}, uint8_t{0x82}}) {
        SCOPED_TRACE(int{endpoint});
        const uint32_t bytes = 5 * T + 3;
        std::unique_ptr<CEzusbBase> device;
        if (endpoint == 0x81)
            device = Stream<SmallCmos>(bytes, endpoint);
        else
            device = Stream<SmallCmosEp2>(bytes, endpoint);
        const FrameGeometry geometry = FrameGeometry::ForFrameBytes(bytes, T, 60000);
        camera_->stall();
        EXPECT_EQ(Read(*device, geometry, bytes), FrameReadTimeout);
        EXPECT_EQ(camera_->clearedHalts(), std::vector<uint8_t>{endpoint});
        EXPECT_EQ(Read(*device, geometry, bytes), FrameReadComplete);
        EXPECT_EQ(frame_, ExpectedFrame(0, bytes));
    }
}

// Runs an action from inside the read, when a chosen chunk has been copied.
class ChunkActionCmos : public SmallCmos {
public:
    using SmallCmos::SmallCmos;
    bool CopyTransferChunk(FrameReadState &s, unsigned transfer) const override
    {
        const bool copied = SmallCmos::CopyTransferChunk(s, transfer);
        if (copied && s.chunksCopied == actionAt && action)
            std::exchange(action, nullptr)();
        return copied;
    }
    // This hook breaks the contract on purpose, to put the read in a state it cannot cause.
    mutable uint32_t actionAt = 0;
    mutable std::function<void()> action;
};

TEST_F(FrameReadTest, DeviceGoneMidFrame)
{
    const uint32_t bytes = 10 * T;
    auto device = Stream(bytes);
    camera_->holdAfter(3);
    std::thread unplug([&] {
        camera_->waitUntilHeld(5000);
        bus_.unplug(path_);
    });
    frame_.assign(bytes, 0);
    const int result =
        device->ReadFrame(frame_.data(), bytes, FrameGeometry::ForFrameBytes(bytes, T, kNoDeadline), &readEnable_);
    unplug.join();
    EXPECT_EQ(result, FrameReadDeviceGone);
    EXPECT_TRUE(camera_->clearedHalts().empty());
    EXPECT_EQ(bus_.outstandingUrbs(path_), 0u);
}

TEST_F(FrameReadTest, DroppedReadEnableDoesNotHideALostDevice)
{
    const uint32_t bytes = 10 * T;
    auto device = Stream<ChunkActionCmos>(bytes);
    // The camera goes away, then the read-enable flag drops, both before the read sees either.
    device->actionAt = 2;
    device->action = [&] {
        // On its own thread: the unplug must not run under the locks the read holds here.
        std::thread unplug([&] { bus_.unplug(path_); });
        unplug.join();
        readEnable_ = 0;
    };
    EXPECT_EQ(Read(*device, FrameGeometry::ForFrameBytes(bytes, T, kNoDeadline), bytes), FrameReadDeviceGone);
}

TEST_F(FrameReadTest, DroppedReadEnableEndsTheReadWithoutResubmitting)
{
    struct Case {
        const char *name;
        uint32_t deadlineMs;
        uint64_t answered;  // transfers the controller answers before it holds
    };
    const Case kCases[] = {
        {"video, mid-frame", 60000, 3},
        {"trigger mode, waiting for the frame", kNoDeadline, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const uint32_t bytes = 10 * T;
        auto device = Stream(bytes);
        camera_->holdAfter(c.answered);
        readEnable_ = 1;
        uint64_t submittedAtDrop = 0;
        uint32_t droppedAt = 0;
        std::thread drop([&] {
            // Every answered transfer resubmitted, all four waiting: then the flag drops.
            WaitForSubmissions(4 + c.answered);
            submittedAtDrop = camera_->bulkSubmissions();
            droppedAt = MonotonicMs();
            readEnable_ = 0;
        });
        const int result = Read(*device, FrameGeometry::ForFrameBytes(bytes, T, c.deadlineMs), bytes);
        const uint32_t returnedAt = MonotonicMs();
        drop.join();
        EXPECT_EQ(result, FrameReadTimeout);
        EXPECT_EQ(submittedAtDrop, 4 + c.answered);
        EXPECT_EQ(camera_->bulkSubmissions(), submittedAtDrop);
        // Seen within a slice of the event pump, long before the deadline (a loose bound: CI
        // machines are slow under the sanitizers).
        EXPECT_LT(returnedAt - droppedAt, 5000u);
    }
}

TEST_F(FrameReadTest, ReadWithTheFlagAlreadyDownTakesNothingFromTheCamera)
{
    // A streaming camera would answer transfers at once: submitted and cancelled, they would
    // drop the start of the frame the next read is for.
    const uint32_t bytes = 3 * T + 5;
    auto device = Stream(bytes);
    readEnable_ = 0;
    EXPECT_EQ(Read(*device, FrameGeometry::ForFrameBytes(bytes, T, 60000), bytes), FrameReadTimeout);
    EXPECT_EQ(camera_->bulkSubmissions(), 0u);
    readEnable_ = 1;
    EXPECT_EQ(Read(*device, FrameGeometry::ForFrameBytes(bytes, T, 60000), bytes), FrameReadComplete);
    EXPECT_EQ(frame_, ExpectedFrame(0, bytes));
}

TEST_F(FrameReadTest, ReadsWaitingBeforeAControlRequestTakeTheFramesItStarts)
{
    // The reads are submitted while the camera is not streaming; the start request, sent from
    // another thread while they wait, makes the frame flow to them.
    const uint32_t bytes = 6 * T + 9;
    SimController &sim = Present();
    sim.setFrameBytes(bytes);
    auto device = Open();
    std::thread start([&] {
        WaitForSubmissions(4);
        EXPECT_TRUE(device->SetDeviceState(wire::kStateStreaming));
    });
    EXPECT_EQ(Read(*device, FrameGeometry::ForFrameBytes(bytes, T, 5000), bytes), FrameReadComplete);
    start.join();
    EXPECT_EQ(frame_, ExpectedFrame(0, bytes));
}

TEST_F(FrameReadTest, DeadlineEndsTheRead)
{
    const uint32_t bytes = 4 * T;
    auto device = Stream(bytes);
    camera_->holdAfter(2);
    const uint32_t start = MonotonicMs();
    EXPECT_EQ(Read(*device, FrameGeometry::ForFrameBytes(bytes, T, 120), bytes), FrameReadTimeout);
    EXPECT_GE(MonotonicMs() - start, 120u);
}

TEST_F(FrameReadTest, TrailingBytesHotPixelsAndTheLogLine)
{
    const uint32_t pixels = 3 * T - 4;
    auto device = Stream(pixels + 4);
    camera_->setHotPixel(17, 0xFF);
    camera_->setHotPixel(pixels + 1, 0x00);
    LogTail log;
    EXPECT_EQ(Read(*device, FrameGeometry::ForFrameBytes(pixels, T, 60000, 4), pixels + 4), FrameReadComplete);
    std::vector<uint8_t> expected = ExpectedFrame(0, pixels + 4);
    expected[17] = 0xFF;
    expected[pixels + 1] = 0x00;
    EXPECT_EQ(frame_, expected);
    // Three full chunks, then the zero-length one that ends the frame.
    EXPECT_EQ(log.Text(),
              "kestrio: frame callback, status = 0, actual_length = 4096, nReading = 4, nReaded = 0\n"
              "kestrio: frame callback, status = 0, actual_length = 4096, nReading = 4, nReaded = 1\n"
              "kestrio: frame callback, status = 0, actual_length = 4096, nReading = 4, nReaded = 2\n"
              "kestrio: frame callback, status = 0, actual_length = 0, nReading = 4, nReaded = 3\n");
}

// A model's own chunk copy: here it keeps chunks in reverse order and counts them.
class ReversingCcd : public SmallCcd {
public:
    using SmallCcd::SmallCcd;
    bool CopyTransferChunk(FrameReadState &s, unsigned transfer) const override
    {
        const uint32_t expected = s.chunksCopied + 1 == s.chunkCount ? s.lastChunkLength : s.transferLength;
        if (s.actualLengths[transfer] != static_cast<int>(expected))
            return false;
        const uint32_t slot = s.chunkCount - 1 - s.chunksCopied;
        if (size_t{slot} * s.transferLength + expected > s.destinationBytes)
            return false;
        std::copy_n(s.Chunk(transfer), expected, s.destination + size_t{slot} * s.transferLength);
        ++*static_cast<int *>(s.copyState);
        s.chunksCopied++;
        return true;
    }
};

// Whether T's member `device` (the loop's hold on the device object) can be named from outside.
template <class T, class = void>
struct ExposesDevice : std::false_type {};
template <class T>
struct ExposesDevice<T, std::void_t<decltype(std::declval<T &>().device)>> : std::true_type {};

TEST(ChunkCopyHookContract, AHookReachesOnlyTheReadsOwnState)
{
    // A hook may run on a host thread inside a vendor request: it cannot change the device
    // object (it is const) nor reach the loop's state or the device through the read's state.
    EXPECT_TRUE((std::is_same<decltype(&CEzusbBase::CopyTransferChunk),
                              bool (CEzusbBase::*)(FrameReadState &, unsigned) const>::value));
    EXPECT_FALSE(ExposesDevice<FrameReadState>::value);
}

TEST_F(FrameReadTest, ChunkCopyHookOfAModel)
{
    const uint32_t bytes = 4 * T;  // four full chunks and a zero-length one
    auto device = Stream<ReversingCcd>(bytes, 0x82);
    int copied = 0;
    EXPECT_EQ(Read(*device, FrameGeometry::ForFrameBytes(bytes, T, 60000), 5 * T, &copied), FrameReadComplete);
    EXPECT_EQ(copied, 5);
    const std::vector<uint8_t> sent = ExpectedFrame(0, bytes);
    for (uint32_t chunk = 0; chunk < 4; chunk++)
        EXPECT_TRUE(std::equal(sent.begin() + chunk * T, sent.begin() + (chunk + 1) * T,
                               frame_.begin() + (4 - chunk) * T))
            << chunk;
}

TEST_F(FrameReadTest, RefusesTransfersLongerThanTheBuffersInEveryBuild)
{
    auto device = Stream(3 * T);
    LogTail log;
    EXPECT_EQ(Read(*device, FrameGeometry::ForFrameBytes(3 * T, 2 * T, 60000), 3 * T), FrameReadError);
    EXPECT_EQ(camera_->bulkSubmissions(), 0u);
    EXPECT_EQ(log.Text(), "kestrio: frame read refused, transfer length 8192 > buffer 4096\n");
}

TEST_F(FrameReadTest, SimulatedModelRefusesTransfersLongerThanItsBuffers)
{
    // The device class holds 8192-byte buffers where the model's hold 4096: the simulated
    // camera answers with an overflow and reports it.
    using WideCmos = CEzusbCmos<4, 2 * T, 1>;
    auto device = Stream<WideCmos>(3 * T);
    camera_->setTransferBuffer(T);
    EXPECT_EQ(Read(*device, FrameGeometry::ForFrameBytes(3 * T, 2 * T, 60000), 3 * T), FrameReadTimeout);
    EXPECT_FALSE(camera_->takeViolations().empty());
    // Within the model's buffers the same device object reads whole frames.
    EXPECT_EQ(Read(*device, FrameGeometry::ForFrameBytes(3 * T, T, 60000), 3 * T), FrameReadComplete);
    EXPECT_TRUE(camera_->violations().empty());
}

TEST_F(FrameReadTest, FrameLargerThanItsDestinationIsRefused)
{
    struct Case {
        uint32_t frameBytes, trailingBytes;
    };
    // The frame's bytes (with a trailer: all of them) must fit; a byte fewer is refused.
    const Case kCases[] = {{3 * T, 0}, {2 * T + 5, 0}, {100, 0}, {2 * T, 4}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.frameBytes);
        const uint32_t total = c.frameBytes + c.trailingBytes;
        auto device = Stream(total);
        const FrameGeometry geometry = FrameGeometry::ForFrameBytes(c.frameBytes, T, 60000, c.trailingBytes);
        std::vector<uint8_t> frame(total + kGuard, kGuardByte);
        LogTail log;
        EXPECT_EQ(device->ReadFrame(frame.data(), total - 1, geometry, &readEnable_), FrameReadError);
        EXPECT_EQ(log.Text(), "kestrio: frame read refused, frame of " + std::to_string(total) +
                                  " bytes > destination " + std::to_string(total - 1) + "\n");
        EXPECT_EQ(camera_->bulkSubmissions(), 0u);
        EXPECT_EQ(std::count(frame.begin(), frame.end(), kGuardByte), static_cast<long>(total + kGuard));
        EXPECT_EQ(Read(*device, geometry, total), FrameReadComplete);
        EXPECT_EQ(frame_, ExpectedFrame(0, total));
    }
}

TEST_F(FrameReadTest, ClosedDeviceReadsNothing)
{
    Present();
    auto device = Make();
    std::vector<uint8_t> frame(T);
    EXPECT_EQ(device->ReadFrame(frame.data(), frame.size(), FrameGeometry::ForFrameBytes(100, T, 100), &readEnable_),
              FrameReadTimeout);
}

}  // namespace frame_read_test
}  // namespace kestrio::test
