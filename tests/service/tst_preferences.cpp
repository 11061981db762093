// The persistent preference store: values kept across store objects (runs),
// and the file left alone by writes that change nothing.

#include "service/Preferences.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// The file's inode: a rewrite of the settings file replaces it with a new one.
ino_t inodeOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

class TestPreferences final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keptAcrossStores()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("prefs.ini");
        createSettingsPreferenceStore(path)->setText("access_token", "tok-1");
        QCOMPARE(createSettingsPreferenceStore(path)->text("access_token"), std::optional<QString>("tok-1"));
        QCOMPARE(createSettingsPreferenceStore(path)->text("missing"), std::nullopt);
        createSettingsPreferenceStore(path)->setText("access_token", "");
        QCOMPARE(createSettingsPreferenceStore(path)->text("access_token"), std::optional<QString>(""));
        createSettingsPreferenceStore(path)->remove("access_token");
        QCOMPARE(createSettingsPreferenceStore(path)->text("access_token"), std::nullopt);
    }

    // Each row: a value stored first, then the change made; whether the file is written again.
    void writesOnlyChanges_data()
    {
        QTest::addColumn<QString>("change"); // "set:VALUE" or "remove:KEY"
        QTest::addColumn<bool>("written");
        QTest::newRow("the same value again") << "set:tok-1" << false;
        QTest::newRow("another value") << "set:tok-2" << true;
        QTest::newRow("an empty value") << "set:" << true;
        QTest::newRow("removing a missing key") << "remove:missing" << false;
        QTest::newRow("removing the key") << "remove:access_token" << true;
    }

    void writesOnlyChanges()
    {
        QFETCH(QString, change);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString path = dir.filePath("prefs.ini");
        const auto store = createSettingsPreferenceStore(path);
        store->setText("access_token", "tok-1");
        const ino_t before = inodeOf(path);
        QVERIFY(before != 0);

        const QString argument = change.section(':', 1);
        std::optional<QString> expected("tok-1");
        if (change.startsWith("set:")) {
            store->setText("access_token", argument);
            expected = argument;
        } else {
            store->remove(argument);
            if (argument == "access_token")
                expected = std::nullopt;
        }

        QCOMPARE(inodeOf(path) != before, written);
        QCOMPARE(createSettingsPreferenceStore(path)->text("access_token"), expected);
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
