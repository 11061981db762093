// The article category and export dialogs: the category form with its chips
// (through the real category picker over the scripted service), the export
// form with its boxes, and the remembered export choices.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "content/articles/dialogs/ArticleDialogs.h"
#include "content/categories/CategoryPicker.h"
#include "controls/FormControls.h"
#include "controls/SegmentSwitch.h"
#include "controls/TreeView.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/Session.h"

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

using Result = std::optional<Map>;

// Builds a category record in the shape the scripted list reply carries. The path holds the names
// of the ancestors without the category's own name, so category(4, "国内", "aaaaaabbbbbb", {"新闻"})
// is labelled "新闻 > 国内" on its chip. A top category leaves the path empty.
Map category(qint64 id, const QString &name, const QString &key, const QStringList &path = {})
{
    QVariantList names;
    for (const QString &n : path)
        names.append(n);
    return Map{{"id", id}, {"name", name}, {"uni_key", key}, {"path", names}};
}

// These two form a parent and its child: the key of Home begins with the key of News, and its path
// names News. pickThrough() counts on the key "aaaaaa" being in the list.
const Map News = category(3, "新闻", "aaaaaa");
const Map Home = category(4, "国内", "aaaaaabbbbbb", {"新闻"});

// The answer to "article.cate.search": a flat list whose nesting shows just in the keys and paths.
// Its first entry is the root with id 0 and an empty key. Each record is wrapped with fromValue()
// so that it goes into the list as a single value.
QString categoryReply()
{
    QVariantList list;
    for (const Map &c : {category(0, "顶级分类", ""), News, Home})
        list.append(QVariant::fromValue(c));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"cate_list", list}});
}

// Turns plain strings into the list type that form().list() is compared with, so expected and
// actual values have the same element type.
QVariantList texts(const QStringList &values)
{
    QVariantList list;
    for (const QString &value : values)
        list.append(value);
    return list;
}

QVariantList records(const QList<Map> &maps)
{
    QVariantList list;
    for (const Map &map : maps)
        list.append(QVariant::fromValue(map));
    return list;
}

// The keys stand in the order the dialog is expected to give them. That order counts twice:
// sameOrder() compares it, and stored() is compared with the stringified map, where swapped keys
// would give another text.
Map exportForm(const QString &ext, const QStringList &fields, bool clearHtml, bool prefix)
{
    return Map{{"ext", ext}, {"field", texts(fields)}, {"clear_html", clearHtml}, {"prefix", prefix}};
}

// Serves both as the default export order and as the order in which boxTicks() reads the boxes, so
// index 0 of its answer is "title" and index 3 is "content".
const QStringList AllFields{"title", "keywords", "description", "content"};

QString stored()
{
    return appPreferences().text(ArticleExportDialog::PreferenceKey).value_or(QStringLiteral("<none>"));
}

} // namespace

// Each test function, and each data row, runs between its own init() and cleanup(). A test opens a
// dialog through openCategories() or openExport(), works its widgets as a user would, then waits
// for the tracked outcome and looks at its value and at the stored preference.
class TestArticleDialogs final : public QObject
{
    Q_OBJECT

private:
    // Declared before the app, so that even without cleanup() the members are destroyed in reverse
    // order: the app first, the service it talks to last.
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // These accessors look up the topmost dialog anew on every call and give null when it is of
    // another class. While the picker lies over the category form, categoryDialog() is therefore
    // null, and picker() turning null is the sign that the picker has closed.
    ArticleCategoryDialog *categoryDialog() const { return qobject_cast<ArticleCategoryDialog *>(m_app->topDialog()); }
    ArticleExportDialog *exportDialog() const { return qobject_cast<ArticleExportDialog *>(m_app->topDialog()); }
    CategoryPickerDialog *picker() const { return qobject_cast<CategoryPickerDialog *>(m_app->topDialog()); }

    // Starts the dialog and returns at once; the shared outcome is filled in when the dialog
    // finishes. Its value is empty both before that moment and after a cancel, so a test has to
    // wait for done before it reads anything into an empty value.
    std::shared_ptr<Ui::Outcome<Result>> openCategories()
    {
        auto out = std::make_shared<Ui::Outcome<Result>>();
        Ui::track(showArticleCategoryDialog(m_app->window()), out);
        return out;
    }

