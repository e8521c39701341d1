// The end of a process, and the library's unload that comes with it, while cameras' threads run:
// each case is a host of its own (process_end_host), a child process with a simulated camera, and
// must end by itself with exit code 0 and no sanitizer report (a report makes the exit status
// non-zero as well). The threads of a camera left open run on through exit() and after it, and
// find the library's statics intact and its code mapped; a callback's exit() after its Close ends
// the process, whichever thread the callback runs on; a close begun during the unload starts no
// thread that nothing would join; a dlclose, from any thread or callback, at any moment, leaves
// the library mapped and returns, and so does a plug-in's load and unload that uses a camera; a
// failure to allocate leaves no close that later calls wait for; a child forked with nothing of the
// library live uses it as its parent would, and one made with something live, by fork() or by a
// _Fork() or clone() that runs no fork handler, ends untouched by it; a callback that ends its
// thread leaves the camera to be stopped and closed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ccd_models.h"
#include "sim_models.h"
#include "umockdev_bus.h"

namespace kestrio {
namespace process_end_test {

// A host that has not ended by then never will: hang detection only.
constexpr std::chrono::seconds kEndBound{120};

struct EndCase {
    const char *name;
    const char *hostCase;
    std::shared_ptr<sim::SimController> (*camera)();
    const char *part = nullptr;  // of an allocation-failure case: "PART/PARTS"
};

std::shared_ptr<sim::SimController> Wyrdane06()
{
    return sim::MakeWyrdane06();
}

// 14-bit grey: its high-bit-depth images go through the library's output curve.
std::shared_ptr<sim::SimController> Pavrel07()
{
    return sim::MakePavrel07();
}

// 12-bit colour, quick to open and start: the cases of twenty rounds.
std::shared_ptr<sim::SimController> Pavrel04()
{
    return sim::MakePavrel04();
}

// Small 8-bit frames: the allocation-failure cases, which stream a hundred times and more, ask
// little of the processor.
std::shared_ptr<sim::SimController> Brannoc02()
{
    return sim::MakeBrannoc02();
}

const EndCase kCases[] = {
    {"ExitFromADataCallbackAfterItsClose", "exit-after-close", Wyrdane06},
    // Guards the order in which a stop joins the stream threads under ThreadSanitizer only, which
    // reports the thread left unjoined; the other builds pass with either order.
    {"ExitFromTheAutomaticExposuresNoticeOnTheReadThreadAfterItsClose", "exit-from-auto-exposure", Wyrdane06},
    {"ReturnFromMainWhileAPullCallbackAndHostThreadsCallTheLibrary", "return-pull-open", Wyrdane06},
    // Catches an output curve destroyed at exit under AddressSanitizer only; the packaging check
    // of the library's exit-time destructors guards the plain build.
    {"ReturnFromMainWhileACameraStreamsThroughItsOutputCurve", "return-deep-streaming", Pavrel07},
    {"ExitWhileACallbackClosesItsCameraDuringTheUnload", "exit-inside-close", Wyrdane06},
    {"ThreeLoadsAndUnloadsGiveOneLibraryWhoseUnloadRunsAtTheEnd", "load-unload", Wyrdane06},
    {"DlcloseWhileACameraStreamsThenItsCallbackClosesIt", "dlclose-then-close", Wyrdane06},
    {"DlcloseWithACameraLeftStreaming", "dlclose-streaming", Wyrdane06},
    {"DlcloseRightAfterOpenTwentyTimesThenStream", "open-dlclose-rounds", Wyrdane06},
    {"PluginUsesACameraInItsConstructor", "plugin-constructor", Wyrdane06},
    {"PluginUsesACameraInItsDestructor", "plugin-destructor", Wyrdane06},
    {"PluginOpensInItsConstructorAndClosesInItsDestructor", "plugin-both", Wyrdane06},
    {"DlcloseWhileThePushCallbackIsInsideItsCloseTwentyTimes", "dlclose-inside-push-close", Pavrel04},
    {"DlcloseWhileThePullCallbackIsInsideItsCloseTwentyTimes", "dlclose-inside-pull-close", Pavrel04},
    {"ClosingCallbackOpensTheDeviceAgainDuringADlclose", "reopen-during-dlclose", Wyrdane06},
    {"DlcloseFromACallbackAfterItsCloseThenExit", "dlclose-from-callback", Wyrdane06},
    {"HostCloseWithNoMemoryTakesEffect", "close-without-memory", Wyrdane06},
    {"CallbackCloseWithNoMemoryForItsThreadIsFinishedByTheHostsOpen", "callback-close-without-memory", Wyrdane06},
    // A hundred allocations and more, the device streamed after each: in parts that run side by
    // side.
    {"EachAllocationOfAnOpenByIdentifierFailingPart1", "open-allocation-failures", Brannoc02, "0/3"},
    {"EachAllocationOfAnOpenByIdentifierFailingPart2", "open-allocation-failures", Brannoc02, "1/3"},
    {"EachAllocationOfAnOpenByIdentifierFailingPart3", "open-allocation-failures", Brannoc02, "2/3"},
    {"EachAllocationOfAPushStartFailingPart1", "push-start-allocation-failures", Brannoc02, "0/2"},
    {"EachAllocationOfAPushStartFailingPart2", "push-start-allocation-failures", Brannoc02, "1/2"},
    {"EachAllocationOfAPullStartFailingPart1", "pull-start-allocation-failures", Brannoc02, "0/2"},
    {"EachAllocationOfAPullStartFailingPart2", "pull-start-allocation-failures", Brannoc02, "1/2"},
    {"EachAllocationOfACallbacksCloseFailing", "callback-close-allocation-failures", Brannoc02},
    {"CloseWithNoThreadOfItsOwnStopsItsCamerasStream", "threadless-close-stops-its-stream", Brannoc02},
    {"ExitFinishesACallbacksCloseThatGotNoThreadOnceTheCallbackReturns", "exit-during-threadless-close", Brannoc02},
    {"FourOpensDuringACloseWithNoThreadFinishItOnce", "four-opens-during-threadless-close", Brannoc02},
    {"StreamThreadsWithoutMemoryForAWhileStreamOn", "stream-threads-without-memory", Brannoc02},
    {"ForkedChildExitsWhileACloseIsUnderWay", "fork-during-close", Wyrdane06},
    {"ForkedChildExitsWithNotificationOn", "fork-with-notification", Wyrdane06},
    {"ChildForkedWithNothingOpenUsesTheLibraryAndItsExitWaitsForItsClose", "daemon", Wyrdane06},
    {"ChildForkedAfterAnEnumUsesTheLibraryAndItsExitEndsItsNotification", "daemon-after-enum", Wyrdane06},
    {"ChildForkedOnceEverythingHasEndedUsesTheLibraryAndItsExitWaitsForItsClose", "daemon-after-use", Wyrdane06},
    {"ChildForkedIntoANewPidNamespaceByPid1WithNotificationOnExits", "fork-new-pid-namespace", Wyrdane06},
    // Children that no fork handler judges, made while the host streams with notification on.
    {"UnderscoreForkedChildExitsWhileTheHostStreamsWithNotificationOn", "_Fork-while-streaming", Wyrdane06},
    {"ClonedChildExitsWhileTheHostStreamsWithNotificationOn", "clone-while-streaming", Wyrdane06},
    // A callback that ends its thread (pthread_exit), a stream thread or a host thread inside a
    // setter.
    {"PushCallbackThatEndsItsThreadLeavesStopAndCloseWorking", "push-callback-ends-its-thread", Wyrdane06},
    {"PullCallbackThatEndsItsThreadLeavesStopAndCloseWorking", "pull-callback-ends-its-thread", Wyrdane06},
    {"ExposureNoticeThatEndsTheSettersThreadLeavesTheCameraWorking", "setter-notice-ends-its-thread", Wyrdane06},
    {"ExposureNoticeThatEndsTheStartingThreadLeavesTheCameraStopped", "start-notice-ends-its-thread", Wyrdane06},
    {"ExposureNoticeThatEndsTheReadThreadLeavesStopAndCloseWorking", "read-thread-notice-ends-its-thread", Wyrdane06},
    // A speed change restarts this camera's stream.
    {"RestartThatACloseWithNoThreadSilencesAnswersUnexpected", "restart-meets-threadless-close", Wyrdane06},
};

// The host's exit code where the case cannot run here (no pid namespace to be had).
constexpr int kHostSkipped = 77;

void PrintTo(const EndCase &c, std::ostream *os)
{
    *os << c.name;
}

struct HostRun {
    bool started = false;
    bool ended = false;  // by itself, within the bound
    int exitCode = -1;   // -1 where it did not exit
    std::string output;  // standard output and error
};

// The host's command line and environment: ours, with the umockdev preload and the bus's testbed;
// under the build's emulator, those two handed to the guest.
struct HostCommand {
    std::vector<std::string> argv;
    std::vector<std::string> environment;

