// The article import against the real moorcell, as an operator uses it: a
// folder of text files dropped and imported under a category picked from the
// service, then the template saved through "下载EXCEL范本" dropped back on the
// spreadsheet zone, its columns marked by themselves, and imported; the
// articles are then read back from the service.

#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"
#include "support/UiHelpers.h"

#include "content/categories/CategoryPicker.h"
#include "content/import/ArticleImport.h"
#include "content/import/ArticleImportDialog.h"
#include "controls/FormControls.h"
#include "controls/TreeView.h"
#include "service/Preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using Kind = OverlayState::Kind;
using Step = ArticleImportDialog::Step;

namespace {

// Each test opens the import dialog over a blank page, hands it files through a drop zone and
// waits for the outcome that the dialog delivers when it is finished. What was imported is then
// looked up by title in the service's article list and read in full by id. Both tests use the same
// running service, so articles of one are still there for the other, and the lookups name the
// titles they expect instead of counting everything.
constexpr int ServiceWaitMs = 15000;

const QString Username = QStringLiteral("ops");
const QString Password = QStringLiteral("Passw0rd!x");

// True only if the whole content was accepted; a failed write returns -1 and so never matches the
// size. The folder must exist already, as QFile does not create it, and the file is closed when
// the object goes out of scope.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestE2eArticleImport final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    // The folder the service saves downloads to. It is deleted with its contents along with the
    // test object, by which time cleanupTestCase has stopped the service.
    QTemporaryDir m_downloads;
    QString m_token;

    // The service's articles whose title is one of titles, by title.
    QMap<QString, Map> articlesTitled(const QStringList &titles)
    {
        // Asks for a single page of 100 records, so titles are found among those only; the few
        // articles made here fit easily.
        const Map reply = MoorcellCalls::call(m_service.apiUrl(), QStringLiteral("article.search"),
                                              {{"page", "1"}, {"limit", "100"}}, m_token);
        // The map sorts by title and keeps one record per title, the last one in the reply if
        // several share it.
        QMap<QString, Map> found;
        for (const Map &record : mapsOf(reply.list(QStringLiteral("article_list")))) {
            if (titles.contains(record.text(QStringLiteral("title"))))
                found.insert(record.text(QStringLiteral("title")), record);
        }
        return found;
    }

    Map article(qint64 id)
    {
        const Map reply = MoorcellCalls::call(m_service.apiUrl(), QStringLiteral("article.get"),
                                              {{"article_id", QString::number(id)}}, m_token);
        return toMap(reply.value(QStringLiteral("article")));
    }

