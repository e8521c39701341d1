// The streaming core of a camera object: the three raw frame nodes, the read and process threads,
// push and pull delivery (the pull queues are camera/pull_queues.h's). Compiled once; the per-model
// template hands it the model's record, its frame size and its device object.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "kestrio.h"

#include "camera/camera_tables.h"
#include "camera/pull_queues.h"
#include "camera/stream_device.h"
#include "base/sync_event.h"
#include "base/wait_graph.h"

namespace kestrio {

// An all-zero rectangle: no region, or no window.
inline bool IsEmptyRect(const RECT &r)
{
    return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}

enum RunState : int { RunStopped = 0, RunStillRequested = 1, RunParked = 2, RunStreaming = 3 };
enum PauseState : int { PauseResumed = 0, PausePaused = 1, PauseNone = 2 };

enum StreamError : int {
    StreamErrorNone = 0,
    StreamErrorNoFrame = 1,
    StreamErrorRead = 2,
    StreamErrorDeviceGone = 3,
};

// Raw output of packed 4:2:2 frames: bits and bytes per pixel.
constexpr uint16_t kPacked422Bits = 16;
constexpr uint32_t kPacked422Bytes = 2;

// A packed 4:2:2 frame (rows top-down) as a bottom-up 24-bit bitmap of padded rows, red in byte
// 0 of each pixel. width is even.
void Packed422ToBitmap(const uint8_t *frame, uint8_t *bitmap, unsigned width, unsigned height);

// Bitmap row size for bits per pixel and width.
constexpr uint32_t BitmapRowBytes(uint32_t width, uint32_t bits)
{
    return (width * bits + 31) / 32 * 4;
}

// The longest time without a frame before the stream ends: twice the longest exposure plus
// two seconds, at least ten seconds (twice the exposure counted in 64 bits: it need not fit 32).
uint32_t NoFrameLimitMs(uint32_t maxExposureUs);

// The FourCC of a Bayer order as the engine numbers it: 0 GBRG, 1 RGGB, 2 BGGR, any other GRBG.
uint32_t BayerFourCC(int order);

// An 8-bit context's 24-bit bitmap (padded rows) widened in place to the 48-bit bitmap of the
// same values (host-order 16-bit channels at the 8-bit depth); the buffer holds the 48-bit rows.
void WidenTo48(uint8_t *image, unsigned width, unsigned height);

// Copies a queued image (bitmap rows of the 24-bit row size, of the 48-bit row size when bits is
// 48, or raw bytes when bits is 0) into the host's buffer at 8 (grey, 4-byte padded rows), 24,
// 32 (unpadded rows) or 48 bits per pixel.
void CopyPulledImage(const uint8_t *image, unsigned width, unsigned height, int bits, bool mono, uint8_t *out);

// A frame's bytes, zero when allocated. From calloc rather than a zero-filled vector: the pages
// of a buffer of tens of megabytes then come zeroed from the system when a frame first uses
// them, instead of all being written at open.
class FrameBytes {
public:
    // Replaces the bytes held by `bytes` zero bytes; throws std::bad_alloc, keeping them, when
    // there is no memory.
    void allocate(size_t bytes);
    uint8_t *data() { return bytes_.get(); }
    const uint8_t *data() const { return bytes_.get(); }
    size_t size() const { return size_; }

private:
    struct Free {
        void operator()(uint8_t *p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], Free> bytes_;
    size_t size_ = 0;
};

struct FrameNode {
    FrameNode *next = nullptr;
    uint8_t highBitDepth = 0;
    uint8_t hasRegion = 0;  // a region of interest was in force for this frame
    uint8_t hasWindow = 0;  // the frame was read through an explicit sensor window
    RECT region{};          // the region in force, in pixels of the preview resolution
    RECT window{};          // the driver's window for it; the frame holds this area
    FrameBytes data;
};

struct StreamTraits {
    const ModelRecord *model;
    const CameraTables *tables;
    uint32_t (*clock)() = MonotonicMs;   // the no-frame limit's clock
    // The still index Snap(0xFFFFFFFF) stands for; null means index 0.
    const std::atomic<unsigned> *stillIndex = nullptr;
    // The pull pool's buffers; null: calloc.
    PullQueues::Allocator allocateImages = nullptr;
};

// Called by Start once its state checks have passed, before the sensor is opened: the camera
// object re-arms its notifications there. pullMode: an event callback was given.
struct StartHook {
    void (*fn)(void *ctx, bool pullMode) = nullptr;
    void *ctx = nullptr;
};

class StreamCore;

// A thread's hold of a camera's restart lock (StreamCore::HoldForRestart), released when it
// ends; an empty one holds nothing. A refused one holds nothing either: taking the lock would
// have waited for a thread that waits for the caller, and the caller must not restart.
class RestartHold {
public:
    RestartHold() = default;
    RestartHold(RestartHold &&other) noexcept : core_(other.core_), wait_(std::move(other.wait_))
    {
        other.core_ = nullptr;
    }
    RestartHold &operator=(RestartHold &&) = delete;
    ~RestartHold();
    bool refused() const { return wait_.refused(); }

private:
    friend class StreamCore;
    RestartHold(StreamCore *core, WaitIntent wait) : core_(core), wait_(std::move(wait)) {}
    StreamCore *core_ = nullptr;
    WaitIntent wait_;  // ends after the lock is released
};

class StreamCore {
public:
    StreamCore(const StreamTraits &traits, StreamDevice &device);
    ~StreamCore();
    StreamCore(const StreamCore &) = delete;
    StreamCore &operator=(const StreamCore &) = delete;

