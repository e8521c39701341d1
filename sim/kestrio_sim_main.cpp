// kestrio-sim: runs a program with simulated cameras as its USB devices.
//
//   kestrio-sim [--camera VID:PID[@BUS:ADDR]]... -- PROGRAM [ARGS]
//
// VID and PID are hex and must name a simulated model; BUS and ADDR decimal. Cameras without a
// place go on bus 1 at the free addresses from 2 up. Each camera answers as the model its IDs
// name and streams frames of its sensor's size. Exits with PROGRAM's exit code (128 + signal if
// it was killed), 2 for bad arguments.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "sim_models.h"
#include "umockdev_bus.h"

namespace {

constexpr const char kUsage[] = "usage: kestrio-sim [--camera VID:PID[@BUS:ADDR]]... -- PROGRAM [ARGS]\n";
constexpr const char kHelp[] =
    "Runs PROGRAM with simulated cameras as its USB devices and exits with its exit code.\n"
    "  --camera VID:PID[@BUS:ADDR]  a camera of the simulated model these IDs name (hex), at bus BUS\n"
    "                               and address ADDR (decimal); without a place, on bus 1 at the\n"
    "                               free addresses from 2 up\n"
    "  -h, --help                   print this text\n"
    "Kestrio_Enum lists the cameras by place, the highest bus and address first: without places,\n"
    "the last --camera given comes first.\n"
    "The table \"Simulated cameras\" of libkestrio's README.md lists the simulated product IDs\n"
    "(vendor 16d0).\n";
constexpr uint8_t kDefaultBus = 1;
constexpr unsigned kFirstDefaultAddress = 2;

struct CameraArgument {
    uint16_t vendorId, productId;
    bool placed;
    uint8_t bus, address;
};

// Accepts only a whole number in base up to max: empty text, trailing characters, ERANGE overflow
// and values above max fail.
bool parseNumber(const std::string &text, int base, unsigned long max, unsigned long &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    value = std::strtoul(text.c_str(), &end, base);
    // The sign test is needed because strtoul takes a leading '-' or '+', and would turn "-1" into
    // a huge value.
    return errno == 0 && *end == '\0' && value <= max && text[0] != '-' && text[0] != '+';
}

bool parseCamera(const std::string &text, CameraArgument &camera)
{
    // Without '@', substr(0, npos) takes the whole text as the IDs.
    const size_t at = text.find('@');
    const std::string ids = text.substr(0, at);
    const size_t colon = ids.find(':');
    unsigned long vendorId, productId;
    if (colon == std::string::npos || !parseNumber(ids.substr(0, colon), 16, 0xFFFF, vendorId) ||
        !parseNumber(ids.substr(colon + 1), 16, 0xFFFF, productId))
        return false;
    // Example: "abcd:12@3:7" gives vendor 0xabcd, product 0x12, bus 3, address 7. camera is set
    // before the place is checked, so on failure it holds partial values, which main then ignores.
    camera = {static_cast<uint16_t>(vendorId), static_cast<uint16_t>(productId), false, 0, 0};
    if (at == std::string::npos)
        return true;

    const std::string place = text.substr(at + 1);
    const size_t placeColon = place.find(':');
    unsigned long bus, address;
    // usbfs addresses are 1..127; bus 0 does not exist.
    if (placeColon == std::string::npos || !parseNumber(place.substr(0, placeColon), 10, 255, bus) ||
        !parseNumber(place.substr(placeColon + 1), 10, 127, address) || bus == 0 || address == 0)
        return false;
    camera.placed = true;
    camera.bus = static_cast<uint8_t>(bus);
    camera.address = static_cast<uint8_t>(address);
    return true;
}

// Places the cameras that were given none, avoiding the places that were given.
bool placeCameras(std::vector<CameraArgument> &cameras)
{
    // Duplicate explicit places fail first. Unplaced cameras then take bus 1 addresses in argument
    // order, skipping taken ones: A unplaced, B at 1:2, C unplaced give A 1:3 and C 1:4.
    std::set<std::pair<unsigned, unsigned>> taken;
    for (const auto &camera : cameras)
        if (camera.placed && !taken.insert({camera.bus, camera.address}).second)
            return false;
    unsigned next = kFirstDefaultAddress;
    for (auto &camera : cameras) {
        if (camera.placed)
            continue;
        while (taken.count({kDefaultBus, next}))
            next++;
        // next is never reset, so once it passes 127 every later unplaced camera fails too.
        if (next > 127)
            return false;
        camera.placed = true;
        camera.bus = kDefaultBus;
        camera.address = static_cast<uint8_t>(next);
        taken.insert({kDefaultBus, next});
    }
    return true;
}

int run(char **programArgs, const kestrio::sim::UmockdevBus &bus)
{
    // envp points into environment's strings, which must outlive posix_spawnp; the child gets only
    // this environment.
    std::vector<std::string> environment = bus.childEnvironment(KESTRIO_UMOCKDEV_PRELOAD);
    std::vector<char *> envp;
    for (auto &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t child;
    // posix_spawnp searches PATH for the program; it reports errors by its return value, not
    // errno.
    const int error = posix_spawnp(&child, programArgs[0], nullptr, nullptr, programArgs, envp.data());
    if (error != 0) {
        std::fprintf(stderr, "kestrio-sim: cannot run %s: %s\n", programArgs[0], std::strerror(error));
        // The exit code a shell gives for a command it cannot run.
        return 127;
    }
    // umockdev's worker thread answers the child's requests meanwhile.
    int status;
    // Retried on EINTR so a signal to this process does not abandon the child.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("kestrio-sim: waitpid");
            return 1;
        }
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A killed child gives 128 plus the signal number, e.g. 137 for SIGKILL.
    return 128 + WTERMSIG(status);
}

} // namespace

