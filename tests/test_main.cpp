// The main of every test binary. The library clock runs faster than real time, so the sensors'
// fixed pauses and the deadlines of long exposures take a fraction of their real durations; a
// test that needs real time sets the speed back with ClockSpeedScope.
//
// With KESTRIO_TEST_CPU_LOG set to a file, each test appends a line to it: the processor time
// the whole process spent during the test (all threads: the library's, the simulated bus's),
// the part of it spent in the kernel, and the wall time, in seconds, then the test's name.
// scripts/test-cost.sh sums those lines into the costliest tests and suites.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/clock.h"

namespace {

struct ProcessorTime {
    double total;
    double kernel;
};

ProcessorTime ProcessTime()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), seconds(usage.ru_stime)};
}

class CostLog : public testing::EmptyTestEventListener {
public:
    explicit CostLog(std::FILE *file) : file_(file) {}
    ~CostLog() override { std::fclose(file_); }

    void OnTestStart(const testing::TestInfo &) override
    {
        start_ = ProcessTime();
        wallStart_ = std::chrono::steady_clock::now();
    }
    void OnTestEnd(const testing::TestInfo &test) override
    {
        const ProcessorTime end = ProcessTime();
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart_;
        std::fprintf(file_, "%.3f %.3f %.3f %s.%s\n", end.total - start_.total, end.kernel - start_.kernel,
                     wall.count(), test.test_suite_name(), test.name());
        std::fflush(file_);
    }

private:
    std::FILE *file_;
    ProcessorTime start_{};
    std::chrono::steady_clock::time_point wallStart_;
};

}  // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (const char *path = std::getenv("KESTRIO_TEST_CPU_LOG")) {
        if (std::FILE *file = std::fopen(path, "a"))
            testing::UnitTest::GetInstance()->listeners().Append(new CostLog(file));
    }
    kestrio::SetClockSpeed(KESTRIO_TEST_CLOCK_SPEED);
    return RUN_ALL_TESTS();
}
