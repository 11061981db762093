// The article import dialog against the scripted service: the drop checks of
// both kinds, the text import with its categories, a repeated press, the
// spreadsheet upload, its column marks and their import, and the template.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "content/categories/CategoryPicker.h"
#include "content/import/ArticleImport.h"
#include "content/import/ArticleImportDialog.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "controls/TreeView.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Session.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;
using Step = ArticleImportDialog::Step;

namespace {

// Turns a map into the JSON text that the scripted service is told to answer with. It is a free
// function; the service's own reply() takes that text together with a method name.
QString reply(const Map &map)
{
    return Json::stringify(map);
}

// An answer with only a code and a message. The code need not be an error:
// importsTextWithCategories passes 0 with a non-empty message, which the dialog must treat
// differently from 0 with an empty one.
QString failure(int code, const QString &message)
{
    return reply(Map{{"code", code}, {"msg", message}});
}

// Copies the strings one by one into a variant list, so that each becomes its own element in the
// reply. An empty list stays empty, which importNeedsATitle uses for its missing samples.
QVariantList texts(const QStringList &list)
{
    QVariantList out;
    for (const QString &text : list)
        out.append(text);
    return out;
}

// The answer to file.excel.head: column titles and sample values, nested under "excel". The two
// lists may differ in length, and several tests pass fewer examples than titles to check the text
// shown for a column without a sample.
QString headReply(const QStringList &head, const QStringList &example)
{
    Map excel{{"head", texts(head)}, {"example", texts(example)}};
    return reply(Map{{"code", 0}, {"msg", ""}, {"excel", QVariant::fromValue(excel)}});
}

// One entry of the category list. The path holds the names of the ancestors, outermost first, and
// is empty by default. Sport has the path {"新闻"}, so its chip is expected to read "新闻 > 体育".
Map category(qint64 id, const QString &name, const QString &key, const QStringList &path = {})
{
    return Map{{"id", id}, {"name", name}, {"uni_key", key}, {"path", texts(path)}};
}

const Map Top = category(0, "顶级分类", "");
const Map News = category(3, "新闻", "aaaaaa");
const Map Sport = category(4, "体育", "cccccc", {"新闻"});

// True only if the file opened and every byte was accepted. An existing file is overwritten, a
// missing parent folder is not created, and the file is closed when the function returns.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A piece of text under root, as a plain or a breakable (small) text.
bool showsText(QWidget *root, const QString &text)
{
    return Ui::findByText(text, root) || Ui::findByText(withBreakOpportunities(text), root);
}

} // namespace

