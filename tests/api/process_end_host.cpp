// A host that ends its process, or unloads the library, while cameras' threads run: what the
// process-end tests run under kestrio-sim. It loads the shared library itself, as a plug-in host
// does, so that a function it registers with atexit before the load runs after the library's
// unload, which comes at the end of the process: a dlclose unloads nothing. Exits 0 when
// everything went as a host expects, 3 with a line on standard error when it saw otherwise; a
// sanitizer's report makes the exit status non-zero as well.
//
//   process_end_host LIBRARY CASE [PART/PARTS]
//
// PART/PARTS (from 0): an allocation-failure case fails only every PARTS-th allocation from the
// PART+1-th on, so that its parts run as processes of their own.
//
//   exit-after-close        a push data callback closes its camera, then calls exit(0)
//   exit-from-auto-exposure the automatic exposure's notice, on the read thread, closes its camera,
//                           then calls exit(0)
//   return-pull-open        main returns while a pull-mode camera's event callback and host threads
//                           call the library
//   return-deep-streaming   main returns while a camera streams at high bit depth; the images go on
//                           through the library's output curve until the process ends
//   exit-inside-close       exit(0) on main; a data callback closes its camera once the unload has
//                           begun
//   load-unload             three times: load, stream, close from the data callback, dlclose; one
//                           library throughout, with notification on until the end of the process
//   dlclose-then-close      dlclose while a camera streams; its data callback then closes it
//   dlclose-streaming       dlclose while a camera streams, left so until the process ends
//   open-dlclose-rounds     20 times: load, open, dlclose at once, close through the old pointer;
//                           then load, stream and close
//   plugin-constructor      a plug-in of the host's opens, reads and closes a camera in its
//   plugin-destructor       constructor, in its destructor, or opens it in its constructor and
//   plugin-both             closes it in its destructor; the host loads and unloads it at once
//   dlclose-inside-push-close, dlclose-inside-pull-close
//                           20 times: dlclose while the only camera's push data callback, or pull
//                           image event, is inside its Close
//   reopen-during-dlclose   the closing callback opens the device again while the host unloads,
//                           then closes the new handle
//   dlclose-from-callback   a data callback closes its camera, unloads the library, calls exit(0)
//   close-without-memory    a host thread closes its camera with no memory to be had on that
//                           thread; the device then streams again for a new handle
//   callback-close-without-memory
//                           a data callback closes its camera with no memory to be had on its
//                           thread, so no thread to finish the close, and stays 500 ms: the host's
//                           Open with the identifier finishes the close once the callback returns
//   open-allocation-failures, push-start-allocation-failures, pull-start-allocation-failures,
//   callback-close-allocation-failures
//                           the k-th allocation of an Open by identifier, a start or a data
//                           callback's Close fails, for k = 1, 2, ... until the call makes fewer:
//                           each answers NULL, E_FAIL or takes effect, and the device streams again
//   threadless-close-stops-its-stream
//                           a data callback closes its camera with no memory for a close thread and
//                           returns: its stream threads end by themselves, the device streams again
//   exit-during-threadless-close
//                           exit(0) on main while such a close waits for its callback, which stays
//                           500 ms: the process ends only once the callback has returned
//   four-opens-during-threadless-close
//                           four host threads open the device during such a close: one finishes it,
//                           none returns before the callback, every handle streams
//   stream-threads-without-memory
//                           in pull mode, images and then stills, no allocation of the camera's
//                           threads succeeds for three seconds: the stream goes on afterwards
//   fork-during-close       a data callback's close is under way when the host forks; the child
//                           calls exit(0)
//   fork-with-notification  notification is on when the host forks; the child calls exit(0)
//   daemon                  the host loads the library, does nothing with it and forks; the child
//                           opens the camera, whose data callback closes it and stays 500 ms, and
//                           calls exit(0) once the close has returned: it ends with that status,
//                           and only once the callback has returned
//   daemon-after-enum       the same, the host having listed the cameras before the fork; the
//                           child has notification on as well, which its exit() ends
//   daemon-after-use        the same, the host having had notification on and off, and streamed
//                           the camera until a data callback closed it, which an Open with the
//                           identifier waited for, before the fork
//   fork-new-pid-namespace  a process that is pid 1 of a pid namespace of its own forks, with
//                           notification on, a child into a new pid namespace, where the child is
//                           pid 1 too; the child calls exit(0). Exits 77 where no pid namespace
//                           can be made.
//   _Fork-while-streaming, clone-while-streaming
//                           the host streams a camera with notification on and makes a child with
//                           _Fork(), or a clone() without CLONE_VM, neither of which runs a fork
//                           handler; the child calls exit(0)
//   push-callback-ends-its-thread, pull-callback-ends-its-thread
//                           the push data callback, or the pull event callback, calls pthread_exit
//                           at its third image; the host's Stop and Close then return
//   setter-notice-ends-its-thread
//                           the exposure callback calls pthread_exit on a host thread inside
//                           Kestrio_put_ExpoTime; the camera streams on, then stops and closes
//   start-notice-ends-its-thread
//                           the pull event callback calls pthread_exit at the exposure notice a
//                           host thread's start gives; the camera is left stopped and starts again
//   read-thread-notice-ends-its-thread
//                           the pull event callback calls pthread_exit at the automatic exposure's
//                           notice, on the read thread; the host's Stop and Close then return
//   restart-meets-threadless-close
//                           inside Kestrio_put_Speed, whose change restarts the stream, the
//                           exposure notice closes the camera with no memory for a close thread:
//                           the setter answers E_UNEXPECTED, with no report of a lost stream, and
//                           the host's Open with the identifier finishes the close
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../build_kind.h"
#include "../process_threads.h"
#include "failing_allocations.h"
#include "kestrio.h"

using kestrio::test::MarkThreadStarvable;
using kestrio::test::NoMemory;
using kestrio::test::SetStarving;
using kestrio::test::WithAllocationFailing;