    // Works like openCategories(). A test that wants the form to open on a certain preference
    // stores the text before this call.
    std::shared_ptr<Ui::Outcome<Result>> openExport()
    {
        auto out = std::make_shared<Ui::Outcome<Result>>();
        Ui::track(showArticleExportDialog(m_app->window()), out);
        return out;
    }

    // Taps "选择分类" and the picker's row of the key; true once the picker closed.
    bool pickThrough(ArticleCategoryDialog *dialog, const QString &key)
    {
        // The order of the steps matters: the picker has to be up before its overlay can be waited
        // for, and the overlay has to be gone before a row beneath it can be tapped.
        if (!Ui::click(dialog->selectCategoryLink()) || !QTest::qWaitFor([this] { return picker() != nullptr; })
            || !Ui::waitForOverlayGone())
            return false;
        CategoryPickerDialog *p = picker();
        // The row of News stands for the arrival of the whole list, whichever key is to be picked.
        // For "aaaaaabbbbbb" the wait is still for "aaaaaa", and the child's row is then looked up
        // without a further wait.
        if (!QTest::qWaitFor([p] { return p->treeView()->rowOf(QStringLiteral("aaaaaa")) != nullptr; }))
            return false;
        // After the click the pointer p is not used again, because the picker may be deleted as it
        // closes; the wait asks picker() afresh instead.
        return Ui::click(p->treeView()->rowOf(key)) && QTest::qWaitFor([this] { return picker() == nullptr; });
    }

