// The store's transactions under many threads: they share commits, yet each
// call returns only once its own changes are committed, a call that throws
// undoes only its own changes, and when the disk is full no call reports
// success for a change that is not in the file. The write-ahead log still
// reaches the file.

#include "ApiError.h"
#include "Store.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Poco::Data::Keywords;

namespace {

constexpr int threadCount = 24;

std::int64_t countSettings(Poco::Data::Session &session, const std::string &key)
{
    std::string wanted = key;
    Poco::Int64 count = 0;
    session << "SELECT COUNT(*) FROM settings WHERE key = ?", use(wanted), into(count), now;
    return count;
}

void insertSetting(Poco::Data::Session &session, const std::string &key, const std::string &value = "1")
{
    std::string name = key;
    std::string text = value;
    session << "INSERT INTO settings (key, value) VALUES (?, ?)", use(name), use(text), now;
}

std::string keyOf(int thread, int round)
{
    return "k" + std::to_string(thread) + "." + std::to_string(round);
}

// Runs body(thread) on threadCount threads that start together.
template<typename Body>
void onThreads(Body body)
{
    std::latch start(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            body(t);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace

class StoreCommitsTest : public QObject
{
    Q_OBJECT

private slots:
    // Every call that returned is committed: a reading connection sees it at
    // once, and its result is its own.
    void concurrentTransactionsAreCommittedWhenTheyReturn()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        moorcell::Store store(dir.path().toStdString());
        constexpr int rounds = 40;
        std::atomic<int> unseen = 0;
        std::atomic<int> wrongResults = 0;
        onThreads([&](int t) {
            for (int r = 0; r < rounds; ++r) {
                const std::string key = keyOf(t, r);
                const std::string returned = store.transaction([&](Poco::Data::Session &session) {
                    insertSetting(session, key);
                    return key;
                });
                wrongResults += returned != key ? 1 : 0;
                unseen += store.read([&](Poco::Data::Session &session) { return countSettings(session, key); }) == 1
                              ? 0
                              : 1;
            }
        });
        QCOMPARE(wrongResults.load(), 0);
        QCOMPARE(unseen.load(), 0);
        QCOMPARE(store.read([](Poco::Data::Session &session) {
                     Poco::Int64 count = 0;
                     session << "SELECT COUNT(*) FROM settings WHERE key LIKE 'k%'", into(count), now;
                     return std::int64_t(count);
                 }),
                 std::int64_t(threadCount * rounds));
    }

    // Half the calls throw after their insert: exactly the others' rows stay.
    void aFailingTransactionUndoesOnlyItsOwnChanges()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        moorcell::Store store(dir.path().toStdString());
        constexpr int rounds = 30;
        std::atomic<int> wrongOutcomes = 0;
        onThreads([&](int t) {
            for (int r = 0; r < rounds; ++r) {
                const std::string key = keyOf(t, r);
                const bool fails = (t + r) % 2 == 0;
                bool threw = false;
                try {
                    store.transaction([&](Poco::Data::Session &session) {
                        insertSetting(session, key);
                        insertSetting(session, key + ".second");
                        if (fails)
                            throw moorcell::ApiError(-1, "refused");
                    });
                } catch (const moorcell::ApiError &) {
                    threw = true;
                }
                const std::int64_t kept = store.read([&](Poco::Data::Session &session) {
                    return countSettings(session, key) + countSettings(session, key + ".second");
                });
                if (threw != fails || kept != (fails ? 0 : 2))
                    ++wrongOutcomes;
            }
        });
        QCOMPARE(wrongOutcomes.load(), 0);
    }

    // A transaction inside withSession or inside another transaction is a
    // savepoint: caught there, its failure leaves the outer changes alone.
    void nestedTransactionsAreSavepoints()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        moorcell::Store store(dir.path().toStdString());
        store.transaction([&](Poco::Data::Session &session) {
            insertSetting(session, "outer");
            try {
                store.transaction([&](Poco::Data::Session &inner) {
                    insertSetting(inner, "inner");
                    throw std::runtime_error("inner failed");
                });
            } catch (const std::runtime_error &) {
            }
            store.transaction([&](Poco::Data::Session &inner) { insertSetting(inner, "kept"); });
        });
        store.withSession([&](Poco::Data::Session &) {
            store.transaction([&](Poco::Data::Session &inner) { insertSetting(inner, "in session"); });
        });
        const auto count = [&](const char *key) {
            return store.read([&](Poco::Data::Session &session) { return countSettings(session, key); });
        };
        QCOMPARE(count("outer"), std::int64_t(1));
        QCOMPARE(count("inner"), std::int64_t(0));
        QCOMPARE(count("kept"), std::int64_t(1));
        QCOMPARE(count("in session"), std::int64_t(1));
    }

    // No commit copies the log into the file any more: the store's own
    // thread does, once it has grown enough, so the file takes the rows.
    void theLogIsCopiedIntoTheFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        moorcell::Store store(dir.path().toStdString());
        const QString file = dir.filePath(QString::fromLatin1(moorcell::Store::fileName));
        const qint64 before = QFileInfo(file).size();
        // A page a row, four rows a commit: the log passes checkpointFrames.
        const std::string bulky(3000, 'y');
        const int rounds = moorcell::Store::checkpointFrames / 4 + 50;
        for (int r = 0; r < rounds; ++r) {
            store.transaction([&](Poco::Data::Session &session) {
                for (int row = 0; row < 4; ++row)
                    insertSetting(session, keyOf(row, r), bulky);
            });
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > before + moorcell::Store::checkpointFrames * 2000, 10000);
    }

    // The file may grow by a few pages only: calls fail with "磁盘空间不足"
    // once it is full, and whatever was reported as committed is there.
    void aFullDiskFailsTheCallsWhoseChangesAreLost()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        moorcell::Store store(dir.path().toStdString());
        store.limitGrowth(8);
        constexpr int rounds = 12;
        const std::string bulky(1500, 'x');
        std::atomic<int> committed = 0;
        std::atomic<int> refused = 0;
        std::atomic<int> otherFailures = 0;
        std::vector<std::vector<std::string>> reported(threadCount);
        onThreads([&](int t) {
            for (int r = 0; r < rounds; ++r) {
                const std::string key = keyOf(t, r);
                try {
                    store.transaction([&](Poco::Data::Session &session) { insertSetting(session, key, bulky); });
                    reported[std::size_t(t)].push_back(key);
                    ++committed;
                } catch (const moorcell::ApiError &e) {
                    const bool full = e.code() == moorcell::Store::diskFullCode
                                      && std::string(e.what()) == moorcell::Store::diskFullMessage;
                    ++(full ? refused : otherFailures);
                } catch (...) {
                    ++otherFailures;
                }
            }
        });
        QCOMPARE(otherFailures.load(), 0);
        QVERIFY(committed > 0);
        QVERIFY(refused > 0);
        int missing = 0;
        for (const auto &keys : reported) {
            for (const std::string &key : keys)
                missing += store.read([&](Poco::Data::Session &session) { return countSettings(session, key); }) == 1
                               ? 0
                               : 1;
        }
        QCOMPARE(missing, 0);
        QCOMPARE(store.read([](Poco::Data::Session &session) {
                     Poco::Int64 count = 0;
                     session << "SELECT COUNT(*) FROM settings WHERE key LIKE 'k%'", into(count), now;
                     return int(count);
                 }),
                 committed.load());
    }
};

QTEST_GUILESS_MAIN(StoreCommitsTest)
#include "tst_store_commits.moc"