namespace {

// The allocations the allocation-failure cases fail, one a call: the first, then every step-th
// after it (a case in parts, each taking every part-th allocation).
unsigned long firstFailing = 1;
unsigned long failingStep = 1;

constexpr int kWrong = 3;
// What the case needs cannot be had here (a pid namespace): the test skips it.
constexpr int kSkipped = 77;
// Bounds on what must come: hang detection only, far beyond what a loaded machine takes.
constexpr std::chrono::seconds kBound{60};

[[noreturn]] void Wrong(const char *what)
{
    std::fprintf(stderr, "process_end_host: %s\n", what);
    std::fflush(stderr);
    _exit(kWrong);
}

template <class Condition>
void WaitOrWrong(const char *what, Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            Wrong(what);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The functions the host calls, from the loaded library.
struct Library {
    void *handle = nullptr;
    decltype(&Kestrio_Enum) enumerate = nullptr;
    decltype(&Kestrio_Open) open = nullptr;
    decltype(&Kestrio_Close) close = nullptr;
    decltype(&Kestrio_StartPushMode) startPush = nullptr;
    decltype(&Kestrio_StartPullModeWithCallback) startPull = nullptr;
    decltype(&Kestrio_PullImage) pullImage = nullptr;
    decltype(&Kestrio_get_Size) getSize = nullptr;
    decltype(&Kestrio_get_ExpoTime) getExpoTime = nullptr;
    decltype(&Kestrio_HotPlug) hotPlug = nullptr;
    decltype(&Kestrio_put_Option) putOption = nullptr;
    decltype(&Kestrio_put_eSize) putESize = nullptr;
    decltype(&Kestrio_Stop) stop = nullptr;
    decltype(&Kestrio_Snap) snap = nullptr;
    decltype(&Kestrio_PullStillImage) pullStill = nullptr;
    decltype(&Kestrio_put_ExpoCallback) putExpoCallback = nullptr;
    decltype(&Kestrio_put_ExpoTime) putExpoTime = nullptr;
    decltype(&Kestrio_get_Speed) getSpeed = nullptr;
    decltype(&Kestrio_put_Speed) putSpeed = nullptr;

    template <class Function>
    void Resolve(Function &function, const char *name)
    {
        function = reinterpret_cast<Function>(dlsym(handle, name));
        if (function == nullptr)
            Wrong(name);
    }

    void Load(const char *path)
    {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            Wrong(dlerror());
        Resolve(enumerate, "Kestrio_Enum");
        Resolve(open, "Kestrio_Open");
        Resolve(close, "Kestrio_Close");
        Resolve(startPush, "Kestrio_StartPushMode");
        Resolve(startPull, "Kestrio_StartPullModeWithCallback");
        Resolve(pullImage, "Kestrio_PullImage");
        Resolve(getSize, "Kestrio_get_Size");
        Resolve(getExpoTime, "Kestrio_get_ExpoTime");
        Resolve(hotPlug, "Kestrio_HotPlug");
        Resolve(putOption, "Kestrio_put_Option");
        Resolve(putESize, "Kestrio_put_eSize");
        Resolve(stop, "Kestrio_Stop");
        Resolve(snap, "Kestrio_Snap");
        Resolve(pullStill, "Kestrio_PullStillImage");
        Resolve(putExpoCallback, "Kestrio_put_ExpoCallback");
        Resolve(putExpoTime, "Kestrio_put_ExpoTime");
        Resolve(getSpeed, "Kestrio_get_Speed");
        Resolve(putSpeed, "Kestrio_put_Speed");
    }
};

Library lib;
// Kept where a leak check finds it: the camera a host leaves open is still its own.
std::atomic<HKestrio> camera{nullptr};
std::atomic<int> images{0};
// A pulled image's bytes. Never freed: the camera's callback pulls into it until the process has
// ended, after exit() has run the destructors of the host's statics.
unsigned char *pulled = nullptr;
std::atomic<bool> closed{false};
std::atomic<bool> ending{false};
std::atomic<bool> polling{false};
// exit-inside-close: the callback's finding, which the check after the unload waits for.
std::atomic<bool> insideCloseCase{false};
std::atomic<bool> verdictGiven{false};
std::atomic<bool> threadStartedInUnload{false};
// load-unload: notification, on from the first load, ends with the process and not before.
std::atomic<bool> notificationCase{false};
// A closing callback's last act.
std::atomic<bool> callbackReturned{false};
// exit-during-threadless-close: the process ends only once that callback has returned.
std::atomic<bool> threadlessCloseCase{false};

constexpr char kCloseThreadName[] = "kx-close";

size_t LibraryHotPlugThreads()
{
    return kestrio::test::ThreadsNamed("kx-hotplug") + kestrio::test::ThreadsNamed("kx-hotplug-end");
}

// With no limit on the time a frame may take: the library ends a stream whose frames take longer,
// as they may under a sanitizer on a loaded machine, and every case wants its stream to go on.
HKestrio OpenCamera()
{
    const HKestrio h = lib.open(nullptr);
    if (h == nullptr)
        Wrong("no camera");
    if (lib.putOption(h, OptionFrameTimeout, 0) != S_OK)
        Wrong("option");
    camera = h;
    return h;
}

void CloseThenExit(const void *image, const BITMAPINFOHEADER *, int, void *)
{
    if (image == nullptr || closed.exchange(true))
        return;
    lib.close(camera);
    std::exit(0);
}

void PullAndPoll(unsigned event, void *)
{
    if (event != EventImage)
        return;
    unsigned width = 0, height = 0;
    lib.pullImage(camera, pulled, 24, &width, &height);
    images++;
    if (!ending)
        return;
    // Calls the library until the process has ended, through the unload and past it.
    polling = true;
    for (;;) {
        unsigned us = 0;
        lib.getExpoTime(camera, &us);
        lib.pullImage(camera, pulled, 24, &width, &height);
    }
}

void CloseOnceUnloading(const void *image, const BITMAPINFOHEADER *, int, void *)
{
    if (image == nullptr || closed.exchange(true))
        return;
    images++;
    // The unload has begun once notification has ended: the unload ends it.
    WaitOrWrong("the unload's end of notification", [] { return LibraryHotPlugThreads() == 0; });
    lib.close(camera);
    // Such a thread would wait for this callback to return, so it would still be there; looked for
    // a while, as a new thread names itself once it runs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!threadStartedInUnload && std::chrono::steady_clock::now() < until) {
        threadStartedInUnload = kestrio::test::ThreadsNamed(kCloseThreadName) > 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    verdictGiven = true;
}

void CloseFromCallback(const void *image, const BITMAPINFOHEADER *, int, void *)
{
    if (image == nullptr || closed.exchange(true))
        return;
    lib.close(camera);
    images++;
}

void NoticeNothing(void *) {}

void CountImages(const void *image, const BITMAPINFOHEADER *, int, void *)
{
    if (image == nullptr)
        Wrong("the stream ended on its own");
    images++;
}

// The thread that started the camera, whose start notifies the exposure it writes.
std::atomic<std::thread::id> starter{};

// The automatic exposure's notice comes on the camera's read thread.
void CloseThenExitOnExposure(unsigned event, void *)
{
    if (event == EventImage) {
        unsigned width = 0, height = 0;
        lib.pullImage(camera, pulled, 24, &width, &height);
        return;
    }
    if (event != EventExpoChanged || std::this_thread::get_id() == starter.load() || closed.exchange(true))
        return;
    lib.close(camera);
    std::exit(0);
}

// Set once the host's dlclose has returned.
std::atomic<bool> unloaded{false};

void CloseOnceUnloaded(const void *image, const BITMAPINFOHEADER *, int, void *)
{
    if (image == nullptr)
        return;
    images++;
    if (unloaded && !closed.exchange(true))
        lib.close(camera);
}

// The images the camera delivers from here until the process ends, counted by a function that
// exit() runs after the library's unload: the camera's threads run on meanwhile.
std::atomic<int> imagesAtEnd{-1};
constexpr int kImagesAfterTheEnd = 3;

void WaitForImagesAfterTheEnd()
{
    if (imagesAtEnd < 0)
        return;
    WaitOrWrong("images after the end of main", [] { return images >= imagesAtEnd + kImagesAfterTheEnd; });
}

// Runs after the library's unload (registered before the library was loaded).
void CheckAfterUnload()
{
    // Polled for: under an emulator an ended thread may be listed a while yet.
    if (notificationCase)
        WaitOrWrong("the unload's end of notification", [] { return LibraryHotPlugThreads() == 0; });
    if (threadlessCloseCase && !callbackReturned)
        Wrong("the process ended while the closing callback still ran");
    if (!insideCloseCase)
        return;
    WaitOrWrong("the closing callback's finding", [] { return verdictGiven.load(); });
    if (threadStartedInUnload)
        Wrong("a close begun during the unload started a thread that nothing joins");
}

// Loads the library and opens the camera; the resolution (where not the first) and `options` are
// put before it starts in push mode.
HKestrio StartPush(const char *path, DataCallback fn,
                   std::initializer_list<std::pair<unsigned, unsigned>> options = {}, unsigned resolution = 0)
{
    lib.Load(path);
    const HKestrio h = OpenCamera();
    if (resolution != 0 && lib.putESize(h, resolution) != S_OK)
        Wrong("resolution");
    for (const auto &[option, value] : options)
        if (lib.putOption(h, option, value) != S_OK)
            Wrong("option");
    if (lib.startPush(h, fn, nullptr) != S_OK)
        Wrong("push start");
    return h;
}

// A buffer for the camera's 24-bit images (rows padded to four bytes). One for every start: the
// camera, and so the size, is the same.
void MakePullBuffer(HKestrio h)
{
    int width = 0, height = 0;
    if (lib.getSize(h, &width, &height) != S_OK)
        Wrong("size");
    if (pulled == nullptr)
        pulled = new unsigned char[(size_t(width) * 3 + 3) / 4 * 4 * size_t(height)];
}

// Loads the library and opens the camera, with a buffer for its images, then starts it in pull
// mode with `fn`.
void StartPull(const char *path, EventCallback fn)
{
    lib.Load(path);
    const HKestrio h = OpenCamera();
    MakePullBuffer(h);
    starter = std::this_thread::get_id();
    if (lib.startPull(h, fn, nullptr) != S_OK)
        Wrong("pull start");
}

int ExitAfterClose(const char *path)
{
    StartPush(path, CloseThenExit);
    WaitOrWrong("the callback's exit", [] { return false; });
    return kWrong;
}

int ExitFromAutoExposure(const char *path)
{
    // The automatic exposure is on at open.
    StartPull(path, CloseThenExitOnExposure);
    WaitOrWrong("the notice's exit", [] { return false; });
    return kWrong;
}

int ReturnDeepStreaming(const char *path)
{
    // The smaller resolution: a full frame of two-byte samples is 12.6 MB, slow to pass to this
    // process under a sanitizer.
    StartPush(path, CountImages, {{OptionHighBitDepth, 1}}, 1);
    WaitOrWrong("an image", [] { return images >= 1; });
    imagesAtEnd = images.load();
    return 0;
}

// The library is still loaded, whatever dlclose was called.
void ExpectLoaded(const char *path)
{
    void *again = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (again == nullptr)
        Wrong("the library was unloaded");
    dlclose(again);
}

// A dlclose unloads nothing.
void Unload(const char *path)
{
    if (dlclose(lib.handle) != 0)
        Wrong(dlerror());
    ExpectLoaded(path);
}

void UnloadWithTheCameraOpen(const char *path)
{
    Unload(path);
    unloaded = true;
}

int DlcloseThenClose(const char *path)
{
    StartPush(path, CloseOnceUnloaded);
    WaitOrWrong("an image", [] { return images >= 1; });
    UnloadWithTheCameraOpen(path);
    WaitOrWrong("the callback's close", [] { return closed.load(); });
    return 0;
}

int DlcloseStreaming(const char *path)
{
    StartPush(path, CountImages);
    WaitOrWrong("an image", [] { return images >= 1; });
    UnloadWithTheCameraOpen(path);
    const int before = images;
    WaitOrWrong("images after the dlclose", [&] { return images >= before + kImagesAfterTheEnd; });
    imagesAtEnd = images.load();
    return 0;
}

int ReturnPullOpen(const char *path)
{
    StartPull(path, PullAndPoll);
    WaitOrWrong("two images", [] { return images >= 2; });
    ending = true;
    WaitOrWrong("the event callback's calls", [] { return polling.load(); });
    // Host threads that call the camera meanwhile: the more calls under way as the unload runs,
    // the surer a fault in it shows.
    for (int i = 0; i < 3; i++)
        std::thread([] {
            for (;;) {
                unsigned us = 0;
                lib.getExpoTime(camera, &us);
            }
        }).detach();
    return 0;
}

int ExitInsideClose(const char *path)
{
    insideCloseCase = true;
    lib.Load(path);
    lib.hotPlug(NoticeNothing, nullptr);
    WaitOrWrong("the notification thread", [] { return LibraryHotPlugThreads() > 0; });
    if (lib.startPush(OpenCamera(), CloseOnceUnloading, nullptr) != S_OK)
        Wrong("push start");
    WaitOrWrong("an image", [] { return images >= 1; });
    std::exit(0);
}

int LoadUnload(const char *path)
{
    notificationCase = true;
    void *first = nullptr;
    for (int round = 0; round < 3; round++) {
        closed = false;
        images = 0;
        StartPush(path, CloseFromCallback);
        if (round == 0) {
            first = lib.handle;
            lib.hotPlug(NoticeNothing, nullptr);
            WaitOrWrong("the notification thread", [] { return LibraryHotPlugThreads() > 0; });
        } else if (lib.handle != first) {
            Wrong("a dlopen after a dlclose gave another library");
        }
        WaitOrWrong("the callback's close", [] { return images >= 1; });
        Unload(path);
        // The unload's work waits for the end of the process.
        if (LibraryHotPlugThreads() == 0)
            Wrong("notification ended at a dlclose");
    }
    return 0;
}

constexpr int kRounds = 20;

int OpenDlcloseRounds(const char *path)
{
    for (int round = 0; round < kRounds; round++) {
        lib.Load(path);
        const HKestrio h = lib.open(nullptr);
        if (h == nullptr)
            Wrong("no camera");
        Unload(path);
        lib.close(h);  // through the pointer had before the dlclose
    }
    StartPush(path, CountImages);
    WaitOrWrong("images after the rounds", [] { return images >= 3; });
    lib.close(camera);
    return 0;
}

// How far the plug-in's load and unload have come.
std::atomic<int> pluginStage{0};

// A plug-in's load and unload, each bounded: one that waits for the loader's lock never returns.
int LoadAndUnloadPlugin(const char *mode)
{
    setenv("KESTRIO_TEST_PLUGIN", mode, 1);
    std::thread([] {
        WaitOrWrong("the plug-in's dlopen", [] { return pluginStage >= 1; });
        WaitOrWrong("the plug-in's dlclose", [] { return pluginStage >= 2; });
    }).detach();
    void *plugin = dlopen(KESTRIO_PROCESS_END_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr)
        Wrong(dlerror());
    pluginStage = 1;
    if (dlclose(plugin) != 0)
        Wrong(dlerror());
    pluginStage = 2;
    return 0;
}

std::atomic<bool> insideClose{false};

void CloseInsideUnload()
{
    insideClose = true;
    lib.close(camera);
    closed = true;
}

void PushCloseInsideUnload(const void *image, const BITMAPINFOHEADER *, int, void *)
{
    if (image != nullptr && !insideClose.load())
        CloseInsideUnload();
}

void PullCloseInsideUnload(unsigned event, void *)
{
    if (event == EventImage && !insideClose.load())
        CloseInsideUnload();
}

int DlcloseInsideClose(const char *path, bool pull)
{
    for (int round = 0; round < kRounds; round++) {
        insideClose = false;
        closed = false;
        if (pull)
            StartPull(path, PullCloseInsideUnload);
        else
            StartPush(path, PushCloseInsideUnload);
        WaitOrWrong("the callback's close", [] { return insideClose.load(); });
        Unload(path);
        WaitOrWrong("the callback's return from its close", [] { return closed.load(); });
    }
    return 0;
}

std::atomic<bool> unloading{false};
std::atomic<bool> reopenedAndClosed{false};

void CloseReopenDuringUnload(const void *image, const BITMAPINFOHEADER *, int, void *)
{
    if (image == nullptr || closed.exchange(true))
        return;
    lib.close(camera);
    WaitOrWrong("the host's dlclose", [] { return unloading.load(); });
    // The close waits for this callback: the device is had at once, still held.
    const HKestrio again = lib.open(nullptr);
    if (again == nullptr)
        Wrong("no handle for the device of a closing camera");
    lib.close(again);
    reopenedAndClosed = true;
}

int ReopenDuringDlclose(const char *path)
{
    StartPush(path, CloseReopenDuringUnload);
    WaitOrWrong("the callback's close", [] { return closed.load(); });
    unloading = true;
    Unload(path);
    WaitOrWrong("the callback's open and close", [] { return reopenedAndClosed.load(); });
    ExpectLoaded(path);
    return 0;
}

const char *libraryPath = nullptr;

void CloseUnloadExit(const void *image, const BITMAPINFOHEADER *, int, void *)
{
    if (image == nullptr || closed.exchange(true))
        return;
    lib.close(camera);
    Unload(libraryPath);
    std::exit(0);
}

int DlcloseFromCallback(const char *path)
{
    libraryPath = path;
    StartPush(path, CloseUnloadExit);
    WaitOrWrong("the callback's exit", [] { return false; });
    return kWrong;
}

int CloseWithoutMemory(const char *path)
{
    StartPush(path, CountImages);
    WaitOrWrong("an image", [] { return images >= 1; });
    {
        const NoMemory none;
        lib.close(camera);
    }
    // The close took effect: the device is free for a new handle.
    const HKestrio again = OpenCamera();
    const int before = images;
    if (lib.startPush(again, CountImages, nullptr) != S_OK)
        Wrong("the device was not freed by the close");
    WaitOrWrong("images of the new handle", [&] { return images >= before + 3; });
    lib.close(again);
    return 0;
}

// The first camera's identifier, as a host has it from the list.
std::string FirstIdentifier()
{
    KestrioEnumRecord records[KESTRIO_MAX];
    if (lib.enumerate(records) == 0)
        Wrong("no camera listed");
    return records[0].id;
}

// The handle streams: its next image comes, and it is closed.
void ExpectStreamsThenClose(HKestrio h)
{
    if (lib.putOption(h, OptionFrameTimeout, 0) != S_OK)
        Wrong("option");
    const int before = images;
    if (lib.startPush(h, CountImages, nullptr) != S_OK)
        Wrong("the device does not stream again");
    WaitOrWrong("an image of the new handle", [&] { return images > before; });
    lib.close(h);
}

void ExpectDeviceStreams(const std::string &id)
{
    const HKestrio h = lib.open(id.c_str());
    if (h == nullptr)
        Wrong("no handle for the device");
    ExpectStreamsThenClose(h);
}

// Open fails, or gives a handle that streams; the device streams afterwards either way.
int OpenAllocationFailures(const char *path)
{
    lib.Load(path);
    const std::string id = FirstIdentifier();
    for (unsigned long k = firstFailing;; k += failingStep) {
        HKestrio h = nullptr;
        const bool failed = WithAllocationFailing(k, [&] { h = lib.open(id.c_str()); });
        if (h == nullptr && !failed)
            Wrong("Open failed with every allocation had");
        if (h != nullptr)
            ExpectStreamsThenClose(h);
        ExpectDeviceStreams(id);
        if (!failed)
            return 0;
    }
}

// A start answers S_OK and streams, or E_FAIL, the code for an allocation that failed; the camera
// then starts and streams.
int StartAllocationFailures(const char *path, bool pull)
{
    lib.Load(path);
    const HKestrio h = OpenCamera();
    if (pull)
        MakePullBuffer(h);
    const auto start = [&] {
        return pull ? lib.startPull(h, PullAndPoll, nullptr) : lib.startPush(h, CountImages, nullptr);
    };
    for (unsigned long k = firstFailing;; k += failingStep) {
        HRESULT hr = E_UNEXPECTED;
        const bool failed = WithAllocationFailing(k, [&] { hr = start(); });
        if (hr != S_OK && !failed)
            Wrong("a start failed with every allocation had");
        if (hr != S_OK && hr != E_FAIL)
            Wrong("a start without memory answered other than E_FAIL");
        if (hr != S_OK && start() != S_OK)
            Wrong("the camera does not start again");
        const int before = images;
        WaitOrWrong("an image after the start", [&] { return images > before; });
        if (lib.stop(h) != S_OK)
            Wrong("stop");
        if (!failed)
            break;
    }
    lib.close(camera);
    return 0;
}

std::atomic<unsigned long> closeFailAt{0};
std::atomic<bool> closeMadeIt{false};  // the callback's Close made the allocation that failed
std::atomic<bool> closeReturned{false};

void CloseFailingAnAllocation(const void *image, const BITMAPINFOHEADER *, int, void *)
{
    if (image == nullptr || closed.exchange(true))
        return;
    closeMadeIt = WithAllocationFailing(closeFailAt, [] { lib.close(camera); });
    closeReturned = true;
}

// Whichever allocation fails, the close takes effect: the host's Open with the identifier
// returns once it has finished, and the new handle streams.
int CallbackCloseAllocationFailures(const char *path)
{
    lib.Load(path);
    const std::string id = FirstIdentifier();
    for (unsigned long k = firstFailing;; k += failingStep) {
        closed = false;
        closeReturned = false;
        closeFailAt = k;
        if (lib.startPush(OpenCamera(), CloseFailingAnAllocation, nullptr) != S_OK)
            Wrong("push start");
        WaitOrWrong("the callback's close", [] { return closeReturned.load(); });
        ExpectDeviceStreams(id);
        if (!closeMadeIt)
            return 0;
    }
}

constexpr auto kHeldAfterClose = std::chrono::milliseconds(500);
std::atomic<bool> closeThreadSeen{false};

void CloseWithoutMemoryFromCallback(const void *image, const BITMAPINFOHEADER *, int, void *)
{
    if (image == nullptr || closed.exchange(true))
        return;
    {
        const NoMemory none;
        lib.close(camera);
    }
    closeReturned = true;
    // The close had no thread of its own: none appears while the callback stays. A close thread
    // would be there all along, waiting for this callback.
    const auto until = std::chrono::steady_clock::now() + kHeldAfterClose;
    while (std::chrono::steady_clock::now() < until) {
        if (kestrio::test::ThreadsNamed(kCloseThreadName) > 0)
            closeThreadSeen = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    callbackReturned = true;
}

int CallbackCloseWithoutMemory(const char *path)
{
    lib.Load(path);
    const std::string id = FirstIdentifier();
    if (lib.startPush(OpenCamera(), CloseWithoutMemoryFromCallback, nullptr) != S_OK)
        Wrong("push start");
    WaitOrWrong("the callback's close", [] { return closeReturned.load(); });
    // The close waits for a thread that waits for it: this Open finishes it once the callback
    // has returned.
    const HKestrio again = lib.open(id.c_str());
    if (!callbackReturned)
        Wrong("Open returned while the closing callback still ran");
    if (closeThreadSeen)
        Wrong("the close had a thread of its own");
    if (again == nullptr)
        Wrong("no handle for the device");
    ExpectStreamsThenClose(again);
    return 0;
}

// The camera's stream threads, as the library names them.
size_t StreamThreads()
{
    return kestrio::test::ThreadsNamed("kx-read") + kestrio::test::ThreadsNamed("kx-process");
}

std::atomic<size_t> streamThreadsSeen{0};

void CloseWithoutMemoryAndReturn(const void *image, const BITMAPINFOHEADER *, int, void *)
{
    if (image == nullptr || closed.exchange(true))
        return;
    streamThreadsSeen = StreamThreads();
    {
        const NoMemory none;
        lib.close(camera);
    }
    callbackReturned = true;
}

// A close that gets no thread of its own stops its camera's stream by itself once the callback in
// its way has returned: its threads end, with no other call made, and the device is free for the
// host's Open.
int ThreadlessCloseStopsItsStream(const char *path)
{
    lib.Load(path);
    const std::string id = FirstIdentifier();
    if (lib.startPush(OpenCamera(), CloseWithoutMemoryAndReturn, nullptr) != S_OK)
        Wrong("push start");
    WaitOrWrong("the callback's close", [] { return callbackReturned.load(); });
    if (streamThreadsSeen != 2)
        Wrong("the camera streamed without its two named threads");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    WaitOrWrong("the end of the closed camera's stream threads", [] { return StreamThreads() == 0; });
    ExpectDeviceStreams(id);
    return 0;
}

// exit() on main while a callback's close that got no thread waits for that callback: the
// library's end of the process finishes the close once the callback has returned, before the
// process ends (CheckAfterUnload).
int ExitDuringThreadlessClose(const char *path)
{
    threadlessCloseCase = true;
    lib.Load(path);
    if (lib.startPush(OpenCamera(), CloseWithoutMemoryFromCallback, nullptr) != S_OK)
        Wrong("push start");
    WaitOrWrong("the callback's close", [] { return closeReturned.load(); });
    std::exit(0);
}

constexpr char kFinishedByWaiterLine[] =
    "kestrio: Close finished by a thread that waited for it, once the callbacks and calls in its way returned\n";

// Lines of the library's log equal to `line`.
int LogLines(const char *line)
{
    std::FILE *file = std::fopen("kestrio.log", "r");
    if (file == nullptr)
        Wrong("no log");
    int count = 0;
    char text[512];
    while (std::fgets(text, sizeof text, file) != nullptr)
        count += std::strcmp(text, line) == 0 ? 1 : 0;
    std::fclose(file);
    return count;
}

// Four host threads open the device while a callback's close that got no thread waits for that
// callback: one of them finishes the close, none returns before the callback has, and every
// handle streams. The log, which the library writes only into a file that exists at its load, is
// kept in a directory of the case's own.
int FourOpensDuringThreadlessClose(const char *path)
{
    char directory[] = "/tmp/kestrio_host_XXXXXX";
    if (mkdtemp(directory) == nullptr || chdir(directory) != 0)
        Wrong("no directory for the log");
    if (std::FILE *log = std::fopen("kestrio.log", "w"))
        std::fclose(log);
    lib.Load(path);
    const std::string id = FirstIdentifier();
    if (lib.startPush(OpenCamera(), CloseWithoutMemoryFromCallback, nullptr) != S_OK)
        Wrong("push start");
    WaitOrWrong("the callback's close", [] { return closeReturned.load(); });
    constexpr int kOpeners = 4;
    HKestrio handles[kOpeners] = {};
    std::atomic<bool> early{false};
    std::vector<std::thread> openers;
    for (int i = 0; i < kOpeners; i++)
        openers.emplace_back([&, i] {
            handles[i] = lib.open(id.c_str());
            if (!callbackReturned)
                early = true;
        });
    for (std::thread &opener : openers)
        opener.join();
    if (early)
        Wrong("an Open returned while the closing callback still ran");
    for (HKestrio handle : handles)
        if (handle == nullptr)
            Wrong("no handle for the device");
    for (HKestrio handle : handles)
        ExpectStreamsThenClose(handle);
    if (LogLines(kFinishedByWaiterLine) != 1)
        Wrong("the close was not finished exactly once by a thread that waited for it");
    std::remove("kestrio.log");
    if (chdir("/") != 0 || rmdir(directory) != 0)
        Wrong("the log's directory");
    return 0;
}

std::atomic<int> imageEvents{0};
std::atomic<int> stillEvents{0};
std::atomic<int> errorEvents{0};

// The camera's threads that call it are made starvable.
void CountEvents(unsigned event, void *)
{
    MarkThreadStarvable();
    if (event == EventImage)
        imageEvents++;
    else if (event == EventStillImage)
        stillEvents++;
    else if (event == EventError || event == EventDisconnected)
        errorEvents++;
}

// In pull mode, with the host pulling slowly and snapping stills: for three seconds no allocation
// of the camera's threads succeeds. The process lives through it, and once memory is back the
// images (or stills) come again, or the stream ended with its error event.
int StreamThreadsWithoutMemory(const char *path)
{
    lib.Load(path);
    const HKestrio h = OpenCamera();
    MakePullBuffer(h);
    for (const bool stills : {false, true}) {
        std::atomic<int> &events = stills ? stillEvents : imageEvents;
        const auto pull = [&] {
            unsigned width = 0, height = 0;
            return (stills ? lib.pullStill : lib.pullImage)(h, pulled, 24, &width, &height);
        };
        errorEvents = 0;
        if (lib.startPull(h, CountEvents, nullptr) != S_OK)
            Wrong("pull start");
        WaitOrWrong("an image", [] { return imageEvents > 0; });
        SetStarving(true);
        for (int i = 0; i < 30; i++) {
            if (stills && lib.snap(h, 0) != S_OK)
                Wrong("snap");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            pull();
        }
        SetStarving(false);
        const int before = events;
        WaitOrWrong("images once memory is back", [&] {
            if (stills)
                lib.snap(h, 0);
            pull();
            return events > before + 2 || errorEvents > 0;
        });
        if (lib.stop(h) != S_OK)
            Wrong("stop");
    }
    lib.close(h);
    return 0;
}

const pid_t hostProcess = getpid();
// The host's later children belong to a pid namespace of their own.
std::atomic<bool> pidNamespaceUnshared{false};

}  // namespace

// The leak checker's hook: it checks nothing in a forked child. Another of the host's threads may
// have held the checker's own allocator lock at the fork, and the child's exit() would wait for
// it for ever; the host's own leaks are checked at its end. Nor in a host that has unshared its
// pid namespace: the checker runs from a task it clones, which would be born into the new
// namespace, whose pid 1 has ended.
extern "C" int __lsan_is_turned_off()
{
    return getpid() != hostProcess || pidNamespaceUnshared;
}

namespace {

// The status of a child that must end by itself. Waited for without a bound of its own: the child
// gives up on what it waits for within its bounds, and reports it, while the test's bound ends the
// whole process group of a host that hangs.
int EndStatus(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) != child)
        if (errno != EINTR)
            Wrong("waitpid");
    return status;
}

bool ExitedWith(int status, int code)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// A child made now, by fork() unless `make` says otherwise, calls exit(0) at once: it ends with
// that status, whatever the library has under way in the parent.
void ChildExits(pid_t (*make)() = fork)
{
    const pid_t child = make();
    if (child == 0)
        std::exit(0);
    if (child < 0)
        Wrong("no child");
    if (!ExitedWith(EndStatus(child), 0))
        Wrong("the child did not end with its exit code");
}

std::atomic<bool> forked{false};

void CloseUntilForked(const void *image, const BITMAPINFOHEADER *, int, void *)
{
    if (image == nullptr || closed.exchange(true))
        return;
    lib.close(camera);
    closeReturned = true;
    WaitOrWrong("the fork", [] { return forked.load(); });
}

int ForkDuringClose(const char *path)
{
    StartPush(path, CloseUntilForked);
    WaitOrWrong("the callback's close", [] { return closeReturned.load(); });
    ChildExits();
    forked = true;
    return 0;
}

int ForkWithNotification(const char *path)
{
    lib.Load(path);
    lib.hotPlug(NoticeNothing, nullptr);
    WaitOrWrong("the notification thread", [] { return LibraryHotPlugThreads() > 0; });
    ChildExits();
    return 0;
}

// The daemon's closing callback writes here as its last act.
int callbackReturnedMark = -1;

void CloseStayThenMark(const void *image, const BITMAPINFOHEADER *, int, void *)
{
    if (image == nullptr || closed.exchange(true))
        return;
    lib.close(camera);
    closeReturned = true;
    std::this_thread::sleep_for(kHeldAfterClose);
    const char mark = 1;
    if (write(callbackReturnedMark, &mark, 1) != 1)
        Wrong("the callback's mark");
}

// What the host does with the library before it forks into a daemon.
enum class BeforeFork { Nothing, Enum, Use };

// Everything the library makes, then ends: what is left behind shows in the daemon.
void UseThenEndEverything()
{
    const std::string id = FirstIdentifier();
    lib.hotPlug(NoticeNothing, nullptr);
    WaitOrWrong("the notification thread", [] { return LibraryHotPlugThreads() > 0; });
    if (lib.startPush(OpenCamera(), CloseFromCallback, nullptr) != S_OK)
        Wrong("push start");
    WaitOrWrong("the callback's close", [] { return images >= 1; });
    // Returns once the callback's close has finished.
    const HKestrio again = lib.open(id.c_str());
    if (again == nullptr)
        Wrong("no handle for the device");
    lib.close(again);
    lib.hotPlug(nullptr, nullptr);
    closed = false;
}

// The library is loaded, perhaps used, and the host forks: the child uses it as a daemon does.
// Its exit() waits for the close its callback made.
int Daemon(const char *path, BeforeFork before)
{
    lib.Load(path);
    const bool listFirst = before == BeforeFork::Enum;
    if (listFirst)
        (void)FirstIdentifier();
    if (before == BeforeFork::Use)
        UseThenEndEverything();
    int mark[2];
    if (pipe(mark) != 0)
        Wrong("pipe");
    const pid_t child = fork();
    if (child < 0)
        Wrong("fork");
    if (child == 0) {
        close(mark[0]);
        callbackReturnedMark = mark[1];
        if (listFirst) {
            // Checked after the library's unload, which ends it.
            notificationCase = true;
            lib.hotPlug(NoticeNothing, nullptr);
            WaitOrWrong("the notification thread", [] { return LibraryHotPlugThreads() > 0; });
        }
        if (lib.startPush(OpenCamera(), CloseStayThenMark, nullptr) != S_OK)
            Wrong("push start");
        WaitOrWrong("the callback's close", [] { return closeReturned.load(); });
        std::exit(0);
    }
    close(mark[1]);
    if (!ExitedWith(EndStatus(child), 0))
        Wrong("the daemon did not end with its exit code");
    // Every write end is closed now: the mark, or nothing.
    char seen = 0;
    if (read(mark[0], &seen, 1) != 1)
        Wrong("the daemon ended before its closing callback returned");
    return 0;
}

// A pid is no process: pid 1 of one namespace forks pid 1 of the next, while the library has
// notification on.
int ForkIntoNewPidNamespace(const char *path)
{
    pidNamespaceUnshared = true;
    if (unshare(CLONE_NEWPID) != 0) {
        std::printf("process_end_host: no pid namespace to be had: %s\n", std::strerror(errno));
        return kSkipped;
    }
    const pid_t first = fork();
    if (first < 0)
        Wrong("fork");
    if (first == 0) {
        if (getpid() != 1)
            Wrong("the first child is not pid 1 of its namespace");
        lib.Load(path);
        lib.hotPlug(NoticeNothing, nullptr);
        WaitOrWrong("the notification thread", [] { return LibraryHotPlugThreads() > 0; });
        if (unshare(CLONE_NEWPID) != 0) {
            std::printf("process_end_host: no second pid namespace to be had: %s\n", std::strerror(errno));
            std::_Exit(kSkipped);
        }
        const pid_t second = fork();
        if (second == 0) {
            if (getpid() != 1)
                _exit(kWrong);
            std::exit(0);
        }
        if (second < 0)
            Wrong("fork");
        if (!ExitedWith(EndStatus(second), 0))
            Wrong("the child forked into a new pid namespace did not end with its exit code");
        return 0;
    }
    const int status = EndStatus(first);
    if (ExitedWith(status, kSkipped))
        return kSkipped;
    if (!ExitedWith(status, 0))
        Wrong("pid 1 of the new namespace did not end with its exit code");
    return 0;
}

// Ways of making a child that run no fork handler.
pid_t UnderscoreFork()
{
    return _Fork();
}

pid_t CloneAsFork()
{
    // A copy of the caller's memory and stack, as fork() makes, with no stack of its own.
    return static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

// The host streams with notification on, and makes a child that no fork handler judges: the
// child's exit(0) ends it with that status, whatever the library has under way in the parent.
int UnseenChildExits(const char *path, pid_t (*make)())
{
    const HKestrio h = StartPush(path, CountImages);
    lib.hotPlug(NoticeNothing, nullptr);
    WaitOrWrong("the notification thread", [] { return LibraryHotPlugThreads() > 0; });
    WaitOrWrong("an image", [] { return images >= 1; });
    ChildExits(make);
    lib.close(h);
    return 0;
}

constexpr int kCallsBeforeEnding = 3;
std::atomic<int> endingCalls{0};

void EndThreadAtThirdImage(const void *image, const BITMAPINFOHEADER *, int, void *)
{
    if (image != nullptr && ++endingCalls == kCallsBeforeEnding)
        pthread_exit(nullptr);
}

void EndThreadAtThirdImageEvent(unsigned event, void *)
{
    if (event == EventImage && ++endingCalls == kCallsBeforeEnding)
        pthread_exit(nullptr);
}

// A stream callback ends the thread it runs on: the host's Stop and Close return.
int CallbackEndsItsThread(const char *path, bool pull)
{
    if (pull)
        StartPull(path, EndThreadAtThirdImageEvent);
    else
        StartPush(path, EndThreadAtThirdImage);
    WaitOrWrong("the callback's end of its thread", [] { return endingCalls >= kCallsBeforeEnding; });
    if (lib.stop(camera) != S_OK)
        Wrong("stop");
    lib.close(camera);
    return 0;
}

thread_local bool tSetterThread = false;

void EndSettersThread(void *)
{
    if (tSetterThread)
        pthread_exit(nullptr);
}

// The exposure notice of a setter comes on the host's thread, inside the call: a callback that
// ends that thread leaves the camera streaming, and stopped and closed by the host afterwards.
int SetterNoticeEndsItsThread(const char *path)
{
    const HKestrio h = StartPush(path, CountImages);
    WaitOrWrong("an image", [] { return images >= 1; });
    unsigned us = 0;
    if (lib.getExpoTime(h, &us) != S_OK || lib.putExpoCallback(h, EndSettersThread, nullptr) != S_OK)
        Wrong("exposure");
    std::atomic<bool> returned{false};
    std::thread setter([&] {
        tSetterThread = true;
        lib.putExpoTime(h, us);
        returned = true;
    });
    setter.join();
    if (returned)
        Wrong("the setter returned though its notice ended its thread");
    const int before = images;
    WaitOrWrong("images after the setter's thread ended", [&] { return images >= before + 2; });
    if (lib.stop(h) != S_OK)
        Wrong("stop");
    lib.close(h);
    return 0;
}

// Set by the host thread whose start the notice ends.
thread_local bool tStartingThread = false;
std::atomic<bool> startReturned{false};

void EndStartingThread(unsigned event, void *)
{
    if (event == EventImage) {
        unsigned width = 0, height = 0;
        lib.pullImage(camera, pulled, 24, &width, &height);
        images++;
    } else if (event == EventExpoChanged && tStartingThread) {
        pthread_exit(nullptr);
    }
}

// The exposure notice a pull start gives on the host's thread ends that thread: the camera is left
// stopped, and the host starts it again from another thread.
int StartNoticeEndsItsThread(const char *path)
{
    lib.Load(path);
    const HKestrio h = OpenCamera();
    MakePullBuffer(h);
    std::thread starting([&] {
        tStartingThread = true;
        lib.startPull(h, EndStartingThread, nullptr);
        startReturned = true;
    });
    starting.join();
    if (startReturned)
        Wrong("the start returned though its notice ended its thread");
    if (lib.startPull(h, EndStartingThread, nullptr) != S_OK)
        Wrong("the camera does not start again");
    WaitOrWrong("images of the second start", [] { return images >= 2; });
    if (lib.stop(h) != S_OK)
        Wrong("stop");
    lib.close(h);
    return 0;
}

void EndReadThreadAtNotice(unsigned event, void *)
{
    if (event == EventImage) {
        unsigned width = 0, height = 0;
        lib.pullImage(camera, pulled, 24, &width, &height);
    } else if (event == EventExpoChanged && std::this_thread::get_id() != starter.load() && !ending.exchange(true)) {
        pthread_exit(nullptr);
    }
}

// The automatic exposure's notice, raised on the read thread, ends it: Stop, which waits for every
// call of the event callback to end, and Close return.
int ReadThreadNoticeEndsItsThread(const char *path)
{
    // The automatic exposure is on at open.
    StartPull(path, EndReadThreadAtNotice);
    WaitOrWrong("the notice's end of the read thread", [] { return ending.load(); });
    if (lib.stop(camera) != S_OK)
        Wrong("stop");
    lib.close(camera);
    return 0;
}

std::atomic<bool> closedInNotice{false};

void CloseWithoutMemoryInSettersNotice(void *)
{
    if (!tSetterThread || closedInNotice.exchange(true))
        return;
    const NoMemory none;
    lib.close(camera);
}

// A restart that a close with no thread of its own silences midway is the answer of a closing
// handle, not a device's failure: the setter answers E_UNEXPECTED (before, E_FAIL) and the host
// hears of no lost stream (CountImages fails on one).
int RestartMeetsThreadlessClose(const char *path)
{
    const HKestrio h = StartPush(path, CountImages);
    const std::string id = FirstIdentifier();
    WaitOrWrong("an image", [] { return images >= 1; });
    unsigned short speed = 0;
    if (lib.getSpeed(h, &speed) != S_OK || lib.putExpoCallback(h, CloseWithoutMemoryInSettersNotice, nullptr) != S_OK)
        Wrong("speed or exposure callback");
    tSetterThread = true;
    const HRESULT hr = lib.putSpeed(h, static_cast<unsigned short>(speed == 0 ? 1 : 0));
    tSetterThread = false;
    if (!closedInNotice)
        Wrong("no exposure notice inside the setter");
    if (hr != E_UNEXPECTED) {
        std::fprintf(stderr, "process_end_host: the setter answered 0x%08x\n", static_cast<unsigned>(hr));
        Wrong("the restart a close silenced did not answer E_UNEXPECTED");
    }
    ExpectDeviceStreams(id);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    unsigned part = 0, parts = 1;
    if ((argc != 3 && argc != 4) || (argc == 4 && (std::sscanf(argv[3], "%u/%u", &part, &parts) != 2 ||
                                                   parts == 0 || part >= parts))) {
        std::fputs("usage: process_end_host LIBRARY CASE [PART/PARTS]\n", stderr);
        return 2;
    }
    firstFailing = part + 1;
    failingStep = parts;
    std::atexit(CheckAfterUnload);
    std::atexit(WaitForImagesAfterTheEnd);
    const struct {
        const char *name;
        int (*run)(const char *path);
    } kCases[] = {
        {"exit-after-close", ExitAfterClose},
        {"exit-from-auto-exposure", ExitFromAutoExposure},
        {"return-pull-open", ReturnPullOpen},
        {"return-deep-streaming", ReturnDeepStreaming},
        {"exit-inside-close", ExitInsideClose},
        {"load-unload", LoadUnload},
        {"dlclose-then-close", DlcloseThenClose},
        {"dlclose-streaming", DlcloseStreaming},
        {"open-dlclose-rounds", OpenDlcloseRounds},
        {"plugin-constructor", [](const char *) { return LoadAndUnloadPlugin("constructor"); }},
        {"plugin-destructor", [](const char *) { return LoadAndUnloadPlugin("destructor"); }},
        {"plugin-both", [](const char *) { return LoadAndUnloadPlugin("both"); }},
        {"dlclose-inside-push-close", [](const char *path) { return DlcloseInsideClose(path, false); }},
        {"dlclose-inside-pull-close", [](const char *path) { return DlcloseInsideClose(path, true); }},
        {"reopen-during-dlclose", ReopenDuringDlclose},
        {"dlclose-from-callback", DlcloseFromCallback},
        {"close-without-memory", CloseWithoutMemory},
        {"callback-close-without-memory", CallbackCloseWithoutMemory},
        {"open-allocation-failures", OpenAllocationFailures},
        {"push-start-allocation-failures", [](const char *path) { return StartAllocationFailures(path, false); }},
        {"pull-start-allocation-failures", [](const char *path) { return StartAllocationFailures(path, true); }},
        {"callback-close-allocation-failures", CallbackCloseAllocationFailures},
        {"threadless-close-stops-its-stream", ThreadlessCloseStopsItsStream},
        {"exit-during-threadless-close", ExitDuringThreadlessClose},
        {"four-opens-during-threadless-close", FourOpensDuringThreadlessClose},
        {"stream-threads-without-memory", StreamThreadsWithoutMemory},
        {"fork-during-close", ForkDuringClose},
        {"fork-with-notification", ForkWithNotification},
        {"daemon", [](const char *path) { return Daemon(path, BeforeFork::Nothing); }},
        {"daemon-after-enum", [](const char *path) { return Daemon(path, BeforeFork::Enum); }},
        {"daemon-after-use", [](const char *path) { return Daemon(path, BeforeFork::Use); }},
        {"fork-new-pid-namespace", ForkIntoNewPidNamespace},
        {"_Fork-while-streaming", [](const char *path) { return UnseenChildExits(path, UnderscoreFork); }},
        {"clone-while-streaming", [](const char *path) { return UnseenChildExits(path, CloneAsFork); }},
        {"push-callback-ends-its-thread", [](const char *path) { return CallbackEndsItsThread(path, false); }},
        {"pull-callback-ends-its-thread", [](const char *path) { return CallbackEndsItsThread(path, true); }},
        {"setter-notice-ends-its-thread", SetterNoticeEndsItsThread},
        {"start-notice-ends-its-thread", StartNoticeEndsItsThread},
        {"read-thread-notice-ends-its-thread", ReadThreadNoticeEndsItsThread},
        {"restart-meets-threadless-close", RestartMeetsThreadlessClose},
    };
    for (const auto &c : kCases)
        if (std::strcmp(argv[2], c.name) == 0)
            return c.run(argv[1]);
    std::fprintf(stderr, "process_end_host: no case '%s'\n", argv[2]);
    return 2;
}
