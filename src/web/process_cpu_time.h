// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

namespace tivora::web {

// How much processor time a process has used, where the system tells.
class ProcessCpuTime {
public:
    virtual ~ProcessCpuTime() = default;
    // In milliseconds; -1 where it cannot be read (no such process, or no way to ask).
    virtual qint64 milliseconds(qint64 pid) const = 0;
};

// Reads /proc/<pid>/stat under `root` (Linux; -1 where there is no such file).
class ProcStatCpuTime final : public ProcessCpuTime {
public:
    explicit ProcStatCpuTime(QString root = QStringLiteral("/proc")) : m_root(std::move(root)) {}
    qint64 milliseconds(qint64 pid) const override;

private:
    QString m_root;
};

// The system's own way of telling: /proc where it is mounted, the process's times on Windows;
// elsewhere nothing can be read (-1), and whoever asks must do without.
std::unique_ptr<ProcessCpuTime> systemProcessCpuTime();

}  // namespace tivora::web
