// SPDX-License-Identifier: MIT
// The channel search as the find field runs it: one search of the whole catalogue per keystroke,
// over queries typed letter by letter. Prints the index's build time once and the time of a
// keystroke's search (median, p95, p99, max), by the wall clock and by the thread's own processor
// time (which leaves out the preemptions of a loaded machine).
//
//     search_keystrokes [rounds]
#include "catalogue/search_index.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

double processorMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void print(const char* clock, std::vector<double>& times)
{
    std::sort(times.begin(), times.end());
    const auto at = [&](double share) { return times[static_cast<std::size_t>(share * double(times.size() - 1))]; };
    std::printf("keystroke search, %s: median %.3f ms, p95 %.3f ms, p99 %.3f ms, max %.3f ms\n", clock, at(0.5),
                at(0.95), at(0.99), times.back());
}

}  // namespace

int main(int argc, char* argv[])
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    const Clock::time_point buildStart = Clock::now();
    const tivora::catalogue::SearchIndex index;
    const double buildTime = milliseconds(Clock::now() - buildStart);

    // Full pinyin, initials, mixed, Chinese, numbers, full-width forms, and a query that finds nothing.
    const std::vector<QString> queries{
        QStringLiteral("hunanweishi"), QStringLiteral("hnws"),         QStringLiteral("fenghuangweishi"),
        QStringLiteral("cctv5"),       QStringLiteral("凤凰卫视"),     QStringLiteral("湖南卫视"),
        QStringLiteral("604"),         QStringLiteral("ＣＣＴＶ－５"), QStringLiteral("xqzvxqzv"),
    };
    std::vector<double> wallTimes;
    std::vector<double> processorTimes;
    std::size_t found = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& query : queries) {
            for (qsizetype typed = 1; typed <= query.size(); ++typed) {
                const QString keystroke = query.left(typed);
                const double processorStart = processorMilliseconds();
                const Clock::time_point start = Clock::now();
                found += index.find(keystroke).size();
                wallTimes.push_back(milliseconds(Clock::now() - start));
                processorTimes.push_back(processorMilliseconds() - processorStart);
            }
        }
    }
    std::printf("entries: %zu\n", index.entries().size());
    std::printf("index built in: %.1f ms\n", buildTime);
    std::printf("keystrokes: %zu (%zu found in all)\n", wallTimes.size(), found);
    print("wall clock", wallTimes);
    print("processor time", processorTimes);
    return 0;
}
