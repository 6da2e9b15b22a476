// SPDX-License-Identifier: MIT
#include "web/process_cpu_time.h"

#include <QDir>
#include <QFile>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tivora::web {

namespace {

// Readers of a process's processor time, user and kernel parts summed into milliseconds, with one
// way of asking per platform. systemProcessCpuTime() chooses among them once, and its caller then
// works through the common interface. A reading that fails for whatever reason comes back as -1,
// so a caller has to test for that before taking the difference of two readings.
class UnknownCpuTime final : public ProcessCpuTime {
public:
    qint64 milliseconds(qint64) const override { return -1; }
};

#if defined(Q_OS_WIN)
class WindowsCpuTime final : public ProcessCpuTime {
public:
    qint64 milliseconds(qint64 pid) const override
    {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
        if (!process)
            return -1;
        FILETIME created, exited, kernel, user;
        const bool read = GetProcessTimes(process, &created, &exited, &kernel, &user);
        CloseHandle(process);
        if (!read)
            return -1;
        const auto ticks = [](const FILETIME& time) {
            // FILETIME splits a 64-bit count into two halves; they are joined here before any
            // arithmetic, so that a carry between them is not lost.
            return (qint64(time.dwHighDateTime) << 32) | qint64(time.dwLowDateTime);
        };
        return (ticks(kernel) + ticks(user)) / 10000;  // 100 ns ticks
    }
};
#endif

}  // namespace

qint64 ProcStatCpuTime::milliseconds(qint64 pid) const
{
#if defined(Q_OS_WIN)
    Q_UNUSED(pid)
    return -1;
#else
    QFile stat(QStringLiteral("%1/%2/stat").arg(m_root).arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.read(4096);
    // "pid (name) state ppid ...": the name may hold spaces and parentheses; the fields after it
    // are counted from its last ')'. utime and stime are the 14th and 15th fields.
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return -1;
    // Skipping ") " makes the state, the 3rd field, index 0, so the 14th and 15th fields are at 11
    // and 12.
    const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    bool userOk = false, systemOk = false;
    const qint64 user = fields.at(11).toLongLong(&userOk), system = fields.at(12).toLongLong(&systemOk);
    if (ticksPerSecond <= 0 || !userOk || !systemOk)
        return -1;
    // Multiplied before dividing, to keep fractions of a second: at 100 ticks a second, 250 + 55
    // ticks give 3050 ms.
    return (user + system) * 1000 / ticksPerSecond;
#endif
}

std::unique_ptr<ProcessCpuTime> systemProcessCpuTime()
{
#if defined(Q_OS_WIN)
    return std::make_unique<WindowsCpuTime>();
#else
    if (QFile::exists(QStringLiteral("/proc/self/stat")))
        return std::make_unique<ProcStatCpuTime>();
    return std::make_unique<UnknownCpuTime>();
#endif
}

}  // namespace tivora::web
