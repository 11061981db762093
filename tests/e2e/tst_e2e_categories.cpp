// The article categories against the real moorcell, as an operator builds
// them on the category page: a two-level tree, a rename, a move to another
// parent (the moved category's key follows its new parent), a deletion that
// takes the children with it, "所有文章" of a category, and the picker.

#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"
#include "support/UiHelpers.h"

#include "content/categories/ArticleCategoryPage.h"
#include "content/categories/CategoryDialog.h"
#include "content/categories/CategoryPicker.h"
#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "controls/TreeView.h"
#include "service/Json.h"
#include "service/Preferences.h"

#include <QPointer>
#include <QPushButton>
#include <QtTest>

namespace {

constexpr int ServiceWaitMs = 15000;

const QString Username = QStringLiteral("ops");
const QString Password = QStringLiteral("Passw0rd!x");

// The tree as labels, children in brackets.
QString describe(const QList<TreeNode> &nodes)
{
    QStringList parts;
    for (const TreeNode &node : nodes)
        parts.append(node.children.isEmpty() ? node.label
                                             : node.label + QStringLiteral("[") + describe(node.children) + QStringLiteral("]"));
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestE2eCategories final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    QString m_token;

    static ArticleCategoryPage *page(const Ui::TestApp &app) { return qobject_cast<ArticleCategoryPage *>(app.topPage()); }

    // The key of the first category of that name on the page.
    static QString keyOf(ArticleCategoryPage *p, const QString &name)
    {
        for (const Map &record : p->categories().records()) {
            if (record.text("name") == name)
                return record.text("uni_key");
        }
        return {};
    }

    static bool select(ArticleCategoryPage *p, const QString &name)
    {
        const QString key = keyOf(p, name);
        return !key.isEmpty() && Ui::click(p->treeView()->rowOf(key))
            && QTest::qWaitFor([p, key] { return p->selectedKey() == key; });
    }

    static CategoryDialog *openDialog(const Ui::TestApp &app, QWidget *link)
    {
        if (!Ui::click(link))
            return nullptr;
        CategoryDialog *d = nullptr;
        (void)QTest::qWaitFor([&] { return (d = qobject_cast<CategoryDialog *>(app.topDialog())) != nullptr; });
        return d;
    }

    // Fills the dialog in, submits it and waits until the page has loaded the
    // changed list again with the saved category selected.
    static bool submit(ArticleCategoryPage *p, CategoryDialog *dialog, const QString &name,
                       std::optional<QString> parentId = std::nullopt)
    {
        QPointer<CategoryDialog> d(dialog);
        const QList<Map> before = p->categories().records();
        if (parentId)
            d->parentField()->choose(*parentId);
        if (!Ui::typeText(d->nameField(), name) || !Ui::click(d->submitButton()))
            return false;
        // Done once the page has loaded the saved category again, selected.
        return QTest::qWaitFor(
            [&] {
                return !d && !isOverlayShown() && p->categories().records() != before
                    && p->selectedCategory().text("name") == name && keyOf(p, name) == p->selectedKey();
            },
            ServiceWaitMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        m_token = signInToMoorcell(m_service, Username, Password);
        QVERIFY(!m_token.isEmpty());
    }

    void cleanupTestCase() { m_service.stop(); }

    void buildRenameMoveDeleteAndOpen()
    {
        Ui::TestApp app;
        appPreferences().setText("access_token", m_token);
        app.open(QStringLiteral("/article/cate"));
        QTRY_VERIFY_WITH_TIMEOUT(page(app) && !isOverlayShown(), ServiceWaitMs);
        QPointer<ArticleCategoryPage> p = page(app);
        // A new service holds only the top entry.
        QCOMPARE(p->categories().size(), 1);
        QVERIFY(p->emptyView()->isVisible());

        // Two levels: 新闻 at the top, 国内 under it, and 体育 at the top again.
        QVERIFY(submit(p, openDialog(app, p->createLink()), QStringLiteral("新闻")));
        const qint64 newsId = p->selectedCategory().integer("id");
        QCOMPARE(p->selectedCategory().text("uni_key").size(), 6);
        QVERIFY(submit(p, openDialog(app, p->createLink()), QStringLiteral("国内")));
        QCOMPARE(p->selectedCategory().list("path"), QVariantList{"新闻"});
        QVERIFY(submit(p, openDialog(app, p->createLink()), QStringLiteral("体育"), QStringLiteral("0")));
        const qint64 sportId = p->selectedCategory().integer("id");
        QCOMPARE(describe(p->treeView()->model().nodes), QStringLiteral("新闻[国内] 体育"));
        QVERIFY(p->treeView()->isVisible());

        // Rename 国内; its parent stays.
        QVERIFY(select(p, QStringLiteral("国内")));
        CategoryDialog *edit = openDialog(app, p->editLink());
        QVERIFY(edit);
        QCOMPARE(edit->parentField()->value(), QString::number(newsId));
        QVERIFY(submit(p, edit, QStringLiteral("国内新闻")));
        QCOMPARE(describe(p->treeView()->model().nodes), QStringLiteral("新闻[国内新闻] 体育"));

        // Move it under 体育: its key now begins with 体育's.
        edit = openDialog(app, p->editLink());
        QVERIFY(edit);
        QVERIFY(submit(p, edit, QStringLiteral("国内新闻"), QString::number(sportId)));
        QCOMPARE(describe(p->treeView()->model().nodes), QStringLiteral("新闻 体育[国内新闻]"));
        QVERIFY(p->selectedKey().startsWith(keyOf(p, QStringLiteral("体育"))));
        QCOMPARE(p->selectedCategory().list("path"), QVariantList{"体育"});
        QCOMPARE(p->treeView()->model().selectedKey, p->selectedKey());

        // Delete 新闻 from its edit dialog.
        QVERIFY(select(p, QStringLiteral("新闻")));
        QPointer<CategoryDialog> remove = openDialog(app, p->editLink());
        QVERIFY(remove);
        QVERIFY(Ui::click(remove->leftButton()));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerPermanentDelete(currentAlert(), QStringLiteral("确认删除")));
        QTRY_VERIFY_WITH_TIMEOUT(!remove && !isOverlayShown() && keyOf(p, QStringLiteral("新闻")).isEmpty(), ServiceWaitMs);
        QCOMPARE(describe(p->treeView()->model().nodes), QStringLiteral("体育[国内新闻]"));
        QVERIFY(p->selectedCategory().isEmpty());

        // The articles of 体育.
        QVERIFY(select(p, QStringLiteral("体育")));
        QVERIFY(Ui::click(p->articlesLink()));
        QTRY_COMPARE(app.navigator()->pages().size(), 2);
        QCOMPARE(Json::stringify(*app.topPage()->routeArgument()),
                 QStringLiteral(R"({"title":"分类：体育","cate_id":)") + QString::number(sportId) + QStringLiteral("}"));
    }

    void pickerReturnsTheServicesRecord()
    {
        Ui::TestApp app(Ui::blankPage);
        appPreferences().setText("access_token", m_token);
        app.open(QStringLiteral("/blank"));
        auto out = std::make_shared<Ui::Outcome<std::optional<Map>>>();
        Ui::track(showCategoryPicker(app.window()), out);
        CategoryPickerDialog *picker = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((picker = qobject_cast<CategoryPickerDialog *>(app.topDialog())) && !isOverlayShown(),
                                 ServiceWaitMs);
        QCOMPARE(describe(picker->treeView()->model().nodes), QStringLiteral("体育[国内新闻]"));
        const QString key = picker->treeView()->model().nodes.at(0).children.at(0).key;
        QVERIFY(Ui::click(picker->treeView()->rowOf(key)));
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        QCOMPARE(out->value->text("name"), QStringLiteral("国内新闻"));
        QCOMPARE(out->value->text("uni_key"), key);
        QCOMPARE(out->value->list("path"), QVariantList{"体育"});
    }
};

QTEST_MAIN(TestE2eCategories)
#include "tst_e2e_categories.moc"
