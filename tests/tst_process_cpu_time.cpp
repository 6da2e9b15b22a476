// SPDX-License-Identifier: MIT
// The processor time of a process, as the hang watchdog samples it, and where it cannot be read.
#include "web/process_cpu_time.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <unistd.h>

using tivora::web::ProcessCpuTime;
using tivora::web::ProcStatCpuTime;

class ProcessCpuTimeTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aBusyProcess_isSeenToUseTime()
    {
        if (!QFile::exists(QStringLiteral("/proc/self/stat")))
            QSKIP("this system has no /proc");
        const std::unique_ptr<ProcessCpuTime> cpu = tivora::web::systemProcessCpuTime();
        const qint64 pid = QCoreApplication::applicationPid();
        const qint64 before = cpu->milliseconds(pid);
        QVERIFY(before >= 0);
        QElapsedTimer busy;
        busy.start();
        volatile quint64 work = 0;
        while (cpu->milliseconds(pid) < before + 50 && busy.elapsed() < 60000)
            for (int i = 0; i < 1000000; ++i)
                work = work + i;
        QVERIFY(cpu->milliseconds(pid) >= before + 50);
    }

    void aNameWithSpacesAndParentheses_isReadFromItsLastParenthesis()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("4242")));
        QFile stat(root.filePath(QStringLiteral("4242/stat")));
        QVERIFY(stat.open(QIODevice::WriteOnly));
        // utime and stime are the 14th and 15th fields: 300 and 200 clock ticks.
        stat.write("4242 (Web Content) (x) R 1 4242 4242 0 -1 4194560 100 0 0 0 300 200 0 0 20 0 1 0 100 0 0\n");
        stat.close();
        const qint64 ticks = ::sysconf(_SC_CLK_TCK);
        QCOMPARE(ProcStatCpuTime(root.path()).milliseconds(4242), 500 * 1000 / ticks);
    }

    // Where /proc is missing (or the process is gone) nothing is read: the watchdog then asks every
    // renderer instead of only the busy ones.
    void withoutProc_nothingIsRead_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<qint64>("pid");
        QTest::newRow("no /proc") << QStringLiteral("/nonexistent-proc") << QCoreApplication::applicationPid();
        QTest::newRow("no such process") << QStringLiteral("/proc") << qint64(0);
    }

    void withoutProc_nothingIsRead()
    {
        QFETCH(QString, root);
        QFETCH(qint64, pid);
        QCOMPARE(ProcStatCpuTime(root).milliseconds(pid), -1);
    }
};

QTEST_GUILESS_MAIN(ProcessCpuTimeTest)
#include "tst_process_cpu_time.moc"
