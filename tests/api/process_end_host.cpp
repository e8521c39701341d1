// A host that ends its process, or unloads the library, while cameras' threads run: what the
// process-end tests run under kestrio-sim. It loads the shared library itself, as a plug-in host
// does, so that a function it registers with atexit before the load runs after the library's
// unload. Exits 0 when everything went as a host expects, 3 with a line on standard error when it
// saw otherwise; a sanitizer's report makes the exit status non-zero as well.
//
//   process_end_host LIBRARY CASE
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
//   load-unload             three times: load, stream, close from the data callback, unload
//   dlclose-then-close      dlclose while a camera streams; its data callback then closes it
//   dlclose-streaming       dlclose while a camera streams, left so until the process ends
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../build_kind.h"
#include "../process_threads.h"
#include "kestrio.h"

namespace {

constexpr int kWrong = 3;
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
    const size_t before = kestrio::test::ProcessThreadNames().size();
    lib.close(camera);
    threadStartedInUnload = kestrio::test::ProcessThreadNames().size() > before;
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

// Loads the library and opens the camera, with a buffer for its 24-bit images (rows padded to
// four bytes), then starts it in pull mode with `fn`.
void StartPull(const char *path, EventCallback fn)
{
    lib.Load(path);
    const HKestrio h = OpenCamera();
    int width = 0, height = 0;
    if (lib.getSize(h, &width, &height) != S_OK)
        Wrong("size");
    pulled = new unsigned char[(size_t(width) * 3 + 3) / 4 * 4 * size_t(height)];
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

// The library stays mapped while a camera is open: a dlclose then unloads nothing.
void UnloadWithTheCameraOpen(const char *path)
{
    if (dlclose(lib.handle) != 0)
        Wrong(dlerror());
    void *again = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (again == nullptr)
        Wrong("the library was unloaded with a camera open");
    dlclose(again);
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
    // A thread that a runtime starts with the process's second (ThreadSanitizer's own) is there
    // before the first count.
    std::thread([] {}).join();
    for (int round = 0; round < 3; round++) {
        const std::vector<std::string> threadsBefore = kestrio::test::ProcessThreadNames();
        closed = false;
        images = 0;
        StartPush(path, CloseFromCallback);
        WaitOrWrong("the callback's close", [] { return images >= 1; });
        // Closed by the host's account: the unload finishes the close under way.
        if (dlclose(lib.handle) != 0)
            Wrong(dlerror());
        if (dlopen(path, RTLD_NOW | RTLD_NOLOAD) != nullptr)
            Wrong("the library stayed loaded");
        // Polled for: under an emulator a joined thread may be listed a while yet.
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (kestrio::test::ProcessThreadNames().size() > threadsBefore.size()) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::string names;
                for (const std::string &name : kestrio::test::ProcessThreadNames())
                    names += " " + name;
                Wrong(("threads outlived the unload:" + names).c_str());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: process_end_host LIBRARY CASE\n", stderr);
        return 2;
    }
    std::atexit(CheckAfterUnload);
    std::atexit(WaitForImagesAfterTheEnd);
    // ThreadSanitizer ends a process that unloads a library its suppressions name: libudev, which
    // libusb loads, stays loaded when the library and libusb are unloaded.
    if (kestrio::test::kThreadSanitizer)
        dlopen("libudev.so.1", RTLD_NOW | RTLD_NODELETE);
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
    };
    for (const auto &c : kCases)
        if (std::strcmp(argv[2], c.name) == 0)
            return c.run(argv[1]);
    std::fprintf(stderr, "process_end_host: no case '%s'\n", argv[2]);
    return 2;
}