    HRESULT Start(DataCallback data, DataCallbackEx dataEx, BufferProviderCallback provider, void *ctx,
                  EventCallback event, void *eventCtx, int startPaused);
    // E_UNEXPECTED from a callback of this camera's own threads, which Stop would have to join,
    // and from any thread that one of them waits for, through other cameras' calls (a callback
    // of another camera whose Stop this camera's callback is waiting in, the hot-plug callback).
    HRESULT Stop();
    HRESULT Snap(unsigned index);
    HRESULT Trigger(unsigned short count);
    HRESULT Pause(int pause);
    HRESULT Flush();
    HRESULT PullImage(void *buf, int bits, unsigned *width, unsigned *height);
    HRESULT PullStillImage(void *buf, int bits, unsigned *width, unsigned *height);
    HRESULT put_RealTime(int on);
    HRESULT get_RealTime(int *on);
    HRESULT put_HwEventCallback(HwEventCallback fn, void *ctx);
    HRESULT put_RawCallback(RawCallback fn, void *ctx);
    void SetStartHook(StartHook hook) { startHook_ = hook; }
    // The event callback given to Start (pull mode), with the code, when there is one. Any
    // thread; once Stop has returned the callback of that Start is not called again.
    void RaiseEvent(unsigned code);

    // Stream restart for changes that reshape the frames while started (speed on devices that
    // need it, trigger mode): StopStream ends the threads and keeps the device, buffers, snap
    // queue and started flag; RestartStream(reopen) resets the stream, reopens the sensor when
    // asked and starts the threads again. Both E_UNEXPECTED from a stream callback.
    // A restart that fails leaves the camera stopped (Start works again), its host told as of
    // a stream lost to a read error.
    HRESULT StopStream();
    HRESULT RestartStream(bool reopen);
    // For a setter whose reprogramming failed between StopStream and RestartStream: the stream
    // ends as a failed restart ends it (unless the host stopped it meanwhile).
    void FailRestart();
    // A setter's restart (its check of the started flag, StopStream, the device's
    // reprogramming, RestartStream) is one step against Start, Stop and other restarts: it
    // holds this throughout, so that Start and Stop of other threads wait for it. Only the
    // holding thread can come in between (a host callback during the reprogramming); a Stop
    // there is kept: RestartStream then leaves the stream stopped. Not taken on a stream
    // thread, where the restart is refused anyway. A Stop that has asked goes first: no new
    // restart begins while one waits. Refused (RestartHold::refused) where the restart would
    // wait for a thread that waits for the caller: the setter then answers E_UNEXPECTED.
    RestartHold HoldForRestart();
    int get_StreamError() const { return streamError_.load(); }

