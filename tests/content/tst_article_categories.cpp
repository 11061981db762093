// The article categories against the scripted service: the tree built from
// the flat list, the category page (load, selection, create, rename, move,
// delete, the article list of a category), the category dialog's parent
// choice and left button, and the category picker.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "content/categories/ArticleCategoryPage.h"
#include "content/categories/CategoryDialog.h"
#include "content/categories/CategoryPicker.h"
#include "content/categories/CategoryTree.h"
#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "controls/TreeView.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Session.h"
#include "shell/PageFrame.h"
#include "shell/RouteTable.h"

#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// Builds one record as the service sends it. A uni_key grows by six characters per level, so 国内
// under 新闻 has "aaaaaa" followed by "bbbbbb". The path holds the names of the ancestors without
// the category's own name, and stays empty on the top level.
Map category(qint64 id, const QString &name, const QString &key, const QStringList &path = {})
{
    // The names go into a QVariantList and not a QStringList, because tests compare these maps
    // whole with records that came back through JSON, and the two lists are different QVariant
    // types.
    QVariantList names;
    for (const QString &n : path)
        names.append(n);
    return Map{{"id", id}, {"name", name}, {"uni_key", key}, {"path", names}};
}

const Map Top = category(0, "顶级分类", "");
const Map News = category(3, "新闻", "aaaaaa");
const Map Home = category(4, "国内", "aaaaaabbbbbb", {"新闻"});
const Map Sport = category(5, "体育", "cccccc");
// Three categories on two levels, preceded by the top entry, which never becomes a tree node. The
// maps are copied in here, so this has to stay below their definitions: objects at namespace scope
// are initialised in the order they are written.
const QList<Map> Sample{Top, News, Home, Sport};

// A successful answer to article.cate.search. Code 0 marks success; the records keep the order of
// the argument, and the tree tests depend on that order.
QString listReply(const QList<Map> &categories)
{
    QVariantList list;
    for (const Map &c : categories)
        list.append(QVariant::fromValue(c));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"cate_list", list}});
}

// A successful answer to article.cate.save. The stored record travels back under "cate" with its
// final id and key, and that is how the page learns what to select after a save.
QString savedReply(const Map &saved)
{
    return Json::stringify(Map{{"code", 0}, {"msg", "保存成功"}, {"cate", QVariant::fromValue(saved)}});
}

// A refusal: a code other than 0, whatever its sign, and the message that the error toast is
// expected to show word for word.
QString failure(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

// The nodes as text: label, "+" for a node with children (parent icon), "-"
// for a leaf (leaf icon), children in brackets; "?" marks a node that is not
// expanded or has an unexpected icon.
QString describe(const QList<TreeNode> &nodes)
{
    // Sample comes out as "新闻+[国内-] 体育-": the first node has a child and the parent icon, its
    // child is a leaf, and the nodes of one level are separated by a space. An empty list gives an
    // empty text.
    QStringList parts;
    for (const TreeNode &node : nodes) {
        QString text = node.label;
        // The icon has to agree with the children. A leaf carrying the parent icon matches neither
        // test and is written with "?", so a single text comparison covers structure and icons
        // together.
        const bool parentLook = node.hasChildren() && node.icon == CategoryParentIcon;
        const bool leafLook = !node.hasChildren() && node.icon == CategoryLeafIcon;
        text += parentLook ? QStringLiteral("+") : leafLook ? QStringLiteral("-") : QStringLiteral("?");
        // Applies to leaves as well: a leaf that is not expanded reads "-?" and fails the
        // comparison.
        if (!node.expanded)
            text += QStringLiteral("?");
        if (node.hasChildren())
            text += QStringLiteral("[") + describe(node.children) + QStringLiteral("]");
        parts.append(text);
    }
    return parts.join(QLatin1Char(' '));
}

// The category page and the article list are the real ones; any other route
// is a blank page for the picker to open over.
Page *buildRoute(const QString &route, const std::optional<Map> &argument)
{
    // The prefix covers both "/article/cate" and the article list that the page opens from its
    // link.
    if (route.startsWith(QLatin1String("/article")))
        return generateRoute(route, argument);
    return Ui::blankPage(route, argument);
}

} // namespace