    HostCommand(const sim::UmockdevBus &bus, const EndCase &c)
    {
        const std::string emulator = KESTRIO_TEST_EMULATOR_COMMAND;
        if (!emulator.empty())
            argv = {emulator, "-L", "/"};
        for (std::string &variable : bus.childEnvironment(KESTRIO_UMOCKDEV_PRELOAD_PATH)) {
            const bool forGuest = variable.rfind("LD_PRELOAD=", 0) == 0 || variable.rfind("UMOCKDEV_DIR=", 0) == 0;
            if (!emulator.empty() && forGuest)
                argv.insert(argv.end(), {"-E", variable});
            else
                environment.push_back(variable);
        }
        argv.insert(argv.end(), {KESTRIO_PROCESS_END_HOST, KESTRIO_SHARED_LIBRARY, c.hostCase});
        if (c.part != nullptr)
            argv.push_back(c.part);
    }

    static std::vector<char *> Pointers(std::vector<std::string> &strings)
    {
        std::vector<char *> pointers;
        for (std::string &text : strings)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }
};

// Runs the host in a process group of its own, which is killed where it has not ended within
// the bound.
HostRun RunHost(const sim::UmockdevBus &bus, const EndCase &c)
{
    const std::string outputPath =
        testing::TempDir() + "kestrio_process_end_" + std::to_string(getpid()) + "_" + c.name + ".txt";
    HostCommand command(bus, c);
    std::vector<char *> argv = HostCommand::Pointers(command.argv);
    std::vector<char *> envp = HostCommand::Pointers(command.environment);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    HostRun run;
    run.started = posix_spawnp(&child, argv[0], &files, &attributes, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (!run.started)
        return run;

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kEndBound;
    run.ended = true;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            run.ended = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream file(outputPath);
    std::stringstream text;
    text << file.rdbuf();
    run.output = text.str();
    std::remove(outputPath.c_str());
    return run;
}

class ProcessEnd : public testing::TestWithParam<EndCase> {
protected:
    // The host's camera, on a testbed of the test's own.
    sim::UmockdevBus bus_{sim::UmockdevBus::Clients::ChildProcesses};
    std::shared_ptr<sim::SimController> camera_ = GetParam().camera();
};

TEST_P(ProcessEnd, EndsByItselfWithItsExitCodeAndNoReport)
{
    bus_.add(camera_, 1, 2);
    const HostRun run = RunHost(bus_, GetParam());
    ASSERT_TRUE(run.started) << "cannot run " KESTRIO_PROCESS_END_HOST;
    if (run.ended && run.exitCode == kHostSkipped)
        GTEST_SKIP() << run.output;
    EXPECT_TRUE(run.ended) << "the process did not end\n" << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("Sanitizer"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
    for (const std::string &violation : camera_->violations())
        ADD_FAILURE() << "the simulated camera saw: " << violation;
}

INSTANTIATE_TEST_SUITE_P(, ProcessEnd, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<EndCase> &info) { return info.param.name; });

}  // namespace process_end_test
}  // namespace kestrio