    // put_Roi's hand-over in trigger mode, on a model whose sensor reads a window: ends a read in
    // progress so that the read thread takes the new rectangle now, and waits until it has (or
    // cannot: it ended, waits for a trigger, is paused or parked). Elsewhere the frame awaited
    // takes the region when it comes.
    void WaitRoiTaken();

    // The preview resolution; changed only while stopped and without stream threads.
    HRESULT put_PreviewIndex(unsigned index);
    // Started, or a stream thread has not been joined yet.
    bool busy() const { return started_ || threadsAlive_; }
    unsigned previewIndex() const { return previewIndex_; }
    // Runs `set` unless the stream is started, the check and the set one step against Start (which
    // sizes its buffers and contexts by what `set` changes): S_OK once set; E_UNEXPECTED while
    // started, on a stream thread, or where the lock's holders wait for the caller.
    template <class Set>
    HRESULT SetWhileStopped(Set &&set)
    {
        return SetWhileStopped([](void *f) { (*static_cast<std::remove_reference_t<Set> *>(f))(); }, &set);
    }
    HRESULT SetWhileStopped(void (*set)(void *ctx), void *ctx);
    // Runs `set` (OptionHighBitDepth's write) as one step against the push hand-overs, which read
    // the depth an image goes out at and take the image to it: every hand-over begun once this has
    // returned carries the depth set; the one under way, if it read the depth before, goes out at
    // that depth. Waits for no callback: a host may hold, across the set, a lock that its data
    // callback takes.
    template <class Set>
    void SetShownDepth(Set &&set)
    {
        SetShownDepth([](void *f) { (*static_cast<std::remove_reference_t<Set> *>(f))(); }, &set);
    }
    void SetShownDepth(void (*set)(void *ctx), void *ctx);
    // Option 4: deliver raw sensor data.
    void put_RawOutput(bool on) { rawOutput_ = on; }
    bool rawOutput() const { return rawOutput_; }
    // Option 1: end the stream when no frame comes within the limit.
    void put_FrameTimeout(bool on) { frameTimeout_ = on; }
    bool frameTimeout() const { return frameTimeout_; }
    bool started() const { return started_; }
    // What the read thread is asked to do now (a RunState): stream, or park for a still.
    int runState() const { return runState_; }
    // The raw FourCC of an area whose origin is (x, y): "YUYV" on models of packed 4:2:2
    // frames, "YYYY" on mono models, else the engine's Bayer order seen from that origin.
    unsigned FourCC(int x, int y);

    // True on a thread of this camera's stream (where Stop, Close and restarts are refused).
    bool OnStreamThread() const;
    // True on the thread that holds the control lock, inside a host callback that its holder
    // raised: a step that would take the lock again answers without waiting for itself.
    bool ControlHeldHere() const { return controlOwner_.load() == std::this_thread::get_id(); }
    // True on the thread whose setter's restart is under way, from its StopStream until its
    // RestartStream (or FailRestart) takes over: inside a host callback raised meanwhile (the
    // reprogramming's exposure notice), where a Stop, a start or another restart would undo or
    // redo what the setter is in the middle of.
    bool RestartUnderWayHere() const { return restarter_.load() == std::this_thread::get_id(); }

    // Ends the stream threads' loops without joining them: no more reads, no processing, and the
    // threads end once they are out of the callbacks they may be in. For a close that no thread
    // can finish yet: the Stop that finishes it joins them. Any thread; the camera is silenced.
    void Halt();