// Arguments are read until "--". Each is --camera with its value, or -h/--help, which prints and
// exits 0 even after cameras; anything else exits 2. Everything after "--" goes to the program
// unchanged.
int main(int argc, char **argv)
{
    std::vector<CameraArgument> cameras;
    int programIndex = -1;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--") {
            programIndex = i + 1;
            break;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
        CameraArgument camera;
        // A --camera with no value or an unparsable one falls through to the bad-argument message
        // naming "--camera".
        if (arg == "--camera" && i + 1 < argc && parseCamera(argv[i + 1], camera)) {
            // A bare device would leave the program with no camera and no word of why.
            if (!kestrio::sim::IsSimulatedCamera(camera.vendorId, camera.productId)) {
                std::fprintf(stderr,
                             "kestrio-sim: %04x:%04x is not a simulated camera; the table \"Simulated cameras\" of "
                             "libkestrio's README.md lists their IDs\n",
                             camera.vendorId, camera.productId);
                return 2;
            }
            cameras.push_back(camera);
            // Skips the value just consumed.
            i++;
            continue;
        }
        std::fprintf(stderr, "kestrio-sim: bad argument '%s'\n%s", arg.c_str(), kUsage);
        return 2;
    }
    // Fails when "--" is missing or nothing follows it.
    if (programIndex < 0 || programIndex >= argc) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!placeCameras(cameras)) {
        std::fputs("kestrio-sim: two cameras at one place, or no free address left\n", stderr);
        return 2;
    }

    // Any exception from building the bus or cameras, or from adding them, ends in exit code 1.
    try {
        kestrio::sim::UmockdevBus bus(kestrio::sim::UmockdevBus::Clients::ChildProcesses);
        // Holds a reference to each camera until run returns.
        std::vector<std::shared_ptr<kestrio::sim::SimCamera>> simulated;
        for (const auto &camera : cameras) {
            simulated.push_back(kestrio::sim::MakeSimulatedCamera(camera.vendorId, camera.productId));
            bus.add(simulated.back(), camera.bus, camera.address);
        }
        // argv[argc] is null, so this slice is the null-terminated list posix_spawnp needs.
        return run(argv + programIndex, bus);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kestrio-sim: %s\n", e.what());
        return 1;
    }
}