// Every test function gets a scripted service and an app of its own. The usual course is to script
// the replies, act through the widgets, wait for the request to arrive and for the overlay to go,
// and only then compare. Slots ending in _data supply the rows for the slot of the same name.
class TestArticleCategories final : public QObject
{
    Q_OBJECT

private:
    // Declared before the app so that the app is also destroyed first when the members go by
    // themselves, the same order as in cleanup().
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // The cast gives null while something else is on top, so the result can serve as a condition
    // to wait for. dialog() and picker() look at the same top dialog and differ only in the type
    // they accept.
    ArticleCategoryPage *page() const { return qobject_cast<ArticleCategoryPage *>(m_app->topPage()); }
    CategoryDialog *dialog() const { return qobject_cast<CategoryDialog *>(m_app->topDialog()); }
    CategoryPickerDialog *picker() const { return qobject_cast<CategoryPickerDialog *>(m_app->topDialog()); }

    // Opens the category page and returns it once its first load is over, or null if any step
    // fails, so callers must check it. The reply is scripted before the page opens because opening
    // sends the request. It stays in force for later reloads until a test scripts another one.
    QPointer<ArticleCategoryPage> openPage(const QList<Map> &categories)
    {
        m_service->reply("article.cate.search", listReply(categories));
        m_app->open(QStringLiteral("/article/cate"));
        if (!page() || !m_service->waitForRequest("article.cate.search") || !Ui::waitForOverlayGone())
            return nullptr;
        return page();
    }

    // Taps the tree row of a key and waits until the page selected it.
    static bool tapNode(ArticleCategoryPage *p, const QString &key)
    {
        // The row is looked up by key and not by position, so tests don't depend on how the rows
        // are laid out.
        if (!Ui::click(p->treeView()->rowOf(key)))
            return false;
        return QTest::qWaitFor([p, key] { return p->selectedKey() == key; });
    }

    // Gives an invalid colour when the row or its label is missing. That equals no theme colour,
    // so the comparison fails with a message where a null pointer would crash the run.
    static QColor labelColour(TreeView *tree, const QString &key)
    {
        QWidget *row = tree->rowOf(key);
        auto *label = row ? row->findChild<ElidedLabel *>() : nullptr;
        return label ? label->textColor() : QColor();
    }

    // Clicks a link and waits for the category dialog. Callers keep the result in a QPointer,
    // which turns null when the dialog is deleted; that is how they see that it closed.
    CategoryDialog *openDialogBy(QWidget *link)
    {
        if (!Ui::click(link))
            return nullptr;
        // The lambda stores the dialog in d as it polls, so the result of the wait can be dropped:
        // after a timeout d is still null and the caller's check reports it.
        CategoryDialog *d = nullptr;
        (void)QTest::qWaitFor([&] { return (d = dialog()) != nullptr; });
        return d;
    }

    // The error toast shows the message, is still there once every reply has
    // been handled, and goes on a tap.
    bool errorToastStays(const QString &message)
    {
        if (!Ui::waitForOverlay(Kind::Error, message) || !m_service->waitForIdle())
            return false;
        // Handles what the last reply may still have queued. If the end of a request hid the
        // overlay late, it would take the error toast with it, and the check below would notice.
        QCoreApplication::processEvents();
        if (Ui::overlay().kind != Kind::Error || Ui::overlay().text != message)
            return false;
        Ui::tapOverlay();
        return Ui::waitForOverlayGone();
    }

