#include "base/log.h"

#include <cstdarg>
#include <fcntl.h>
#include <unistd.h>

#include "base/never_destroyed.h"

namespace kestrio {

LogFile::~LogFile()
{
    if (stream_)
        std::fclose(stream_);
}

bool LogFile::Open(const char *path)
{
    if (stream_)
        return true;
    // No O_CREAT: the check for an existing, writable file and the open are one step, so a log
    // is never created by the library, not even when the file vanishes in between.
    int fd = ::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    stream_ = ::fdopen(fd, "wb");
    if (!stream_)
        ::close(fd);
    return stream_ != nullptr;
}

void LogFile::Write(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    WriteV(format, args);
    va_end(args);
}

void LogFile::WriteV(const char *format, std::va_list args)
{
    if (!stream_)
        return;
    std::vfprintf(stream_, format, args);
    std::fflush(stream_);
}

LogFile &LibraryLog()
{
    // Threads of open cameras may still log while the process exits, and the stream is the
    // process's to close.
    static NeverDestroyed<LogFile> log;
    return log.get();
}

void WriteLog(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    LibraryLog().WriteV(format, args);
    va_end(args);
}

void OpenLogFile(const char *path)
{
    LibraryLog().Open(path);
}

}  // namespace kestrio
