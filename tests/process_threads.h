// The names of this process's threads as /proc lists them. A thread that has ended may still be
// listed for a moment, more so on a loaded machine: one the kernel shows as ended (zombie or
// dead) is not counted. Under an emulator a joined thread's host thread may run on a while yet:
// a count that must drop is polled for.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kestrio::test {

// The first line of a /proc file, empty when it cannot be read (its thread has gone meanwhile).
inline std::string FirstLineOf(const std::string &path)
{
    char line[512] = {};
    if (std::FILE *file = std::fopen(path.c_str(), "r")) {
        if (std::fgets(line, sizeof line, file) == nullptr)
            line[0] = '\0';
        std::fclose(file);
    }
    line[std::strcspn(line, "\n")] = '\0';
    return line;
}

inline std::vector<std::string> ProcessThreadNames()
{
    std::vector<std::string> names;
    if (DIR *tasks = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(tasks)) {
            if (entry->d_name[0] == '.')
                continue;
            const std::string task = std::string("/proc/self/task/") + entry->d_name;
            // The state follows the name, which ends with the last ')'.
            const std::string stat = FirstLineOf(task + "/stat");
            const size_t close = stat.rfind(')');
            if (close == std::string::npos || close + 2 >= stat.size())
                continue;
            const char state = stat[close + 2];
            if (state == 'Z' || state == 'X')
                continue;
            names.push_back(FirstLineOf(task + "/comm"));
        }
        closedir(tasks);
    }
    return names;
}

inline size_t ThreadsNamed(const std::string &name)
{
    size_t count = 0;
    for (const std::string &thread : ProcessThreadNames())
        count += thread == name ? 1 : 0;
    return count;
}

}  // namespace kestrio::test