    // Opens the device for a call that needs it without a stream, unless the camera is closed:
    // the check and the open are one step against a Close's Stop. S_OK once it is open;
    // E_UNEXPECTED for a closed handle, a stream thread, a caller the lock's holders wait for, or
    // a camera no longer attached; E_FAIL where the camera is there and its open failed.
    HRESULT OpenDeviceUnlessClosed();

private:
    friend class RestartHold;
    // The restart lock for this thread, taken again at once by the thread that holds it;
    // yieldToStop: taken only once no Stop waits for it.
    RestartHold TakeRestartLock(bool yieldToStop, WaitIntent wait = WaitIntent());
    // TakeRestartLock for a trigger, in its turn: a setter about to restart lets the triggers
    // already waiting go first.
    RestartHold TakeRestartLockInTurn(WaitIntent wait);
    void ReleaseRestartLock();
    bool StopAsked();
    // A Stop's place among the stops waiting, for its scope.
    class StopWaiting {
    public:
        explicit StopWaiting(StreamCore &core);
        ~StopWaiting();
        StopWaiting(const StopWaiting &) = delete;
        StopWaiting &operator=(const StopWaiting &) = delete;

    private:
        StreamCore &core_;
    };
    // The stream counts as ending for the scope.
    class StreamEndingMark {
    public:
        explicit StreamEndingMark(std::atomic<bool> &ending) : ending_(ending) { ending_ = true; }
        ~StreamEndingMark() { ending_ = false; }
        StreamEndingMark(const StreamEndingMark &) = delete;
        StreamEndingMark &operator=(const StreamEndingMark &) = delete;

    private:
        std::atomic<bool> &ending_;
    };

    // Inside a host callback that a start or a restart under way on this thread raised: a step
    // that would wait for that start or restart answers at once instead.
    bool OwnStepHere() const { return ControlHeldHere() || RestartUnderWayHere(); }
    // The restart under way on this thread, if any, is over as far as the callers of
    // RestartUnderWayHere are concerned.
    void EndRestartHere();
    // A host thread's step under the control lock: E_UNEXPECTED, step not run, on a stream thread
    // or where the lock's holders wait for the caller; else what step(nested) answers. nested:
    // the caller is inside a callback raised by a start or restart on its own thread
    // (OwnStepHere), and the step runs without taking the lock.
    template <class Step>
    HRESULT HostStepUnderControl(Step step);
    HRESULT StartLocked(DataCallback data, DataCallbackEx dataEx, BufferProviderCallback provider, void *ctx,
                         EventCallback event, void *eventCtx, int startPaused);
    void ReadThread();
    void ProcessThread();
    bool ReadOnce();
    bool ProcessOnce(bool *wait);

