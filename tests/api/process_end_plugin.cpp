// A host's plug-in that uses a camera while the host loads or unloads it, so while the loader's
// lock is held: KESTRIO_TEST_PLUGIN says how. "constructor": its constructor opens the first
// camera, reads its serial number and closes it; "destructor": its destructor does; "both": its
// constructor opens and reads, its destructor closes. A call that fails ends the process with
// exit code 3 and a line on standard error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kestrio.h"

namespace {

HKestrio camera = nullptr;

bool ModeIs(const char *mode)
{
    const char *asked = std::getenv("KESTRIO_TEST_PLUGIN");
    return asked != nullptr && std::strcmp(asked, mode) == 0;
}

[[noreturn]] void Wrong(const char *what)
{
    std::fprintf(stderr, "process_end_plugin: %s\n", what);
    std::fflush(stderr);
    _exit(3);
}

HKestrio OpenAndReadSerial()
{
    const HKestrio h = Kestrio_Open(nullptr);
    if (h == nullptr)
        Wrong("no camera");
    char serial[32] = {};
    if (Kestrio_get_SerialNumber(h, serial) != S_OK || serial[0] == '\0')
        Wrong("no serial number");
    return h;
}

__attribute__((constructor)) void Loaded()
{
    if (ModeIs("constructor"))
        Kestrio_Close(OpenAndReadSerial());
    else if (ModeIs("both"))
        camera = OpenAndReadSerial();
}

__attribute__((destructor)) void Unloaded()
{
    if (ModeIs("destructor"))
        Kestrio_Close(OpenAndReadSerial());
    else if (ModeIs("both"))
        Kestrio_Close(camera);
}

}  // namespace