// Drives the real dialog in a test window while a scripted service stands in for the server. Each
// test opens the dialog through open() or openWithHead(), scripts the answers before the action
// that requests them, and then checks the dialog's state, the overlay and the recorded requests.
// Holding a method keeps its answer back, so a test can look at the waiting state before it
// releases it. The dialog's final result arrives in m_outcome, and service and app are made anew
// for each test row.
class TestArticleImportDialog final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    // Tells how the dialog ended: done is set once it has finished, and value is true after an
    // import and false after a cancel. open() puts a new object here, so a result belongs to the
    // dialog opened last.
    std::shared_ptr<Ui::Outcome<bool>> m_outcome;
    // Shared by all tests, filled once in initTestCase and removed with this object. The tests
    // only read from it, so no row depends on what an earlier one left behind.
    QTemporaryDir m_dir;

    // Null when no dialog is open and also when another type is on top, such as the category
    // picker. Tests therefore keep the pointer from open() instead of asking again.
    ArticleImportDialog *dialog() const { return qobject_cast<ArticleImportDialog *>(m_app->topDialog()); }

    // Starts the dialog without waiting for its result and polls until it is the top one. On a
    // timeout the returned pointer is null, so callers check it first. As a QPointer it also turns
    // null if the dialog is deleted later in the test.
    QPointer<ArticleImportDialog> open()
    {
        m_outcome = std::make_shared<Ui::Outcome<bool>>();
        Ui::track(showArticleImportDialog(m_app->window()), m_outcome);
        QPointer<ArticleImportDialog> d;
        (void)QTest::qWaitFor([&] { return (d = dialog()) != nullptr; });
        // One more turn of the event loop, so that work queued while the dialog appeared runs
        // before the test touches it.
        QTest::qWait(0);
        return d;
    }

    // A spreadsheet dropped and read: the dialog shows the column marks.
    QPointer<ArticleImportDialog> openWithHead(const QStringList &head, const QStringList &example)
    {
        // Failures come back as a null pointer because QVERIFY leaves a function with a plain
        // return, which does not compile in one that returns a value.
        QPointer<ArticleImportDialog> d = open();
        if (!d)
            return nullptr;
        // Both answers must be in place before the drop, which starts the upload and then the
        // request for the titles. The file id "h-1" is what later requests are expected to carry.
        m_service->reply("file.upload", reply(Map{{"code", 0}, {"msg", ""}, {"file", "h-1"}}));
        m_service->reply("file.excel.head", headReply(head, example));
        d->setKind(QStringLiteral("excel"));
        d->spreadsheetZone()->dropFiles({m_dir.filePath("b.xlsx")});
        // The step alone is not enough: the loading overlay must be gone too before a test clicks
        // anything. The check of d guards against the dialog being deleted during the wait.
        if (!QTest::qWaitFor([&] { return d && d->step() == Step::ColumnMarks && !isOverlayShown(); }))
            return nullptr;
        return d;
    }

    // Picks a category in the picker the link opens.
    bool pickCategory(ArticleImportDialog *d, const QString &key)
    {
        if (!Ui::click(d->selectCategoryLink()))
            return false;
        CategoryPickerDialog *picker = nullptr;
        // Waits for three things: the picker is the top dialog, no overlay is shown, and the row
        // for the key exists. The rows come from the service's answer, so the picker can be open
        // before they are there.
        if (!QTest::qWaitFor([&] {
                picker = qobject_cast<CategoryPickerDialog *>(m_app->topDialog());
                return picker && !isOverlayShown() && picker->treeView()->rowOf(key);
            }))
            return false;
        // True means only that the row was clicked. The category reaches the dialog later, which
        // is why callers follow up with QTRY_COMPARE or wait for an overlay.
        return Ui::click(picker->treeView()->rowOf(key));
    }