    void ResetStream(bool keepSnapQueue);
    void StopThreads();
    void EndThreads();
    void JoinStreamThreads();
    // A stream thread's last act, once it has left everything else: marks it ended.
    struct EndMark {
        StreamCore *core;
        bool &ended;
        ~EndMark();
    };
    HRESULT LaunchStream();
    class ControlLock;
    void EndFailedRestart(ControlLock &control);
    // A still at another resolution than the preview's; false where its request stays queued
    // (the still was cut short by Stop or a restart, or could not reach the host).
    bool StillAtResolution(unsigned index);
    void FailStream(int result);
    // Returns once no Stop or restart is under way (or the stream has stopped).
    void WaitForStopUnderWay();
    // DepthShown where the sample width does not show in the host's images.
    static constexpr int kAnyDepth = -1;
    // The sample width (1 two bytes, 0 one) OptionHighBitDepth gives the host's images now, where
    // it shows in them (raw and 48-bit output of a model above 8 bits); else kAnyDepth. Images
    // are handed out at it, whatever width they were read or queued at.
    int DepthShown();
    bool StillQueued();
    // The snapshot request at the front of the queue has been served (or given up).
    void PopSnapRequest();
    // Whether the still reached the host (handed over or queued with its event).
    bool DeliverStill(uint8_t *image, BITMAPINFOHEADER header, void *rawCopy, void *userValue,
                      uint8_t highBitDepth);
    // A push image or still as made, for its hand-over.
    struct PushImage {
        uint8_t *image;
        BITMAPINFOHEADER header;
        int isSnap;
        void *rawCopy;
        void *userValue;
        uint8_t depth;       // the sample width it was made at (raw samples, 48-bit values)
        uint8_t frameDepth;  // its frame's as read, which the extended callback is told
        unsigned fourcc;
    };
    // Hands a push image to the data callbacks at the depth in force now, converted where it
    // shows (raw and 48-bit output). Samples widened go out in `ownBuffer` unless the image is
    // there with room: a buffer of the host's was sized before the depth was known. False where
    // that buffer cannot be had and the image is dropped.
    bool HandOver(PushImage pushed, FrameBytes &ownBuffer);
    uint16_t OutputBits() const;
    // Bytes per pixel of a raw frame: two for high-bit-depth samples and packed 4:2:2 pixels.
    size_t RawSampleBytes(uint8_t highBitDepth) const;
    // At a frame boundary on models with a high-bit-depth output: swaps the engine context to
    // the kind the option asks for and re-programs the sensor; the frame's sample width (1 two
    // bytes, 0 one byte).
    uint8_t TakeBitDepth();
    // Clears the bits of two-byte samples above the model's depth.
    void MaskSamples(uint8_t *data, size_t samples) const;
    void RebuildFrameLists();
    void ReadyToFree();
    FrameNode *PopFree();
    void PushFree(FrameNode *node);
    void ReportStreamEnd();
    bool EngineFitsPreview(const KestrioResolution &size);
    // The engine's image of a preview frame (its area already cut out) into destination, by the
    // context in use; a frame read at the other sample width, before a swap, is taken to the
    // context's first. *processedDepth: that context's kind. False, writing nothing, without a
    // context or room for the wider samples.
    bool ProcessPreview(FrameNode *node, unsigned width, unsigned height, const RECT *roi, uint16_t bits,
                        uint8_t *destination, uint8_t *processedDepth);
    // Samples of one width to the other (from and to may be the same bytes), as the sensor sends
    // them at that width: the widened keep their 8 bits at the top of the model's depth, the
    // narrowed their top 8 bits.
    void ConvertSamples(const uint8_t *from, uint8_t *to, size_t samples, bool toTwoBytes) const;
    // A 48-bit image's values made at one sample width taken to the other in place, as its
    // samples are (the row padding untouched).
    void ConvertValues48(uint8_t *image, unsigned width, unsigned height, bool toDeep) const;
    // The line conversion of a frame woven from interline fields, in place.
    void ConvertInterline(FrameNode *node);
    // Delivers a preview frame, as the still when isSnap; whether the still reached the host (false
    // for an image): a snapshot that did not waits for the next frame.
    bool DeliverPreview(FrameNode *node, bool isSnap);
    // False when the copy could not be made: nothing is queued.
    bool QueueStill(const uint8_t *image, unsigned width, unsigned height, uint8_t highBitDepth);
    HRESULT Pull(PullQueues::Queue queue, void *buf, int bits, unsigned *width, unsigned *height);
    // Drops the callbacks of the stream that ended.
    void ForgetCallbacks();
    // Returns once no host thread is inside the event callback (but for the caller's own
    // calls). Called without the control lock: the callback may call Stop itself.
    void WaitEventCallsEnded();
    void RaiseHwEvent(int code);
    bool SoftwareTriggered();
    // A model whose board counts the triggered frames (a trigger flag), rather than the camera's
    // frame budget.
    bool BoardCountsTriggers() const;
    // Whether no read pass has taken the region since hand-over `handOver` began.
    bool TakenBefore(uint64_t handOver);
    // Trigger once its notices are held: its checks, the wait for a restart, then TriggerStream.
    HRESULT TriggerInTurn(unsigned short count);
    // Trigger's work once it may go ahead: the board's trigger, or the frame budget.
    HRESULT TriggerStream(unsigned short count);
    // A count to the board, one send at a time, and the frames it lets through then owed.
    HRESULT SendTriggerCount(unsigned short count);
    // The trigger made from the sensor's open, once the open has done: S_OK, or the board's
    // refusal. Under the control lock.
    HRESULT SendHeldTrigger();
    // The sensor's open of a start or restart, during which a trigger is held (see TriggerStream).
    bool OpenSensor();
    // The read thread's pass after a region's hand-over ended a read the board owed frames to:
    // the board is asked for them again at the new window.
    void RetakeTriggeredFrames();
    // A frame read in trigger mode: one fewer owed by the board.
    void TriggeredFrameCame();
    // The camera is closing: no host callback starts.
    bool Silenced() const;

