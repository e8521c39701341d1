// The diagnostic log: written only when the user created "kestrio.log" beforehand.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace kestrio {

constexpr const char *kLogFileName = "kestrio.log";

// One log stream. The library has a single instance, opened once at load; tests use their own.
class LogFile {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    // Opens path for writing, truncated, only when it already exists and is writable; never
    // creates it. Returns whether logging is now on.
    bool Open(const char *path);
    bool IsOpen() const { return stream_ != nullptr; }
    // One complete line (prefix and newline included by the caller), flushed at once so it
    // survives a crash. Does nothing while logging is off.
    void Write(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void WriteV(const char *format, std::va_list args);

private:
    std::FILE *stream_ = nullptr;
};

// The library's log, opened by the registry at load.
LogFile &LibraryLog();
void OpenLogFile(const char *path);

// Writes one line to the library's log when it is open.
void WriteLog(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kestrio
