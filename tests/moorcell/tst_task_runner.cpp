// moorcell's background runner sleeps while nothing is due: a ticker with no
// work left rests until a commit of the store wakes it, a wake that comes while
// it runs keeps it from resting, and the idle program hardly wakes at all.

#include "Store.h"
#include "TaskRunner.h"
#include "support/MoorcellRunner.h"
#include "support/ProcessWakeUps.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>

using moorcell::TaskRunner;
using namespace Poco::Data::Keywords;
using namespace std::chrono_literals;

namespace {

// A ticker that counts its runs and reports no work left (unless told).
struct CountingTicker
{
    std::atomic<int> runs = 0;
    std::atomic<bool> busy = false;

    TaskRunner::Poll poll()
    {
        return [this] {
            ++runs;
            return busy.load();
        };
    }
};

// A runner with a ticker that always runs, at the interval of the tickers
// under test: the clock they are compared against.
struct ClockedRunner
{
    TaskRunner runner;
    std::atomic<int> ticks = 0;

    ClockedRunner()
    {
        runner.start();
        runner.every(2ms, [this] { ++ticks; });
    }
    ~ClockedRunner() { runner.stop(); }

    // Waits for 30 more ticks of the clock.
    bool passTicks()
    {
        const int until = ticks + 30;
        return QTest::qWaitFor([this, until] { return ticks >= until; }, 10000);
    }
};

} // namespace

class TaskRunnerTest : public QObject
{
    Q_OBJECT

private slots:
    void restingTickerRunsOnlyWhenWoken();
    void wakeDuringRunKeepsTickerAwake();
    void storeCommitWakesTicker();
    void idleProgramHardlyWakes();
};

void TaskRunnerTest::restingTickerRunsOnlyWhenWoken()
{
    ClockedRunner clocked;
    CountingTicker ticker;
    clocked.runner.whileBusy(2ms, ticker.poll());
    QVERIFY(clocked.passTicks());
    QCOMPARE(ticker.runs.load(), 1);

    // Busy again once woken: it ticks on until it reports no work.
    ticker.busy = true;
    clocked.runner.wakeIdle();
    QTRY_VERIFY(ticker.runs >= 4);
    ticker.busy = false;
    QVERIFY(clocked.passTicks());
    const int runs = ticker.runs;
    QVERIFY(clocked.passTicks());
    QCOMPARE(ticker.runs.load(), runs);
}

void TaskRunnerTest::wakeDuringRunKeepsTickerAwake()
{
    // A task added while the ticker looks for work must not be missed: the
    // ticker that found none runs once more.
    ClockedRunner clocked;
    std::atomic<int> runs = 0;
    clocked.runner.whileBusy(2ms, [&clocked, &runs] {
        if (++runs == 1)
            clocked.runner.wakeIdle();
        return false;
    });
    QVERIFY(clocked.passTicks());
    QCOMPARE(runs.load(), 2);
}

void TaskRunnerTest::storeCommitWakesTicker()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ClockedRunner clocked;
    moorcell::Store store(dir.path().toStdString());
    store.setCommitListener([&clocked] { clocked.runner.wakeIdle(); });
    CountingTicker ticker;
    clocked.runner.whileBusy(2ms, ticker.poll());
    QVERIFY(clocked.passTicks());
    QCOMPARE(ticker.runs.load(), 1);

    // A statement that changes nothing commits nothing: no wake.
    store.withSession([](Poco::Data::Session &session) {
        session << "UPDATE settings SET value = 'x' WHERE key = 'no such key'", now;
    });
    QVERIFY(clocked.passTicks());
    QCOMPARE(ticker.runs.load(), 1);

    store.transaction([](Poco::Data::Session &session) {
        session << "INSERT INTO settings (key, value) VALUES ('woken', '1')", now;
    });
    QTRY_COMPARE(ticker.runs.load(), 2);
}

void TaskRunnerTest::idleProgramHardlyWakes()
{
    MoorcellRunner service;
    QVERIFY2(service.start(), qPrintable(service.errorText()));
    // Every ticker runs once after its interval (at most a second) and then
    // rests: the measure starts once a second passed almost quietly.
    const auto window = 4s;
    const qint64 wakeUps = ProcessWakeUps::onceQuiet(service.pid(), window, 10);
    QVERIFY2(wakeUps >= 0, "moorcell never became idle");
    QVERIFY2(wakeUps < 2 * window.count(), qPrintable(QStringLiteral("%1 wake-ups in %2 s").arg(wakeUps).arg(window.count())));
    service.stop();
}

QTEST_GUILESS_MAIN(TaskRunnerTest)
#include "tst_task_runner.moc"