    const ModelRecord *model_;
    StreamDevice &device_;
    const CameraTables *const tables_;
    const uint32_t frameBytes_;
    uint32_t (*const clock_)();

    FrameNode nodes_[3];
    FrameNode *freeList_ = nullptr;
    FrameNode *readyList_ = nullptr;
    std::recursive_mutex frameListLock_;
    std::recursive_mutex snapQueueLock_;
    // Taken before the control lock by Start, Stop, Trigger and a setter's whole restart, only
    // through TakeRestartLock: its holder may take it again (a host callback inside a restart),
    // restartDepth_ times in all, written by the holder only.
    std::mutex restartLock_;
    std::atomic<std::thread::id> restartOwner_{};
    unsigned restartDepth_ = 0;
    // Stops that have asked and not yet returned; setters wait for none before a restart.
    // stopsDone_ is told when one returns, and when a trigger has had the restart lock.
    std::mutex stopWaitLock_;
    std::condition_variable stopsDone_;
    unsigned stopsWaiting_ = 0;
    // Triggers that have asked for the restart lock, and those that have had it (under
    // stopWaitLock_): a setter waits for the ones that asked before it, not for later ones, so
    // that back-to-back restarts neither hold a trigger back nor are held back by triggers.
    uint64_t triggersAsked_ = 0;
    uint64_t triggersServed_ = 0;
    // Set by a Stop that holds the restart lock, until the stream has ended: a still's switch
    // under way programs no more (the device watches it).
    std::atomic<bool> streamEnding_{false};
    // Serialises Start, Stop and the restarts of one camera. Not recursive: a host callback
    // raised by its holder (a start's or a restart's exposure notice) that calls back into a
    // step taking it again would wait for its own thread, so those steps ask ControlHeldHere.
    std::mutex controlLock_;
    std::atomic<std::thread::id> controlOwner_{};
    // The thread whose restart is under way (RestartUnderWayHere); set under triggerLock_, so that
    // a stream thread's trigger either comes before the restart begins or is refused.
    std::atomic<std::thread::id> restarter_{};
    std::mutex triggerLock_;
    // The board's triggers (BoardCountsTriggers): the sends, one at a time, and the frames the
    // last count sent lets through that have not come yet (kTriggerWithoutLimit: no limit).
    std::mutex triggerSendLock_;
    unsigned short owedFrames_ = 0;
    // Set while a start or a restart opens the sensor. A trigger made from the open's notice on
    // that thread is held, and sent once the open has done: the open sets the board's count for
    // the stream after the notice, which would undo it. Under the control lock.
    bool openingSensor_ = false;
    bool triggerHeld_ = false;
    unsigned short heldCount_ = 0;
    // Counts Starts and Stops, under the control lock: a restart whose stream was stopped (or
    // stopped and started again) since its StopStream starts nothing.
    uint64_t streamGeneration_ = 0;
    uint64_t restartGeneration_ = 0;
    std::mutex hwEventLock_;