private Q_SLOTS:
    // Runs once, before the first test. The contents can be tiny placeholders even for the
    // spreadsheets, since the titles and samples come from scripted answers and not from parsing
    // these files.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(writeFile(m_dir.filePath("a.txt"), "标题\n正文"));
        QVERIFY(writeFile(m_dir.filePath("b.xlsx"), "PK-sheet"));
        QVERIFY(writeFile(m_dir.filePath("C.XLSX"), "PK-upper"));
        QVERIFY(writeFile(m_dir.filePath("d.csv"), "标题,内容\n"));
        QVERIFY(writeFile(m_dir.filePath("e.doc"), "doc"));
        QVERIFY(QDir(m_dir.path()).mkpath("folder"));
        // A folder whose own name ends in .xlsx, to show that a matching name does not make a
        // folder acceptable.
        QVERIFY(QDir(m_dir.path()).mkpath("sheet.xlsx"));
        // Has to be made before the next line, as writeFile does not create folders.
        QVERIFY(QDir(m_dir.path()).mkpath("books.xlsx.d"));
        QVERIFY(writeFile(m_dir.filePath("books.xlsx.d/inner.doc"), "inner"));
    }

    // Runs before every test function and again before every data row, so request counts start at
    // zero each time.
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        // The address has to point at the new service before the app is built and can send
        // anything.
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        m_app = std::make_unique<Ui::TestApp>(Ui::blankPage);
        m_app->open(QStringLiteral("/blank"));
    }

    // Takes things down in the reverse order of init: the app goes first, while the service it
    // talks to still exists. Deferred deletions are flushed last, so nothing of this row lives on
    // into the next. It also runs when a check has failed.
    void cleanup()
    {
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // ------------------------------------------------------------ drops

    void dropChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal"); // of the spreadsheet zone; "" = uploaded
        const QString wrong = QStringLiteral("请拖入正确的Excel文件，确保文件后缀为.xlsx。");
        QTest::newRow("text file") << "a.txt" << wrong;
        QTest::newRow("folder") << "folder" << wrong;
        QTest::newRow("xlsx") << "b.xlsx" << "";
        // Together with the row above, shows that the letter case of the suffix does not matter.
        QTest::newRow("upper-case XLSX") << "C.XLSX" << "";
        QTest::newRow("csv") << "d.csv" << "";
        QTest::newRow("other file") << "e.doc" << wrong;
        QTest::newRow("folder named like a spreadsheet") << "sheet.xlsx" << wrong;
        // The suffix is the same as that of e.doc, which is refused. What differs is the ".xlsx"
        // in the folder's name, and the row pins that such a path is uploaded.
        QTest::newRow("file inside a .xlsx folder") << "books.xlsx.d/inner.doc" << "";
        // initTestCase never creates gone.xlsx, so its name passes but reading it fails. The
        // message gives the file name without its folder.
        QTest::newRow("unreadable file") << "gone.xlsx" << QStringLiteral("无法读取文件：gone.xlsx");
    }

    // Drops the same path first on the text zone and then on the spreadsheet zone of one dialog.
    // That also shows, at the end, that switching kinds does not reset the other kind's step.
    void dropChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        const QString path = m_dir.filePath(name);
        QPointer<ArticleImportDialog> d = open();
        QVERIFY(d);

        // The text zone takes anything.
        QCOMPARE(d->step(), Step::TextDrop);
        // The step is compared right after the drop without waiting, so the text zone must react
        // within the call. This holds for the path that does not exist as well.
        d->textZone()->dropFiles({path});
        QCOMPARE(d->step(), Step::TextConfirm);
        QCOMPARE(d->droppedPaths(), QStringList{path});
        QVERIFY(Ui::waitForOverlayGone());

        // The spreadsheet zone uploads only a readable spreadsheet.
        m_service->reply("file.upload", failure(-1, QStringLiteral("文件内容为空")));
        // Holding the upload leaves time to inspect the loading overlay and the request. The
        // scripted failure then ends the flow there, so accepted rows need no answer for the
        // titles.
        m_service->hold("file.upload");
        QVERIFY(Ui::click(d->kindCard(1)));
        QCOMPARE(d->step(), Step::SpreadsheetDrop);
        d->spreadsheetZone()->dropFiles({path});
        if (refusal.isEmpty()) {
            QVERIFY(m_service->waitForRequest("file.upload"));
            QCOMPARE(Ui::overlay().kind, Kind::Loading);
            QCOMPARE(Ui::overlay().text, QStringLiteral("载入Excel文件"));
            const RecordedRequest sent = m_service->last("file.upload");
            QCOMPARE(sent.field("is_cache"), QStringLiteral("true"));
            const FormPart *file = sent.file("file");
            // Must stand before the next checks, which dereference the pointer.
            QVERIFY(file);
            // Only the last part of the path is sent: "books.xlsx.d/inner.doc" is uploaded as
            // "inner.doc".
            QCOMPARE(file->fileName, QFileInfo(path).fileName());
            QFile original(path);
            QVERIFY(original.open(QIODevice::ReadOnly));
            QCOMPARE(file->content, original.readAll());
            QCOMPARE(file->contentType, QByteArray("application/octet-stream"));
            m_service->release("file.upload");
            QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("文件内容为空")));
        } else {
            QVERIFY(Ui::waitForOverlay(Kind::Error, refusal));
            // Gives a request sent by mistake time to arrive; without the pause the count could be
            // zero merely because it was read too early.
            QTest::qWait(50);
            QCOMPARE(m_service->count("file.upload"), 0);
            QCOMPARE(d->step(), Step::SpreadsheetDrop);
        }
        // Each kind kept its step.
        Ui::tapOverlay();
        // The error overlay has to be gone before the card below it can be clicked.
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(d->kindCard(0)));
        QCOMPARE(d->step(), Step::TextConfirm);
    }

    void spreadsheetDropRefusesTwoFiles()
    {
        QPointer<ArticleImportDialog> d = open();
        QVERIFY(d);
        d->setKind(QStringLiteral("excel"));
        // Each of these files is accepted alone in dropChecks, so the number of files is the only
        // reason left for the refusal.
        d->spreadsheetZone()->dropFiles({m_dir.filePath("b.xlsx"), m_dir.filePath("d.csv")});
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("每次最多只能导入一个文件")));
        QCOMPARE(m_service->count("file.upload"), 0);
    }

    // ------------------------------------------------------------ text kind

    void importsTextWithCategories()
    {
        QPointer<ArticleImportDialog> d = open();
        QVERIFY(d);
        Ui::saveShot(m_app->window(), QStringLiteral("article-import-text-drop"));
        const QStringList paths{m_dir.filePath("folder"), m_dir.filePath("a.txt"), m_dir.filePath("e.doc")};
        // Two drops, of one path and then two, have to add up: the confirm line counts 3. The
        // folder counts as one entry and is sent as a path like the files.
        d->textZone()->dropFiles(paths.mid(0, 1));
        d->textZone()->dropFiles(paths.mid(1));
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(d->confirmLine()->text(), QStringLiteral("即将导入3篇文章，请给这些文章设置分类："));
        Ui::saveShot(m_app->window(), QStringLiteral("article-import-text-confirm-empty"));

        // Two categories, one of them twice.
        m_service->reply("article.cate.search",
                         reply(Map{{"code", 0}, {"msg", ""}, {"cate_list", QVariantList{QVariant::fromValue(Top), QVariant::fromValue(News),
                                                                                         QVariant::fromValue(Sport)}}}));
        // The list was scripted with reply() and not replyOnce(), so it serves all three openings
        // of the picker.
        QVERIFY(pickCategory(d, "aaaaaa"));
        QTRY_COMPARE(d->cateKeys(), QStringList{"aaaaaa"});
        QVERIFY(pickCategory(d, "cccccc"));
        QTRY_COMPARE(d->cateKeys(), (QStringList{"aaaaaa", "cccccc"}));
        QVERIFY(pickCategory(d, "aaaaaa"));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("当前分类已存在")));
        // The repeated pick must neither add a second "aaaaaa" nor change the order of the keys.
        QCOMPARE(d->cateKeys(), (QStringList{"aaaaaa", "cccccc"}));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(d->categoryChips().size(), 2);
        // The chip names the category with its ancestors, which tells apart equal names in
        // different branches.
        QCOMPARE(d->categoryChips()[1]->accessibleName(), QStringLiteral("新闻 > 体育"));
        Ui::saveShot(m_app->window(), QStringLiteral("article-import-text-confirm"));

        // A message with code 0 keeps the dialog open.
        m_service->replyOnce("article.import.txt", failure(0, QStringLiteral("已导入2篇文章，以下文件未导入：e.doc")));
        QVERIFY(Ui::click(d->textImportButton()));
        QVERIFY(m_service->waitForRequest("article.import.txt"));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("已导入2篇文章，以下文件未导入：e.doc")));
        const RecordedRequest sent = m_service->last("article.import.txt");
        // The paths go out in the order of the drops, across both of them.
        QCOMPARE(sent.fields("txt_list"), paths);
        QCOMPARE(sent.fields("cate_keys"), (QStringList{"aaaaaa", "cccccc"}));
        QVERIFY(d && d->isShown());
        // The partial import must not count as finished, or the user would lose the dialog along
        // with the list of files left out.
        QVERIFY(!m_outcome->done);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // A chip removed; the next import with an empty message closes with true.
        QVERIFY(Ui::click(d->chipDeletes()[0]));
        // Deleting the first chip takes out "aaaaaa" and leaves "cccccc", so chips and keys share
        // one order.
        QTRY_COMPARE(d->cateKeys(), QStringList{"cccccc"});
        // The one-time answer has been used up, so this request gets the service's default one,
        // which must lead to the dialog closing.
        QVERIFY(Ui::click(d->textImportButton()));
        QTRY_VERIFY(m_outcome->done);
        QVERIFY(m_outcome->value);
        QCOMPARE(m_service->last("article.import.txt").fields("cate_keys"), QStringList{"cccccc"});
    }

    void textImportFailureAndCancel()
    {
        QPointer<ArticleImportDialog> d = open();
        QVERIFY(d);
        d->textZone()->dropFiles({m_dir.filePath("a.txt")});
        QVERIFY(Ui::waitForOverlayGone());
        m_service->replyOnce("article.import.txt", failure(-1, QStringLiteral("没有找到txt文件")));
        QVERIFY(Ui::click(d->textImportButton()));
        // A failed text import is expected as Info, while the spreadsheet import shows its
        // failures as Error.
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("没有找到txt文件")));
        // No category was picked. Both forms of "none" are accepted: the field left out, or sent
        // once with an empty value.
        QVERIFY(!m_service->last("article.import.txt").hasField("cate_keys")
                || m_service->last("article.import.txt").fields("cate_keys") == QStringList{""});
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(d->cancelButton()));
        QTRY_VERIFY(m_outcome->done);
        // A cancel finishes the dialog with false, even after an import attempt.
        QVERIFY(!m_outcome->value);
    }

    void textImportIgnoresPressesWhileItRuns()
    {
        QPointer<ArticleImportDialog> d = open();
        QVERIFY(d);
        d->textZone()->dropFiles({m_dir.filePath("a.txt")});
        QVERIFY(Ui::waitForOverlayGone());
        // Keeps the first import running for as long as the test needs to press again.
        m_service->hold("article.import.txt");
        QVERIFY(Ui::click(d->textImportButton()));
        QVERIFY(m_service->waitForRequest("article.import.txt"));
        // No overlay while it waits, and a second press sends nothing.
        QVERIFY(!isOverlayShown());
        QVERIFY(Ui::click(d->textImportButton()));
        // Time for a second request to show up before the count is read.
        QTest::qWait(100);
        QCOMPARE(m_service->count("article.import.txt"), 1);
        m_service->release("article.import.txt");
        QTRY_VERIFY(m_outcome->done);
        QVERIFY(m_outcome->value);
        // Counted again after the end, to catch a press that was remembered and sent only once the
        // first import had finished.
        QCOMPARE(m_service->count("article.import.txt"), 1);
    }

    // ------------------------------------------------------------ spreadsheet kind

    void automaticMarks_data()
    {
        QTest::addColumn<QStringList>("head");
        // One number per column: the position of its mark in the list of marks, or -1 for none.
        // The template's nine titles give 0 to 8 in order.
        QTest::addColumn<QList<int>>("marks");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("title, content, unknown")
            << QStringList{"文章标题", "文章内容", "作者"} << QList<int>{0, 2, -1}
            << QStringList{"将当前字段标记为文章标题", "将当前字段标记为文章内容", ""};
        // The first empty title gets the mark 8 and the second gets -1, so automatic marking does
        // not hand out one mark twice.
        QTest::newRow("two empty titles") << QStringList{"", ""} << QList<int>{8, -1}
                                          << QStringList{"将当前字段标记为发布时间", ""};
        QTest::newRow("the template's titles")
            << QStringList{"标题", "摘要", "内容", "缩略图", "分类", "关键词", "来源网址", "发布到网站", "发布时间"}
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8} << QStringList{};
        // Both "请标记" here and "作者" in the first row end with -1, but the field shows the unmarked
        // label here and stays empty there. The marks alone would not reveal that difference.
        QTest::newRow("a title in the unmarked label") << QStringList{"请标记", "标题"} << QList<int>{-1, 0}
                                                       << QStringList{"请标记当前字段", "将当前字段标记为文章标题"};
    }

    void automaticMarks()
    {
        QFETCH(QStringList, head);
        QFETCH(QList<int>, marks);
        QFETCH(QStringList, shown);
        // A single sample for heads of two or more columns, so the first column has one and the
        // second has none.
        QPointer<ArticleImportDialog> d = openWithHead(head, {"示例标题"});
        QVERIFY(d);
        QCOMPARE(d->uploadedFile(), QStringLiteral("h-1"));
        QCOMPARE(m_service->last("file.excel.head").field("file"), QStringLiteral("h-1"));
        QCOMPARE(d->columnsLine()->text(),
                 QStringLiteral("共发现%1个字段，请标记以下数据：").arg(head.size()));
        QCOMPARE(d->marks(), marks);
        // Runs over the expected texts and not over the columns, so the template row with its
        // empty list checks no texts.
        for (int i = 0; i < shown.size(); ++i)
            QCOMPARE(d->markFields()[i]->shownText(), shown[i]);
        // The sample of the first column, "暂无" beyond the example list.
        QVERIFY(showsText(d->columnCards()[0], QStringLiteral("示例：示例标题")));
        if (head.size() > 1)
            QVERIFY(showsText(d->columnCards()[1], QStringLiteral("示例：暂无")));
        // Only this row goes on to import. The tag is compared as a byte array, because comparing
        // two plain C strings would compare addresses.
        if (QTest::currentDataTag() == QByteArrayLiteral("title, content, unknown")) {
            Ui::saveShot(m_app->window(), QStringLiteral("article-import-marks"));
            m_service->hold("article.import.excel");
            QVERIFY(Ui::click(d->spreadsheetImportButton()));
            QVERIFY(m_service->waitForRequest("article.import.excel"));
            QCOMPARE(Ui::overlay().kind, Kind::Loading);
            QCOMPARE(Ui::overlay().text, QStringLiteral("正在导入文章"));
            const RecordedRequest sent = m_service->last("article.import.excel");
            // Pins the order of the form fields, with one "mark" for each column.
            QCOMPARE(sent.names(), (QStringList{"method", "file", "mark", "mark", "mark"}));
            QCOMPARE(sent.field("file"), QStringLiteral("h-1"));
            // A mark belongs to a column by position only, so the unmarked third column must still
            // be sent as "-1" and not skipped.
            QCOMPARE(sent.fields("mark"), (QStringList{"0", "2", "-1"}));
            m_service->release("article.import.excel");
            QTRY_VERIFY(m_outcome->done);
            QVERIFY(m_outcome->value);
            QVERIFY(Ui::waitForOverlayGone());
        }
    }

    void aDuplicatePickIsRefused()
    {
        QPointer<ArticleImportDialog> d = openWithHead({"文章标题", "正文", "摘要文本"}, {"a", "b"});
        QVERIFY(d);
        // Only the first title is recognised, which leaves two columns to mark by hand.
        QCOMPARE(d->marks(), (QList<int>{0, -1, -1}));
        // The example list is shorter than the head.
        QVERIFY(showsText(d->columnCards()[2], QStringLiteral("示例：暂无")));

        d->markFields()[1]->choose(QStringLiteral("0"));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("字段标记重复")));
        // The field shows the refused choice while the stored mark stays -1. Shown text and marks
        // may therefore differ, and the import goes by the marks.
        QCOMPARE(d->marks(), (QList<int>{0, -1, -1}));
        QCOMPARE(d->markFields()[1]->shownText(), QStringLiteral("将当前字段标记为文章标题"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // Without content the import is refused before sending.
        QVERIFY(Ui::click(d->spreadsheetImportButton()));
        // The marks are still {0, -1, -1}: a title is there, so the missing content is what gets
        // reported.
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("请标记文章内容")));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // Column 0 moves to content: the refused pick of column 1 now stands.
        d->markFields()[0]->choose(QStringLiteral("2"));
        // Moving column 0 from 0 to 2 frees the title mark, and column 1, whose field already
        // shows it, takes it without another pick: {0, -1, -1} becomes {2, 0, -1}.
        QCOMPARE(d->marks(), (QList<int>{2, 0, -1}));
        QVERIFY(!isOverlayShown());
        d->markFields()[2]->choose(QStringLiteral("1"));
        QCOMPARE(d->marks(), (QList<int>{2, 0, 1}));

        m_service->replyOnce("article.import.excel", failure(-1, QStringLiteral("文件不存在或已过期，请重新上传")));
        QVERIFY(Ui::click(d->spreadsheetImportButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("文件不存在或已过期，请重新上传")));
        // The marks sent are those after all picks, in column order and not in the order of
        // picking.
        QCOMPARE(m_service->last("article.import.excel").fields("mark"), (QStringList{"2", "0", "1"}));
        QVERIFY(d && d->isShown());
        QVERIFY(!m_outcome->done);
    }

    void importNeedsATitle()
    {
        QPointer<ArticleImportDialog> d = openWithHead({"正文"}, {});
        QVERIFY(d);
        // Neither title nor content is marked here, so the message below also shows that the title
        // is checked first.
        QCOMPARE(d->marks(), QList<int>{-1});
        QVERIFY(showsText(d->columnCards()[0], QStringLiteral("示例：暂无")));
        QVERIFY(Ui::click(d->spreadsheetImportButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("请标记文章标题")));
        QCOMPARE(m_service->count("article.import.excel"), 0);
    }

    void failedUploadAndHeadKeepTheDropZone_data()
    {
        // Names the request that fails; the other steps of the chain are the same in both rows.
        QTest::addColumn<QString>("method");
        QTest::newRow("upload") << "file.upload";
        QTest::newRow("head") << "file.excel.head";
    }

    void failedUploadAndHeadKeepTheDropZone()
    {
        QFETCH(QString, method);
        QPointer<ArticleImportDialog> d = open();
        QVERIFY(d);
        m_service->reply("file.upload", reply(Map{{"code", 0}, {"msg", ""}, {"file", "h-2"}}));
        // The one-time answer has to win over the standing one: in the upload row both are set for
        // file.upload, and the failure must come first.
        m_service->replyOnce(method, failure(-1, QStringLiteral("表格中没有数据")));
        // Matters only in the head row, where it keeps the parsing overlay up long enough to be
        // read. In the upload row this request is never made.
        m_service->hold("file.excel.head");
        d->setKind(QStringLiteral("excel"));
        d->spreadsheetZone()->dropFiles({m_dir.filePath("d.csv")});
        if (method == QStringLiteral("file.excel.head")) {
            QVERIFY(m_service->waitForRequest("file.excel.head"));
            QCOMPARE(Ui::overlay().text, QStringLiteral("解析Excel文件"));
            m_service->release("file.excel.head");
        }
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("表格中没有数据")));
        QCOMPARE(d->step(), Step::SpreadsheetDrop);
        // A failed upload must end the chain before the titles are requested, hence 0 there and 1
        // in the other row.
        QCOMPARE(m_service->count("file.excel.head"), method == QStringLiteral("file.upload") ? 0 : 1);
    }

    void savesTheTemplate_data()
    {
        QTest::addColumn<QString>("answer");
        // The overlay kind travels as an int and is cast back to Kind in the last check.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // The path is only text from the answer; the test looks at the message built from it, not
        // at a file on disk.
        QTest::newRow("saved") << reply(Map{{"code", 0}, {"msg", ""}, {"excel_path", "/home/ops/下载/文章导入范本.xlsx"}})
                               << int(Kind::Success) << QStringLiteral("已保存至 /home/ops/下载/文章导入范本.xlsx");
        QTest::newRow("refused") << failure(-1, QStringLiteral("无法写入下载目录")) << int(Kind::Info)
                                 << QStringLiteral("无法写入下载目录");
    }

    void savesTheTemplate()
    {
        QFETCH(QString, answer);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QPointer<ArticleImportDialog> d = open();
        QVERIFY(d);
        QVERIFY(Ui::click(d->kindCard(1)));
        // The cards drawn anew show with the step at once.
        QVERIFY(d->kindCard(0)->isVisible() && d->kindCard(1)->isVisible());
        Ui::saveShot(m_app->window(), QStringLiteral("article-import-sheet-drop"));
        m_service->replyOnce("article.excel.demo", answer);
        m_service->hold("article.excel.demo");
        QVERIFY(Ui::click(d->templateLink()));
        QVERIFY(m_service->waitForRequest("article.excel.demo"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        // The request carries nothing but its method name, so the target path is not sent by the
        // dialog.
        QCOMPARE(m_service->last("article.excel.demo").names(), QStringList{"method"});
        m_service->release("article.excel.demo");
        QVERIFY(Ui::waitForOverlay(Kind(kind), text));
    }
};

// The class has Q_OBJECT inside a .cpp file, so its generated moc code must be included here,
// after the class definition.
QTEST_MAIN(TestArticleImportDialog)
#include "tst_article_import_dialog.moc"