    // Opens the picker and returns at once, since its answer comes only when the user taps a row
    // or closes it. The shared outcome is filled in later: done turns true, and value holds the
    // record or nothing.
    std::shared_ptr<Ui::Outcome<std::optional<Map>>> openPicker(const QString &reply)
    {
        m_service->reply("article.cate.search", reply);
        auto out = std::make_shared<Ui::Outcome<std::optional<Map>>>();
        Ui::track(showCategoryPicker(m_app->window()), out);
        return out;
    }

private Q_SLOTS:
    // The order matters: the service must be running before its address is known, and the address
    // must be in the settings before the app is built and can send a request.
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
    }

    // QtTest calls this after a failed test too. The app goes before the service so that no page
    // is left talking to a service that is gone, and pending deletions are carried out last,
    // before the next test starts.
    void cleanup()
    {
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // ------------------------------------------------------------ tree

    void buildsTheTree_data()
    {
        // The column "parent" is the key whose children are wanted; without one the tree starts at
        // the top level. The column "tree" is the text that describe() should give.
        QTest::addColumn<QList<Map>>("list");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("tree");
        QTest::newRow("top entry only") << QList<Map>{Top} << QString() << QString();
        // 体育 comes first although its key sorts after that of 新闻: the nodes follow the list and
        // are not sorted by key.
        QTest::newRow("top level in list order")
            << QList<Map>{Top, Sport, News} << QString() << QStringLiteral("体育- 新闻-");
        QTest::newRow("a child") << Sample << QString() << QStringLiteral("新闻+[国内-] 体育-");
        // The keys have 6, 12 and 18 characters. 北京 starts with the whole key of 国内 and hangs
        // below it, while 国际 shares only the first six characters and becomes a sibling of 国内.
        QTest::newRow("three levels")
            << QList<Map>{Top, News, Home, category(6, "北京", "aaaaaabbbbbbdddddd"), category(7, "国际", "aaaaaaeeeeee")}
            << QString() << QStringLiteral("新闻+[国内+[北京-] 国际-]");
        // The node of the given key is not part of the result, only what lies below it.
        QTest::newRow("children of one key") << Sample << QStringLiteral("aaaaaa") << QStringLiteral("国内-");
        // Children are found by key, so a parent may come later in the list than its child.
        QTest::newRow("a child listed before its parent")
            << QList<Map>{Top, Home, News} << QString() << QStringLiteral("新闻+[国内-]");
        // No record has the key "zzzzzz", so the child is left out; it does not move up to the top
        // level.
        QTest::newRow("an orphan") << QList<Map>{Top, News, category(8, "孤儿", "zzzzzzbbbbbb")} << QString()
                                   << QStringLiteral("新闻-");
        // A key of three characters is not a level, so the record is dropped. Its child, with nine
        // characters, has no node to hang on and goes with it.
        QTest::newRow("a short key and its child")
            << QList<Map>{Top, category(9, "短", "abc"), category(10, "短下", "abcdddddd"), Sport} << QString()
            << QStringLiteral("体育-");
        // The key has eight characters, two more than that of 新闻. It starts like a child's but
        // does not fill the next six, so 新闻 stays a leaf.
        QTest::newRow("a key between levels")
            << QList<Map>{Top, News, category(11, "八位", "aaaaaabb")} << QString() << QStringLiteral("新闻-");
    }
    void buildsTheTree()
    {
        QFETCH(QList<Map>, list);
        QFETCH(QString, parent);
        QFETCH(QString, tree);
        const QList<TreeNode> nodes = buildCategoryTree(list, parent);
        QCOMPARE(describe(nodes), tree);
        // Keys are the records' keys.
        if (parent.isEmpty() && list == Sample) {
            // Of the rows above, only "a child" gets here. The text comparison has already
            // returned if the shape was wrong, so both at() calls find an element.
            QCOMPARE(nodes.at(0).key, QStringLiteral("aaaaaa"));
            QCOMPARE(nodes.at(0).children.at(0).key, QStringLiteral("aaaaaabbbbbb"));
        }
    }

    // ------------------------------------------------------------ page

    void loadShowsTheTreeAndThePanel()
    {
        // Holding the reply freezes the load, so the request and the loading overlay can be
        // checked before any data arrives. It has to be in place before the page opens.
        m_service->hold("article.cate.search");
        m_service->reply("article.cate.search", listReply(Sample));
        m_app->open(QStringLiteral("/article/cate"));
        QVERIFY(m_service->waitForRequest("article.cate.search"));
        QCOMPARE(m_service->last("article.cate.search").fieldLines(),
                 (QStringList{"method=article.cate.search", "keyword="}));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QString());
        QPointer<ArticleCategoryPage> p = page();
        QVERIFY(p);
        // "0" is what the page reports while no category is selected; a selected one reports its
        // uni_key.
        QCOMPARE(p->selectedKey(), QStringLiteral("0"));
        m_service->release("article.cate.search");
        QVERIFY(Ui::waitForOverlayGone());

        QCOMPARE(p->frame()->title(), QStringLiteral("文章分类"));
        QVERIFY(p->treeView()->isVisible());
        QVERIFY(!p->emptyView()->isVisible());
        // The child stands between the top-level nodes, so the tree is shown depth first and
        // already expanded. The top entry has no row.
        QCOMPARE(p->treeView()->shownKeys(), (QStringList{"aaaaaa", "aaaaaabbbbbb", "cccccc"}));
        QCOMPARE(p->nameLabel()->text(), QStringLiteral("顶级分类"));
        QVERIFY(Ui::isReachable(p->articlesLink()));
        QVERIFY(Ui::isReachable(p->createLink()));
        QVERIFY(!p->editLink()->isVisible());
        // The tree takes two thirds of the body, the panel one.
        QTRY_VERIFY(qAbs(p->treeView()->parentWidget()->width() - 2 * p->nameLabel()->parentWidget()->width()) <= 2);
        Ui::saveShot(m_app->window(), QStringLiteral("article-category-page"));

        // A tap selects the node, its name and the edit link.
        QVERIFY(tapNode(p, QStringLiteral("aaaaaabbbbbb")));
        // Compares the whole record, so the page must keep id, name, key and path as they came.
        QCOMPARE(p->selectedCategory(), Home);
        // Only the tapped row takes the primary colour. The parent of the selected node keeps the
        // normal one.
        QCOMPARE(labelColour(p->treeView(), QStringLiteral("aaaaaabbbbbb")), Theme::Primary);
        QCOMPARE(labelColour(p->treeView(), QStringLiteral("aaaaaa")), Theme::Black87);
        QCOMPARE(p->nameLabel()->text(), QStringLiteral("国内"));
        QVERIFY(Ui::isReachable(p->editLink()));
        // A parent node is selectable like a leaf.
        QVERIFY(tapNode(p, QStringLiteral("aaaaaa")));
        QCOMPARE(p->selectedCategory(), News);
        Ui::saveShot(m_app->window(), QStringLiteral("article-category-page-selected"));
    }

    void emptyListOrFailedLoadShowsNoTree_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("error");
        // A list with just the top entry and a list without entries end in the same empty view,
        // because the top entry gives no node.
        QTest::newRow("top entry only") << listReply({Top}) << QString();
        QTest::newRow("nothing") << listReply({}) << QString();
        QTest::newRow("failure") << failure(5, "分类读取失败") << QStringLiteral("分类读取失败");
    }
    void emptyListOrFailedLoadShowsNoTree()
    {
        QFETCH(QString, reply);
        QFETCH(QString, error);
        m_service->reply("article.cate.search", reply);
        m_app->open(QStringLiteral("/article/cate"));
        QVERIFY(m_service->waitForRequest("article.cate.search"));
        // A successful load clears the overlay by itself. After a failure the toast stays until it
        // is tapped, so the two cases need different waits.
        if (error.isEmpty()) {
            QVERIFY(Ui::waitForOverlayGone());
        } else {
            QVERIFY(errorToastStays(error));
        }
        QTRY_VERIFY(page());
        QVERIFY(page()->emptyView()->isVisible());
        QCOMPARE(page()->emptyView()->titleLabel()->text(), QStringLiteral("暂无分类"));
        QVERIFY(!page()->treeView()->isVisible());
    }

    void failedReloadKeepsTheTree()
    {
        QPointer<ArticleCategoryPage> p = openPage(Sample);
        QVERIFY(p);
        // Replaces the reply that openPage() scripted, so the reload below fails while the page
        // still holds the first list.
        m_service->reply("article.cate.search", failure(5, "分类读取失败"));
        p->reload();
        QVERIFY(errorToastStays(QStringLiteral("分类读取失败")));
        QCOMPARE(p->treeView()->shownKeys(), (QStringList{"aaaaaa", "aaaaaabbbbbb", "cccccc"}));
        // The records hold four entries against three rows, as the top entry is kept although the
        // tree does not show it.
        QCOMPARE(p->categories().records(), Sample);
    }

    void createTopLevelCategory()
    {
        QPointer<ArticleCategoryPage> p = openPage(Sample);
        QVERIFY(p);
        // Held in a QPointer so that the check for a null d further down proves the dialog was
        // really deleted.
        QPointer<CategoryDialog> d = openDialogBy(p->createLink());
        QVERIFY(d);
        QCOMPARE(d->title(), QStringLiteral("创建分类"));
        QVERIFY(Ui::findByText(QStringLiteral("创建分类"), d));
        // The parent field works with ids as text, not with keys. With nothing selected it starts
        // at "0", the id of the top entry.
        QCOMPARE(d->parentField()->value(), QStringLiteral("0"));
        QCOMPARE(d->parentField()->shownText(), QStringLiteral("顶级分类"));
        // The choices are flat and in list order, with children among their parents and the top
        // entry as the way to create on the first level.
        QCOMPARE(d->parentField()->entries(),
                 (QList<std::pair<QString, QString>>{{"0", "顶级分类"}, {"3", "新闻"}, {"4", "国内"}, {"5", "体育"}}));
        QCOMPARE(d->nameField()->text(), QString());
        QCOMPARE(d->leftButton()->text(), QStringLiteral("取消"));
        QVERIFY(Ui::findByHint(QStringLiteral("请选择父级分类"), d));
        QVERIFY(Ui::findByHint(QStringLiteral("分类名称"), d));
        Ui::saveShot(m_app->window(), QStringLiteral("article-category-dialog-create"));

        // A name of nothing but spaces is refused before anything is sent.
        QVERIFY(Ui::typeText(d->nameField(), QStringLiteral("   ")));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入分类名称")));
        QCOMPARE(m_service->count("article.cate.save"), 0);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        const Map saved = category(12, "财经", "ffffff");
        // The reply is for one save only. It is held back below so that the loading overlay and
        // its text can be seen before the save ends.
        m_service->replyOnce("article.cate.save", savedReply(saved));
        m_service->hold("article.cate.save");
        // Scripted before the save is released, because the page asks for the list again as soon
        // as the save succeeds. Set later, it could miss that request.
        m_service->reply("article.cate.search", listReply({Top, News, Home, Sport, saved}));
        // The spaces around the name must not reach the service: " 财经 " is sent as "财经".
        QVERIFY(Ui::typeText(d->nameField(), QStringLiteral(" 财经 ")));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(m_service->waitForRequest("article.cate.save"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QStringLiteral("正在保存分类"));
        // An id of 0 asks for a new category; a change sends the id of the existing one.
        QCOMPARE(m_service->last("article.cate.save").fieldLines(),
                 (QStringList{"method=article.cate.save", "name=财经", "parent_id=0", "id=0"}));
        m_service->release("article.cate.save");

        // Saved: the page loads again and selects the new category.
        QVERIFY(m_service->waitForRequest("article.cate.search", 2));
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(!d);
        // The selection moved from "0" to the key in the save reply, without a tap.
        QCOMPARE(p->selectedKey(), QStringLiteral("ffffff"));
        QCOMPARE(p->selectedCategory(), saved);
        QCOMPARE(p->nameLabel()->text(), QStringLiteral("财经"));
        QCOMPARE(labelColour(p->treeView(), QStringLiteral("ffffff")), Theme::Primary);
    }

    void cancelClosesWithoutSaving()
    {
        QPointer<ArticleCategoryPage> p = openPage(Sample);
        QVERIFY(p);
        QPointer<CategoryDialog> d = openDialogBy(p->createLink());
        QVERIFY(d);
        QVERIFY(Ui::typeText(d->nameField(), QStringLiteral("财经")));
        // With nothing selected there is nothing to delete, so the left button only closes the
        // dialog.
        QVERIFY(Ui::click(d->leftButton()));
        QTRY_VERIFY(!d);
        QCOMPARE(m_service->count("article.cate.save"), 0);
        // The one search is the first load: closing the dialog does not load the page again.
        QCOMPARE(m_service->count("article.cate.search"), 1);
        QVERIFY(p->selectedCategory().isEmpty());
    }

    void createUnderTheSelectedCategory()
    {
        QPointer<ArticleCategoryPage> p = openPage(Sample);
        QVERIFY(p);
        QVERIFY(tapNode(p, QStringLiteral("aaaaaa")));
        QPointer<CategoryDialog> d = openDialogBy(p->createLink());
        QVERIFY(d);
        QCOMPARE(d->title(), QStringLiteral("创建分类"));
        // The dialog offers the selected category as the parent, by its id 3, and leaves the name
        // empty.
        QCOMPARE(d->parentField()->value(), QStringLiteral("3"));
        QCOMPARE(d->parentField()->shownText(), QStringLiteral("新闻"));
        QCOMPARE(d->nameField()->text(), QString());
        // With a category selected the left button deletes it, in both modes.
        QCOMPARE(d->leftButton()->text(), QStringLiteral("删除"));
        Ui::saveShot(m_app->window(), QStringLiteral("article-category-dialog-child"));

        const Map saved = category(13, "国际", "aaaaaaeeeeee", {"新闻"});
        m_service->replyOnce("article.cate.save", savedReply(saved));
        QVERIFY(Ui::typeText(d->nameField(), QStringLiteral("国际")));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(m_service->waitForRequest("article.cate.save"));
        QCOMPARE(m_service->last("article.cate.save").fieldLines(),
                 (QStringList{"method=article.cate.save", "name=国际", "parent_id=3", "id=0"}));
        QTRY_VERIFY(!d);
        QVERIFY(m_service->waitForRequest("article.cate.search", 2));
        QVERIFY(Ui::waitForOverlayGone());
        // The second search is still answered with Sample, which lacks the new record. The
        // selection therefore comes from the save reply and does not depend on finding the record
        // in the list.
        QCOMPARE(p->selectedCategory(), saved);
        // The page's own copy of the parent is untouched.
        QCOMPARE(p->categories().records().at(1), News);
    }

    void editShowsTheParentOfTheCategory_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("name");
        // The records carry no parent id, so the dialog has to work it out from the others: 国内
        // lies below 新闻, whose id is 3. A top-level category gives "0", the top entry.
        QTest::newRow("second level") << QStringLiteral("aaaaaabbbbbb") << QStringLiteral("3") << QStringLiteral("国内");
        QTest::newRow("top level") << QStringLiteral("cccccc") << QStringLiteral("0") << QStringLiteral("体育");
    }
    void editShowsTheParentOfTheCategory()
    {
        QFETCH(QString, key);
        QFETCH(QString, parent);
        QFETCH(QString, name);
        QPointer<ArticleCategoryPage> p = openPage(Sample);
        QVERIFY(p);
        QVERIFY(tapNode(p, key));
        QPointer<CategoryDialog> d = openDialogBy(p->editLink());
        QVERIFY(d);
        QCOMPARE(d->title(), QStringLiteral("修改分类"));
        QCOMPARE(d->parentField()->value(), parent);
        QCOMPARE(d->nameField()->text(), name);
        QCOMPARE(d->leftButton()->text(), QStringLiteral("删除"));
        // Both rows would save under the same name, so only one takes the picture.
        if (parent == QLatin1String("3"))
            Ui::saveShot(m_app->window(), QStringLiteral("article-category-dialog-edit"));
    }

    void renameAndMoveSendsTheFormAndKeepsThePageUntilSaved()
    {
        QPointer<ArticleCategoryPage> p = openPage(Sample);
        QVERIFY(p);
        QVERIFY(tapNode(p, QStringLiteral("aaaaaabbbbbb")));
        QPointer<CategoryDialog> d = openDialogBy(p->editLink());
        QVERIFY(d);
        // Chooses by id: 5 is 体育, which makes this a move as well as a rename.
        d->parentField()->choose(QStringLiteral("5"));
        QVERIFY(Ui::typeText(d->nameField(), QStringLiteral("国内体育")));

        // Refused: the toast stays, the dialog and the page keep what they had.
        m_service->replyOnce("article.cate.save", failure(-1, "上级分类不能是该分类本身或其下级分类"));
        // The reply above serves this click only; the second click further down gets a reply of
        // its own.
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(errorToastStays(QStringLiteral("上级分类不能是该分类本身或其下级分类")));
        // The form sends the id 4 of the category being changed together with the new parent and
        // name, so rename and move are one request.
        QCOMPARE(m_service->last("article.cate.save").fieldLines(),
                 (QStringList{"method=article.cate.save", "name=国内体育", "parent_id=5", "id=4"}));
        QVERIFY(d);
        QCOMPARE(d->nameField()->text(), QStringLiteral("国内体育"));
        QCOMPARE(p->selectedCategory(), Home);
        QCOMPARE(p->categories().records(), Sample);
        // Still the first load alone: a refused save must not cause another one.
        QCOMPARE(m_service->count("article.cate.search"), 1);

        // Saved: the moved category comes back under its new key, selected.
        const Map moved = category(4, "国内体育", "ccccccgggggg", {"体育"});
        // The key changes with the move, from "aaaaaabbbbbb" to "ccccccgggggg". The old selection
        // no longer matches a row, and the page has to take the new key from this reply.
        m_service->replyOnce("article.cate.save", savedReply(moved));
        m_service->reply("article.cate.search", listReply({Top, News, Sport, moved}));
        QVERIFY(Ui::click(d->submitButton()));
        QTRY_VERIFY(!d);
        QVERIFY(m_service->waitForRequest("article.cate.search", 2));
        QVERIFY(Ui::waitForOverlayGone());
        // The refused attempt and the accepted one; the dialog was used twice without being opened
        // again.
        QCOMPARE(m_service->count("article.cate.save"), 2);
        QCOMPARE(p->treeView()->shownKeys(), (QStringList{"aaaaaa", "cccccc", "ccccccgggggg"}));
        QCOMPARE(p->selectedKey(), QStringLiteral("ccccccgggggg"));
        QCOMPARE(p->nameLabel()->text(), QStringLiteral("国内体育"));
        QCOMPARE(labelColour(p->treeView(), QStringLiteral("ccccccgggggg")), Theme::Primary);
    }

    void deleteAsksForThePhraseAndClearsTheSelection()
    {
        QPointer<ArticleCategoryPage> p = openPage(Sample);
        QVERIFY(p);
        QVERIFY(tapNode(p, QStringLiteral("aaaaaa")));
        // The create dialog's "删除" deletes the selected category too.
        QPointer<CategoryDialog> d = openDialogBy(p->createLink());
        QVERIFY(d);
        QVERIFY(Ui::click(d->leftButton()));
        // The alert is looked up by itself while the category dialog stays open beneath it, which
        // is why d can still be checked afterwards.
        QTRY_VERIFY(currentAlert());
        QVERIFY(Ui::findByText(QStringLiteral("该操作将永久删除 分类新闻，且无法撤销。是否继续该操作？"), currentAlert()));
        // Closing the alert sends nothing.
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Close));
        QTRY_VERIFY(!currentAlert());
        // Counting right after the alert closes could miss a request that is sent a moment later,
        // so the service has to be idle and the events handled first.
        QVERIFY(m_service->waitForIdle());
        QCoreApplication::processEvents();
        QCOMPARE(m_service->count("article.cate.delete"), 0);
        QVERIFY(d);

        // Refused: the toast stays and the dialog stays open.
        m_service->replyOnce("article.cate.delete", failure(-1, "分类不存在或已被删除"));
        QVERIFY(Ui::click(d->leftButton()));
        QTRY_VERIFY(currentAlert());
        // The delete goes out only after the phrase is given; the request then names the category
        // by id, not by key.
        QVERIFY(answerPermanentDelete(currentAlert(), QStringLiteral("确认删除")));
        QVERIFY(errorToastStays(QStringLiteral("分类不存在或已被删除")));
        QCOMPARE(m_service->last("article.cate.delete").fieldLines(),
                 (QStringList{"method=article.cate.delete", "cate_id=3"}));
        QVERIFY(d);
        QCOMPARE(p->selectedCategory(), News);

        // Deleted: the dialog closes, the page loads again with nothing selected.
        m_service->reply("article.cate.search", listReply({Top, Sport}));
        // The refusal was used up by the first attempt, so this delete gets the service's default
        // answer, which the dialog takes as success.
        QVERIFY(Ui::click(d->leftButton()));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerPermanentDelete(currentAlert(), QStringLiteral("确认删除")));
        QTRY_VERIFY(!d);
        QVERIFY(m_service->waitForRequest("article.cate.search", 2));
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(m_service->count("article.cate.delete"), 2);
        QCOMPARE(m_service->count("article.cate.save"), 0);
        // An empty record and the key "0" together mean that nothing is selected, the same state
        // as after a first load.
        QVERIFY(p->selectedCategory().isEmpty());
        QCOMPARE(p->selectedKey(), QStringLiteral("0"));
        QCOMPARE(p->treeView()->shownKeys(), (QStringList{"cccccc"}));
        QCOMPARE(p->nameLabel()->text(), QStringLiteral("顶级分类"));
        QVERIFY(!p->editLink()->isVisible());
    }

    void allArticlesOpensTheListOfTheCategory()
    {
        QPointer<ArticleCategoryPage> p = openPage(Sample);
        QVERIFY(p);
        QVERIFY(Ui::click(p->articlesLink()));
        // Two pages, because the list opens over the category page and leaves it in place to
        // return to.
        QTRY_COMPARE(m_app->navigator()->pages().size(), 2);
        Page *list = m_app->topPage();
        QCOMPARE(list->metaObject()->className(), "ArticleListPage");
        QVERIFY(list->routeArgument());
        // Comparing the JSON text also fixes the order of the fields and the kind of value:
        // without a selection the id is null, not 0.
        QCOMPARE(Json::stringify(*list->routeArgument()), QStringLiteral(R"({"title":"分类：全部","cate_id":null})"));

        m_app->navigator()->pop();
        QTRY_COMPARE(m_app->topPage(), p.data());
        // The list was closed under its opening load's overlay, which goes with it.
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(tapNode(p, QStringLiteral("aaaaaabbbbbb")));
        QVERIFY(Ui::click(p->articlesLink()));
        QTRY_COMPARE(m_app->navigator()->pages().size(), 2);
        // With a selection the id is the number 4, and the title carries the category's name.
        QCOMPARE(Json::stringify(*m_app->topPage()->routeArgument()),
                 QStringLiteral(R"({"title":"分类：国内","cate_id":4})"));
    }

    // ------------------------------------------------------------ picker

    void pickerReturnsTheTappedCategory()
    {
        m_app->open(QStringLiteral("/blank"));
        // Held before the picker opens, since opening it sends the request. The dialog must appear
        // while the list is still loading.
        m_service->hold("article.cate.search");
        auto out = openPicker(listReply(Sample));
        QVERIFY(m_service->waitForRequest("article.cate.search"));
        QTRY_VERIFY(picker());
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        m_service->release("article.cate.search");
        QVERIFY(Ui::waitForOverlayGone());
        QPointer<CategoryPickerDialog> d = picker();
        QVERIFY(d);
        QVERIFY(Ui::findByText(QStringLiteral("选择文章分类"), d));
        QCOMPARE(d->treeView()->shownKeys(), (QStringList{"aaaaaa", "aaaaaabbbbbb", "cccccc"}));
        QVERIFY(!d->emptyView()->isVisible());
        QCOMPARE(d->treeView()->model().selectedKey, QString());
        // Three rows need no scroll bar once the dialog is laid out.
        auto *scroll = d->treeView()->findChild<QScrollArea *>();
        QVERIFY(scroll);
        // The bar may show until the layout has settled, so this waits where a single check could
        // fail by chance.
        QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
        Ui::saveShot(m_app->window(), QStringLiteral("article-category-picker"));
        // A node with children is a choice like any other.
        QVERIFY(Ui::click(d->treeView()->rowOf(QStringLiteral("aaaaaa"))));
        // One tap ends the picker; there is no button to confirm the choice.
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        QCOMPARE(*out->value, News);
        // Checked without waiting: by the time the outcome is done, the dialog must already be
        // deleted.
        QVERIFY(!d);
    }

    void pickerClosedGivesNothing_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("tree");
        // The last column tells whether the tree or the empty view is expected. A failed load
        // leaves the picker open with the empty view.
        QTest::newRow("tree") << listReply(Sample) << QString() << true;
        QTest::newRow("top entry only") << listReply({Top}) << QString() << false;
        QTest::newRow("failure") << failure(101, "网络连接失败01:连接被拒绝") << QStringLiteral("网络连接失败01:连接被拒绝")
                                 << false;
    }
    void pickerClosedGivesNothing()
    {
        QFETCH(QString, reply);
        QFETCH(QString, error);
        QFETCH(bool, tree);
        m_app->open(QStringLiteral("/blank"));
        auto out = openPicker(reply);
        QVERIFY(m_service->waitForRequest("article.cate.search"));
        QTRY_VERIFY(picker());
        if (error.isEmpty()) {
            QVERIFY(Ui::waitForOverlayGone());
        } else {
            QVERIFY(errorToastStays(error));
        }
        QPointer<CategoryPickerDialog> d = picker();
        // Exactly one of the two views is visible in each row.
        QCOMPARE(d->treeView()->isVisible(), tree);
        QCOMPARE(d->emptyView()->isVisible(), !tree);
        if (!tree)
            QCOMPARE(d->emptyView()->titleLabel()->text(), QStringLiteral("暂无分类"));
        QVERIFY(Ui::click(d->closeButton()));
        // Closing also completes the outcome. It is done but holds no value, so a caller can tell
        // it from a choice.
        QTRY_VERIFY(out->done);
        QVERIFY(!out->value);
        QVERIFY(!d);
    }
};

// Supplies main() with an application object and runs the slots of the class. The moc file has to
// be included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestArticleCategories)
#include "tst_article_categories.moc"