    // Starts the dialog without awaiting it, because its task ends only when the dialog is
    // finished; the result arrives in out. If no dialog shows up in time the pointer returned is
    // null, which is why the wait's own result is dropped and callers check the pointer.
    static QPointer<ArticleImportDialog> openDialog(const Ui::TestApp &app, std::shared_ptr<Ui::Outcome<bool>> out)
    {
        Ui::track(showArticleImportDialog(app.window()), out);
        QPointer<ArticleImportDialog> d;
        (void)QTest::qWaitFor([&] { return (d = qobject_cast<ArticleImportDialog *>(app.topDialog())) != nullptr; });
        // Gives the event loop one more turn, so that events already queued by the opening are
        // handled before the test acts on the dialog.
        QTest::qWait(0);
        return d;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_downloads.isValid());
        // Set before start(), so that the service has the folder from the beginning.
        m_service.setSetting(QStringLiteral("download_dir"), m_downloads.path());
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        m_token = signInToMoorcell(m_service, Username, Password);
        QVERIFY(!m_token.isEmpty());
    }

    void cleanupTestCase() { m_service.stop(); }

    void importsTextFilesWithACategory()
    {
        const Map saved = MoorcellCalls::call(m_service.apiUrl(), QStringLiteral("article.cate.save"),
                                              {{"id", "0"}, {"name", "随笔"}, {"parent_id", "0"}}, m_token);
        QCOMPARE(MoorcellCalls::codeOf(saved), 0);
        const Map cate = toMap(saved.value(QStringLiteral("cate")));
        // This key identifies the category throughout: it finds the row in the picker, is what the
        // dialog reports as chosen, and is what the stored article lists.
        const QString key = cate.text(QStringLiteral("uni_key"));
        QVERIFY(!key.isEmpty());

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath("季节"));
        // The blank line separates two paragraphs and must not become an empty one: the content
        // expected below is "<p>春风吹过</p><p>花开满园</p>".
        QVERIFY(writeFile(dir.filePath("季节/春天.txt"), "春风吹过\n\n花开满园\n"));
        QVERIFY(writeFile(dir.filePath("季节/夏天.txt"), "夏日炎炎\n"));

        Ui::TestApp app(Ui::blankPage);
        appPreferences().setText("access_token", m_token);
        app.open(QStringLiteral("/blank"));
        auto out = std::make_shared<Ui::Outcome<bool>>();
        QPointer<ArticleImportDialog> d = openDialog(app, out);
        QVERIFY(d);
        // Drops the folder itself, not the files, so the dialog has to find the two text files
        // inside it.
        d->textZone()->dropFiles({dir.filePath("季节")});
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(d->step(), Step::TextConfirm);

        QVERIFY(Ui::click(d->selectCategoryLink()));
        CategoryPickerDialog *picker = nullptr;
        // The picker fills its tree from the service, so being open is not enough. The wait also
        // needs the overlay gone and a row for the new category, otherwise the click below would
        // have no target.
        QVERIFY(QTest::qWaitFor(
            [&] {
                picker = qobject_cast<CategoryPickerDialog *>(app.topDialog());
                return picker && !isOverlayShown() && picker->treeView()->rowOf(key);
            },
            ServiceWaitMs));
        QVERIFY(Ui::click(picker->treeView()->rowOf(key)));
        QTRY_COMPARE(d->cateKeys(), QStringList{key});
        Ui::saveShot(app.window(), QStringLiteral("e2e-article-import-text"));

        QVERIFY(Ui::click(d->textImportButton()));
        QTRY_VERIFY_WITH_TIMEOUT(out->done, ServiceWaitMs);
        QVERIFY(out->value);

        // No file here is called "说明", so that title must stay absent; the comparison below
        // demands exactly the other two.
        const QMap<QString, Map> found = articlesTitled({"春天", "夏天", "说明"});
        // The keys come in code point order, not in the order the files were written: 夏 (U+590F)
        // sorts before 春 (U+6625).
        QCOMPARE(found.keys(), (QStringList{"夏天", "春天"}));
        const Map spring = article(found.value("春天").integer("id"));
        QCOMPARE(spring.text("title"), QStringLiteral("春天"));
        QVERIFY(spring.text("content").contains(QStringLiteral("<p>春风吹过</p><p>花开满园</p>")));
        QCOMPARE(spring.list("cate_keys"), QVariantList{key});
    }

    void importsTheTemplate()
    {
        Ui::TestApp app(Ui::blankPage);
        appPreferences().setText("access_token", m_token);
        app.open(QStringLiteral("/blank"));
        auto out = std::make_shared<Ui::Outcome<bool>>();
        QPointer<ArticleImportDialog> d = openDialog(app, out);
        QVERIFY(d);
        QVERIFY(Ui::click(d->kindCard(1)));
        QCOMPARE(d->step(), Step::SpreadsheetDrop);

        QVERIFY(Ui::click(d->templateLink()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, {}, ServiceWaitMs));
        const QString prefix = QStringLiteral("已保存至 ");
        QVERIFY(Ui::overlay().text.startsWith(prefix));
        // The saved path is known only from the message, so it is cut out after the prefix, and
        // this has to happen while the overlay is still showing.
        const QString path = Ui::overlay().text.mid(prefix.size());
        // The left side is the folder that holds the file and the right side the download folder
        // itself, both made absolute so that they compare as equal text.
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(m_downloads.path()).absoluteFilePath());
        QVERIFY(QFileInfo(path).isFile());
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));

        d->spreadsheetZone()->dropFiles({path});
        // Reading the spreadsheet takes time, so the marks are checked only once the step has
        // changed and the overlay is gone.
        QTRY_VERIFY_WITH_TIMEOUT(d->step() == Step::ColumnMarks && !isOverlayShown(), ServiceWaitMs);
        // Nothing was clicked to set these: each of the nine template columns, 0 to 8, has been
        // matched to the field with the same index.
        QCOMPARE(d->marks(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        QCOMPARE(d->markFields().size(), 9);
        Ui::saveShot(app.window(), QStringLiteral("e2e-article-import-marks"));

        QVERIFY(Ui::click(d->spreadsheetImportButton()));
        QTRY_VERIFY_WITH_TIMEOUT(out->done, ServiceWaitMs);
        QVERIFY(out->value);
        QVERIFY(Ui::waitForOverlayGone());

        const QMap<QString, Map> found = articlesTitled({"示例文章标题"});
        // The template's sample row is imported like any other, under its sample title.
        QCOMPARE(found.size(), 1);
        const Map imported = article(found.first().integer("id"));
        QCOMPARE(imported.text("description"), QStringLiteral("文章摘要，可留空"));
        QCOMPARE(imported.text("content"), QStringLiteral("<p>文章正文，可以是HTML</p>"));
        // The keywords must arrive as two separate entries, not as one joined text.
        QCOMPARE(imported.list("keywords"), (QVariantList{"关键词1", "关键词2"}));
    }
};

QTEST_MAIN(TestE2eArticleImport)
#include "tst_e2e_article_import.moc"