    OwnedSyncEvent freeBufferEvent_;
    OwnedSyncEvent frameReadyEvent_;
    OwnedSyncEvent triggerEvent_;

    std::atomic<int> runState_{RunStopped};
    std::atomic<int> pauseState_{PauseNone};
    std::atomic<bool> started_{false};
    std::atomic<uint8_t> readEnable_{0};
    std::atomic<bool> rawOutput_{false};
    std::atomic<bool> realTime_{false};
    std::atomic<bool> frameTimeout_{true};
    std::atomic<int> lastReadResult_{1};
    std::atomic<int> streamError_{StreamErrorNone};
    // The stream ended on its own and its host is being told, or was (until the next start).
    std::atomic<bool> streamEnded_{false};
    std::atomic<int> frameBudget_{0};
    std::atomic<bool> snapPending_{false};
    std::atomic<unsigned> previewIndex_{0};
    const std::atomic<unsigned> *stillIndex_;
    // What the read thread is doing, for the waits that depend on it.
    std::atomic<bool> readAlive_{false};
    std::atomic<bool> awaitingTrigger_{false};
    std::atomic<bool> threadsAlive_{false};

    // put_Roi's hand-overs that end a read (models with a sensor window): those under way, how
    // many have begun (each one's number), and the last number begun before a read pass took the
    // region in force. The flag's drops and raises for them go under the lock.
    std::mutex roiHandOverLock_;
    unsigned roiHandOvers_ = 0;
    std::atomic<uint64_t> roiHandOversBegun_{0};
    uint64_t handOversTaken_ = 0;

    // Read thread only (reset while it does not run).
    // A hand-over ended the last read without the frame the board owed; the hand-over whose
    // frames were asked for again last (once each, whatever reads the flag it dropped ended).
    bool retakeDue_ = false;
    uint64_t handOverRetaken_ = 0;
    uint32_t lastReadTime_ = 0;
    uint32_t noFrameSince_ = 0;
    RECT readRegion_{};
    RECT readWindow_{};
    // Process thread only: frames dropped in a row because the region did not fit them.
    unsigned misfitFrames_ = 0;

    std::thread readThread_;
    std::thread processThread_;
    // Which of them has ended, for the joiner (JoinStreamThreads).
    std::mutex threadEndLock_;
    std::condition_variable threadEnded_;
    bool readEnded_ = false;
    bool processEnded_ = false;

    // Set by Start while no stream thread runs and cleared by Stop after the threads ended;
    // the threads only read them. event_ and eventCtx_ are also read by host threads
    // (RaiseEvent), under eventLock_, which every write holds.
    std::mutex eventLock_;
    std::condition_variable eventIdle_;
    unsigned eventCalls_ = 0;  // host threads inside the event callback
    DataCallback data_ = nullptr;
    DataCallbackEx dataEx_ = nullptr;
    BufferProviderCallback provider_ = nullptr;
    void *ctx_ = nullptr;
    EventCallback event_ = nullptr;
    void *eventCtx_ = nullptr;
    HwEventCallback hwEvent_ = nullptr;
    void *hwEventCtx_ = nullptr;
    std::mutex rawCallbackLock_;
    RawCallback raw_ = nullptr;
    void *rawCtx_ = nullptr;
    StartHook startHook_;

    // A push hand-over's read of the depth and its conversion are one step against the depth's
    // setter (SetShownDepth).
    std::mutex handOverLock_;

    // Snapshot requests, oldest first. Host threads add them; the process thread takes the
    // front one off only once it is served, so that it never needs memory to put one back.
    std::deque<unsigned> snapQueue_;
    PullQueues pull_;
    FrameBytes previewBuffer_;  // push mode without provider; process thread only
    FrameBytes stillBuffer_;    // stills without a provider's buffer; process thread only
};

}  // namespace kestrio