    // Gives one value per entry of AllFields, in that order. A box that is absent, hidden or
    // unticked counts as false alike, so {true, false, true, true} says that "keywords" is not
    // shown as ticked, but not why.
    static QList<bool> boxTicks(ArticleExportDialog *dialog)
    {
        QList<bool> out;
        for (const QString &key : AllFields) {
            LabeledCheckbox *box = dialog->fieldBox(key);
            out.append(box && box->isVisible() && box->box()->isChecked());
        }
        return out;
    }

private Q_SLOTS:
    // The base address has to be set before the app is built and opened, so that a request made
    // from the start already reaches this test's own service. The session is reset to drop what an
    // earlier test left in it.
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        m_app = std::make_unique<Ui::TestApp>(Ui::blankPage);
        m_app->open(QStringLiteral("/"));
    }

    // The app goes first so that its pages and dialogs, some still open at the end of a test, are
    // torn down while the service exists. Flushing last carries out the deletions that this
    // teardown has put off.
    void cleanup()
    {
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // ------------------------------------------------------------ categories

    // Submitted untouched: reset, no categories, and no request at all.
    void categoryFormUntouched()
    {
        auto out = openCategories();
        QTRY_VERIFY(categoryDialog());
        ArticleCategoryDialog *dialog = categoryDialog();
        QVERIFY(Ui::findByText(QStringLiteral("设置文章分类"), dialog));
        QCOMPARE(dialog->resetSwitch()->currentIndex(), 0);
        QVERIFY(dialog->chips().isEmpty());
        QCOMPARE(dialog->selectCategoryLink()->toolTip(), QStringLiteral("增加文章分类"));
        QVERIFY(Ui::click(dialog->submitButton()));
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        // An untouched form still carries both category keys, as empty lists. Index 0 of the
        // switch, checked above, is what gives "reset" the value true.
        QVERIFY(out->value->sameOrder(Map{{"reset", true}, {"cate_keys", QVariantList()}, {"cate_list", QVariantList()}}));
        // Asked without a method name, so a category search would show up here too: the form
        // itself must not load the list before the picker is opened.
        QVERIFY(m_service->requests().isEmpty());
    }

    // Picks through the real picker, the duplicate refused, a chip removed with
    // its key, the choice of adding, and the form as submitted.
    void categoryChipsAddRemoveAndRefuse()
    {
        // A standing reply, because this test opens the picker three times and the list has to be
        // there each time.
        m_service->reply("article.cate.search", categoryReply());
        auto out = openCategories();
        QTRY_VERIFY(categoryDialog());
        // The QPointer turns null if the dialog is deleted, so a form that closed by mistake along
        // with the picker does not leave a dangling pointer for the checks below.
        QPointer<ArticleCategoryDialog> dialog = categoryDialog();
        QVERIFY(pickThrough(dialog, QStringLiteral("aaaaaa")));
        QTRY_COMPARE(dialog->chips().size(), 1);
        QVERIFY(pickThrough(dialog, QStringLiteral("aaaaaabbbbbb")));
        QTRY_COMPARE(dialog->chips().size(), 2);
        QCOMPARE(dialog->chips().at(1)->accessibleName(), QStringLiteral("新闻 > 国内"));
        QCOMPARE(dialog->chipDeletes().at(1)->toolTip(), QStringLiteral("删除"));
        QCOMPARE(dialog->form().list("cate_keys"), texts({"aaaaaa", "aaaaaabbbbbb"}));
        Ui::saveShot(m_app->window(), QStringLiteral("article-category-dialog"));

        // The same category again: refused, the chips stay.
        QVERIFY(pickThrough(dialog, QStringLiteral("aaaaaa")));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("当前分类已存在")));
        QCOMPARE(dialog->chips().size(), 2);
        // The two lists of the form run in parallel: entry i of "cate_list" is the record whose
        // key is entry i of "cate_keys". A refused duplicate must leave both as they were, in the
        // order picked.
        QCOMPARE(dialog->form().list("cate_list"), records({News, Home}));
        // The error overlay is dismissed and waited out first, since the next step clicks a button
        // inside the dialog.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // Removing the first chip takes its key with it.
        QVERIFY(Ui::click(dialog->chipDeletes().at(0)));
        QTRY_COMPARE(dialog->chips().size(), 1);
        QCOMPARE(dialog->chips().at(0)->accessibleName(), QStringLiteral("新闻 > 国内"));
        QCOMPARE(dialog->form().list("cate_keys"), texts({"aaaaaabbbbbb"}));
        QCOMPARE(dialog->form().list("cate_list"), records({Home}));

        // Segment 0 means resetting and segment 1 means adding. Going 1, 0, 1 shows that the form
        // follows the switch in both directions before "reset" is submitted as false.
        QVERIFY(Ui::click(dialog->resetSwitch()->segment(1)));
        QCOMPARE(dialog->resetSwitch()->currentIndex(), 1);
        QVERIFY(Ui::click(dialog->resetSwitch()->segment(0)));
        QCOMPARE(dialog->form().flag("reset"), true);
        QVERIFY(Ui::click(dialog->resetSwitch()->segment(1)));
        QVERIFY(Ui::click(dialog->submitButton()));
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        QVERIFY(out->value->sameOrder(
            Map{{"reset", false}, {"cate_keys", texts({"aaaaaabbbbbb"})}, {"cate_list", records({Home})}}));
    }

    // A picker closed without a choice changes nothing.
    void pickerClosedAddsNothing()
    {
        m_service->reply("article.cate.search", categoryReply());
        // The outcome is not kept, because this test does not submit the form; the dialog is still
        // open at the end and cleanup() takes it down.
        openCategories();
        QTRY_VERIFY(categoryDialog());
        QPointer<ArticleCategoryDialog> dialog = categoryDialog();
        QVERIFY(Ui::click(dialog->selectCategoryLink()));
        QTRY_VERIFY(picker());
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(picker()->closeButton()));
        // Comparing with the first pointer shows two things at once: the picker is no longer on
        // top, and the form beneath it is the same instance, not a new one.
        QTRY_VERIFY(categoryDialog() == dialog);
        QVERIFY(dialog->chips().isEmpty());
        QVERIFY(dialog->form().list("cate_keys").isEmpty());
    }

    // "取消" and the close button give nothing, for both dialogs; the export
    // preference stays as it was.
    void closingGivesNothing_data()
    {
        QTest::addColumn<bool>("exporting");
        QTest::addColumn<bool>("byCloseButton");
        QTest::newRow("category, cancel") << false << false;
        QTest::newRow("category, close") << false << true;
        QTest::newRow("export, cancel") << true << false;
        QTest::newRow("export, close") << true << true;
    }
    void closingGivesNothing()
    {
        QFETCH(bool, exporting);
        QFETCH(bool, byCloseButton);
        // This text differs from the defaults in its field list, and it is compared letter by
        // letter at the end. A dialog that wrote its form on closing would be noticed, and the
        // category rows check that their dialog leaves the export preference alone.
        const QString before = QStringLiteral(R"({"ext":"txt","field":["content"],"clear_html":false,"prefix":true})");
        appPreferences().setText(ArticleExportDialog::PreferenceKey, before);
        auto out = exporting ? openExport() : openCategories();
        QTRY_VERIFY(m_app->topDialog());
        // Both branches change something before closing, so that an empty outcome means the edits
        // were dropped and not that there was nothing to give.
        if (exporting) {
            ArticleExportDialog *dialog = exportDialog();
            QVERIFY(dialog);
            QVERIFY(Ui::click(dialog->clearHtmlBox()->box()));
            QVERIFY(Ui::click(exportDialog()->formatSwitch()->segment(1)));
            QCOMPARE(exportDialog()->form().text("ext"), QStringLiteral("excel"));
            // The cast gives both branches of the conditional one pointer type, as the close
            // button and the cancel button need not be of the same class.
            QVERIFY(Ui::click(byCloseButton ? static_cast<QWidget *>(exportDialog()->closeButton())
                                            : exportDialog()->cancelButton()));
        } else {
            ArticleCategoryDialog *dialog = categoryDialog();
            QVERIFY(dialog);
            QVERIFY(Ui::click(dialog->resetSwitch()->segment(1)));
            QVERIFY(Ui::click(byCloseButton ? static_cast<QWidget *>(dialog->closeButton()) : dialog->cancelButton()));
        }
        QTRY_VERIFY(out->done);
        QVERIFY(!out->value);
        QVERIFY(!m_app->topDialog());
        QCOMPARE(stored(), before);
    }

    // ------------------------------------------------------------ export

    // The defaults, a field ticked anew going to the end, the options, EXCEL
    // keeping the TXT-only keys, the preference written on "提交" only, and
    // the next opening showing what was submitted.
    void exportFormRemembered()
    {
        auto out = openExport();
        QTRY_VERIFY(exportDialog());
        QPointer<ArticleExportDialog> dialog = exportDialog();
        QVERIFY(Ui::findByText(QStringLiteral("导出文章"), dialog));
        QVERIFY(dialog->form().sameOrder(exportForm("txt", AllFields, false, true)));
        QCOMPARE(dialog->formatSwitch()->currentIndex(), 0);
        QCOMPARE(boxTicks(dialog), (QList<bool>{true, true, true, true}));
        QVERIFY(dialog->prefixBox()->box()->isChecked());
        QVERIFY(!dialog->clearHtmlBox()->box()->isChecked());
        for (const char *text : {"标题", "关键词", "摘要", "内容", "增加前缀", "清除html标签", "字段", "其他", "格式"})
            QVERIFY2(Ui::findByText(QString::fromUtf8(text), dialog), text);
        // Measured while the TXT form is shown; the EXCEL height is later checked relative to it,
        // so the test does not depend on the absolute height.
        const int txtHeight = dialog->height();
        Ui::saveShot(m_app->window(), QStringLiteral("article-export-dialog"));

        // "标题" off and on again: "title" moves to the end.
        QVERIFY(Ui::click(dialog->fieldBox("title")->box()));
        QTRY_COMPARE(dialog->fields(), (QStringList{"keywords", "description", "content"}));
        // The boxes keep their places while fields() changes its order: "title" is still read
        // first here, though ticking it again puts it last in the list.
        QCOMPARE(boxTicks(dialog), (QList<bool>{false, true, true, true}));
        QVERIFY(Ui::click(dialog->fieldBox("title")->box()));
        QTRY_COMPARE(dialog->fields(), (QStringList{"keywords", "description", "content", "title"}));
        // Starting from {"keywords", "description", "content", "title"}, taking out "keywords"
        // leaves {"description", "content", "title"}. With the two options flipped as well, no key
        // but "ext" keeps its default.
        QVERIFY(Ui::click(dialog->fieldBox("keywords")->box()));
        QVERIFY(Ui::click(dialog->prefixBox()->box()));
        QVERIFY(Ui::click(dialog->clearHtmlBox()->box()));
        QTRY_VERIFY(dialog->form().sameOrder(exportForm("txt", {"description", "content", "title"}, true, false)));
        QVERIFY(dialog->clearHtmlBox()->box()->isChecked());
        QVERIFY(!dialog->prefixBox()->box()->isChecked());

        // EXCEL: only "清除html标签"; field and prefix kept as they are.
        QVERIFY(Ui::click(dialog->formatSwitch()->segment(1)));
        QCOMPARE(dialog->formatSwitch()->currentIndex(), 1);
        // With EXCEL chosen these accessors give null, so code that uses them has to test the
        // pointer first, as boxTicks() does.
        QVERIFY(!dialog->fieldBox("title") && !dialog->prefixBox());
        QVERIFY(!Ui::findByText(QStringLiteral("字段"), dialog));
        QVERIFY(!Ui::findByText(QStringLiteral("增加前缀"), dialog));
        QVERIFY(dialog->clearHtmlBox()->box()->isChecked());
        // The expected height is the measured one less the difference between the two constants.
        // The comparison is retried because the dialog may take a moment to settle after the
        // switch.
        QTRY_COMPARE(dialog->height(), txtHeight - (ArticleExportDialog::TxtHeight - ArticleExportDialog::ExcelHeight));
        Ui::saveShot(m_app->window(), QStringLiteral("article-export-dialog-excel"));
        QCOMPARE(stored(), QStringLiteral("<none>"));

        QVERIFY(Ui::click(dialog->submitButton()));
        QTRY_VERIFY(out->done);
        // The field list and the prefix are submitted with EXCEL although their boxes are not
        // shown; they are what lets the reopened dialog restore the TXT choices.
        const Map submitted = exportForm("excel", {"description", "content", "title"}, true, false);
        QVERIFY(out->value);
        QVERIFY(out->value->sameOrder(submitted));
        QCOMPARE(stored(), Json::stringify(submitted));

        // Reopened: EXCEL with only "清除html标签", ticked; TXT again shows the kept fields.
        auto again = openExport();
        QTRY_VERIFY(exportDialog());
        // The pointer is aimed at the second dialog, since the first one ended with its
        // submission.
        dialog = exportDialog();
        QVERIFY(dialog->form().sameOrder(submitted));
        QCOMPARE(dialog->formatSwitch()->currentIndex(), 1);
        QVERIFY(!dialog->prefixBox());
        QVERIFY(dialog->clearHtmlBox()->box()->isChecked());
        QVERIFY(Ui::click(dialog->formatSwitch()->segment(0)));
        // The kept list {"description", "content", "title"} read in the order of AllFields gives
        // true, false, true, true: just "keywords" is unticked.
        QCOMPARE(boxTicks(dialog), (QList<bool>{true, false, true, true}));
        QVERIFY(!dialog->prefixBox()->box()->isChecked());
        // Going back to TXT makes the dialog taller and moves the button, so the test waits until
        // it can be reached before clicking.
        QTRY_VERIFY(Ui::isReachable(dialog->submitButton()));
        QVERIFY(Ui::click(dialog->submitButton()));
        QTRY_VERIFY(again->done);
        QVERIFY(again->value);
        QCOMPARE(again->value->text("ext"), QStringLiteral("txt"));
        QCOMPARE(stored(), Json::stringify(*again->value));
    }

    // What the dialog opens on from a stored text.
    void exportFormFromStoredText_data()
    {
        QTest::addColumn<QString>("text"); // "<none>": nothing stored
        QTest::addColumn<Map>("form");
        QTest::newRow("nothing stored") << "<none>" << exportForm("txt", AllFields, false, true);
        QTest::newRow("not JSON") << "{ext: excel" << exportForm("txt", AllFields, false, true);
        QTest::newRow("an array") << R"(["excel"])" << exportForm("txt", AllFields, false, true);
        QTest::newRow("empty text") << "" << exportForm("txt", AllFields, false, true);
        // An empty field list that was stored is kept as empty; the defaults step in for an absent
        // key, as the next row shows, not for an empty one.
        QTest::newRow("whole") << R"({"ext":"excel","field":[],"clear_html":true,"prefix":false})"
                               << exportForm("excel", {}, true, false);
        QTest::newRow("keys missing") << R"({"ext":"excel"})" << exportForm("excel", AllFields, false, true);
        // Four values of the wrong kind or range, and each falls back to its own default, which
        // together makes the default form.
        QTest::newRow("wrong kinds") << R"({"ext":"pdf","field":"title","clear_html":"yes","prefix":0})"
                                     << exportForm("txt", AllFields, false, true);
        // From ["content", "author", 7, "content", "title"] the unknown name, the number and the
        // second "content" are dropped, leaving "content", "title" in their stored order. The
        // absent "ext" and "clear_html" get their defaults, while the stored prefix stays false.
        QTest::newRow("unknown and repeated fields")
            << R"({"field":["content","author",7,"content","title"],"prefix":false})"
            << exportForm("txt", {"content", "title"}, false, false);
    }
    void exportFormFromStoredText()
    {
        QFETCH(QString, text);
        QFETCH(Map, form);
        // A text column cannot hold "no value", so the marker is turned into nullopt here. An
        // empty text passes through as a real value and has a row of its own.
        const std::optional<QString> value = text == QStringLiteral("<none>") ? std::nullopt : std::optional(text);
        QVERIFY(ArticleExportDialog::storedForm(value).sameOrder(form));
    }

    // "提交" with no field ticked: a TXT export is refused in the dialog and
    // nothing is stored; EXCEL takes no fields and goes through.
    void exportWithoutFields_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("refused");
        QTest::newRow("txt") << "txt" << true;
        QTest::newRow("excel") << "excel" << false;
    }
    void exportWithoutFields()
    {
        QFETCH(QString, ext);
        QFETCH(bool, refused);
        const QString before = QStringLiteral(R"({"ext":"%1","field":["title"],"clear_html":false,"prefix":true})").arg(ext);
        appPreferences().setText(ArticleExportDialog::PreferenceKey, before);
        auto out = openExport();
        QTRY_VERIFY(exportDialog());
        QPointer<ArticleExportDialog> dialog = exportDialog();
        // Called directly instead of clicking a box, because the EXCEL row shows no field boxes;
        // the field list exists for both formats.
        dialog->toggleField(QStringLiteral("title"));
        QCOMPARE(dialog->fields(), QStringList());
        QVERIFY(Ui::click(dialog->submitButton()));
        if (!refused) {
            QTRY_VERIFY(out->done);
            QVERIFY(out->value);
            QCOMPARE(out->value->list("field"), QVariantList());
            return;
        }
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请选择导出字段")));
        // A refusal leaves everything pending: the outcome is not done, the same dialog is on top
        // and the preference is unchanged. The rest of the test shows that this dialog can still
        // be completed.
        QVERIFY(!out->done);
        QCOMPARE(exportDialog(), dialog.data());
        QCOMPARE(stored(), before);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(dialog->fieldBox("content")->box()));
        QVERIFY(Ui::click(dialog->submitButton()));
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        QCOMPARE(out->value->list("field"), QVariantList{"content"});
    }

    // A bad stored preference opens on the defaults and is replaced on "提交".
    void badStoredPreference()
    {
        appPreferences().setText(ArticleExportDialog::PreferenceKey, QStringLiteral("not json"));
        auto out = openExport();
        QTRY_VERIFY(exportDialog());
        ArticleExportDialog *dialog = exportDialog();
        QCOMPARE(dialog->formatSwitch()->currentIndex(), 0);
        QCOMPARE(boxTicks(dialog), (QList<bool>{true, true, true, true}));
        QVERIFY(Ui::click(dialog->submitButton()));
        QTRY_VERIFY(out->done);
        // The unreadable text is not kept or merged: submitting the untouched form writes the full
        // default form over it.
        QCOMPARE(stored(), Json::stringify(exportForm("txt", AllFields, false, true)));
    }
};

QTEST_MAIN(TestArticleDialogs)
#include "tst_article_dialogs.moc"
