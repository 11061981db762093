// The store's reading connections: a read runs beside a write transaction
// held by another thread, sees only what was committed, and a thread inside
// a transaction reads its own changes.

#include "Store.h"

#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <latch>
#include <thread>

using namespace Poco::Data::Keywords;

namespace {

// The key is counted rather than fetched, so an absent row gives 0 instead of an empty result that
// a caller would have to tell apart.
std::int64_t countSettings(Poco::Data::Session &session, const std::string &key)
{
    // Poco's use() binds a reference to a variable, so the value needs a named local that lives
    // until now has run the statement.
    std::string wanted = key;
    Poco::Int64 count = 0;
    session << "SELECT COUNT(*) FROM settings WHERE key = ?", use(wanted), into(count), now;
    return count;
}

void insertSetting(Poco::Data::Session &session, const std::string &key)
{
    std::string name = key;
    std::string value = "1";
    session << "INSERT INTO settings (key, value) VALUES (?, ?)", use(name), use(value), now;
}

} // namespace

class StoreReadsTest : public QObject
{
    Q_OBJECT

private slots:
    void readRunsBesideAHeldTransaction()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        moorcell::Store store(dir.path().toStdString());

        // The latch tells the test that the row is inserted, and the promise keeps the transaction
        // open until the test has tried its read.
        std::latch inserted(1);
        std::promise<void> release;
        std::future<void> released = release.get_future();
        std::thread writer([&] {
            store.transaction([&](Poco::Data::Session &session) {
                insertSetting(session, "held");
                inserted.count_down();
                released.wait();
            });
        });
        inserted.wait();

        // The writer holds the store's lock: a read must neither wait for it
        // nor see its uncommitted row.
        auto reading = std::async(std::launch::async, [&] {
            return store.read([](Poco::Data::Session &session) { return countSettings(session, "held"); });
        });
        // The result is only stored here. A failing QVERIFY would return while the writer is still
        // joinable, and destroying a joinable std::thread ends the program.
        const bool finished = reading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        // The release has to come before join(), because the writer waits for it inside its
        // transaction.
        release.set_value();
        writer.join();
        QVERIFY2(finished, "the read waited for the writer");
        QCOMPARE(reading.get(), std::int64_t(0));

        // Once committed, a later read sees it.
        QCOMPARE(store.read([](Poco::Data::Session &session) { return countSettings(session, "held"); }),
                 std::int64_t(1));
    }

    void readInsideATransactionSeesItsOwnChanges()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        moorcell::Store store(dir.path().toStdString());

        // The inner call goes through store.read() and not through the session at hand. A count of
        // 1 shows that a read on the transaction's own thread sees the row before it is committed.
        const std::int64_t seen = store.transaction([&](Poco::Data::Session &session) {
            insertSetting(session, "mine");
            return store.read([](Poco::Data::Session &inner) { return countSettings(inner, "mine"); });
        });
        QCOMPARE(seen, std::int64_t(1));
    }

    void readersOnlyRead()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        moorcell::Store store(dir.path().toStdString());
        bool refused = false;
        try {
            store.read([](Poco::Data::Session &session) {
                insertSetting(session, "sneaked");
                return 0;
            });
        } catch (const std::exception &) {
            refused = true;
        }
        QVERIFY(refused);
        // The exception alone would not prove that nothing was written, so the row is looked for
        // as well.
        QCOMPARE(store.read([](Poco::Data::Session &session) { return countSettings(session, "sneaked"); }),
                 std::int64_t(0));
    }
};

QTEST_GUILESS_MAIN(StoreReadsTest)
#include "tst_store_reads.moc"
