// The names of this process's threads as /proc lists them. A joined thread may linger there for
// a moment (under an emulator above all): a count that must drop is polled for.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace kestrio::test {

inline std::vector<std::string> ProcessThreadNames()
{
    std::vector<std::string> names;
    if (DIR *tasks = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(tasks)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names.push_back(name);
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
