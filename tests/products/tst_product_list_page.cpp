// The product list against the scripted service: paging (the count line, the
// loading cell, where paging ends), the card texts and pictures,
// the selection envelope of a delete and the rows that leave, an empty
// selection, the title and filter rules, the chips, and failures.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "content/articles/ArticleRowTile.h"
#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/PictureBox.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "products/list/ProductCard.h"
#include "products/list/ProductListPage.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"
#include "sites/LazyTileGrid.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using Kind = OverlayState::Kind;
using Fields = QList<std::pair<QString, QString>>;
using Ids = QList<qint64>;

namespace {

// Builds a record whose text fields follow from the id, so a check can derive the expected title
// and SKU from it: id 7 has title 商品7 and SKU-7. The fixed values matter too. The price check
// expects 10~20, the stock check 5, and the chip test category 4 named 女装. Changing one here
// breaks those tests.
Map product(qint64 id)
{
    return Map{{"id", id},
               {"title", QStringLiteral("商品%1").arg(id)},
               {"image", ""},
               {"currency", "USD"},
               {"min_price", qint64(10)},
               {"max_price", qint64(20)},
               {"stock_quantity", qint64(5)},
               {"sku", QStringLiteral("SKU-%1").arg(id)},
               {"cate_list", QVariantList{QVariant::fromValue(Map{{"id", qint64(4)}, {"name", "女装"}})}},
               {"tag_list", QVariantList{}}};
}

// The total is passed apart from the list, so a reply can claim more products than it carries, as
// the tests with 25 claimed and 10 delivered need.
QString listReply(const QList<Map> &list, qint64 total)
{
    QVariantList items;
    for (const Map &p : list)
        items.append(QVariant::fromValue(p));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"product_list", items}, {"total", total}});
}

// Code -1 marks the reply as failed where listReply has 0, and the message is the text the tests
// then look for in the error toast.
QString failure(const QString &message)
{
    return Json::stringify(Map{{"code", -1}, {"msg", message}});
}

// Answers "product.search" by page from a list of products.
struct ProductStore
{
    QList<Map> products;
    qint64 total = -1; // -1: the size of the list
    // Applies to page 2 and beyond; at 0 those pages are answered without an added wait.
    int laterPagesDelayMs = 0;

    // Pages count from 1. With 25 products and a limit of 10, page 3 takes mid(20, 10) and carries
    // the last 5, and page 4 starts past the end, where mid returns an empty list. That empty page
    // is how a store with a claimed total above its size lets the paging end.
    ScriptedReply answer(const RecordedRequest &request) const
    {
        const int page = request.field("page", "1").toInt();
        const int limit = request.field("limit", "10").toInt();
        const ScriptedReply reply = ScriptedReply::json(
            listReply(products.mid((page - 1) * limit, limit), total < 0 ? products.size() : total));
        // The first page is answered at once, so a test that slows the later pages still opens
        // quickly.
        return page > 1 ? reply.delayed(laterPagesDelayMs) : reply;
    }
};

// Both ends are included: products(11, 15) makes five records, and products(1, 10) fills one page
// of the default limit.
QList<Map> products(qint64 from, qint64 to)
{
    QList<Map> out;
    for (qint64 id = from; id <= to; ++id)
        out.append(product(id));
    return out;
}

// Drops the access token, so the tests can compare everything else a request sends. The result
// stays a list of pairs, not a map, because order counts in the comparison and a name such as
// product_check may occur several times.
Fields fieldsOf(const RecordedRequest &request)
{
    Fields fields = request.textFields();
    fields.removeIf([](const auto &f) { return f.first == QLatin1String("access_token"); });
    return fields;
}

} // namespace

// Qt Test runs init before and cleanup after every test function and every data row, so each case
// has its own service, store and application. The tests mostly open the page through openWith, act
// on its widgets, and then compare both the page's state and the requests the service recorded.
class TestProductListPage final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    // Shared with the search handler installed in init, so a change a test makes here, even after
    // init, shows in the next answer.
    std::shared_ptr<ProductStore> m_store;

    // Null when the page on top is of another type, so callers check it before use.
    ProductListPage *page() const { return qobject_cast<ProductListPage *>(m_app->topPage()); }

    // Fills the store, opens the page and returns once its first load has settled. A wait that
    // runs out yields null, so the caller's QVERIFY on the result reports it. The QPointer turns
    // null by itself if the page is deleted later in the test.
    QPointer<ProductListPage> openWith(const QList<Map> &list, std::optional<Map> argument = std::nullopt)
    {
        m_store->products = list;
        m_app->open(QStringLiteral("/product"), argument);
        QPointer<ProductListPage> p = page();
        // The request is awaited before the overlay, since an overlay that has not appeared yet
        // would also count as gone.
        if (!p || !m_service->waitForRequest("product.search") || !Ui::waitForOverlayGone())
            return nullptr;
        // Cards are looked up right after opening, so the grid must have finished building them.
        // An empty list has no cards to wait for.
        if (!list.isEmpty() && !QTest::qWaitFor([&] { return !p->grid()->isBuilding(); }))
            return nullptr;
        return p;
    }

    // Keeps the order of the rows, so comparing with a list of ids checks order as well as
    // content.
    static Ids rowIds(ProductListPage *p)
    {
        Ids ids;
        for (const Map &row : p->rows())
            ids.append(row.integer("id"));
        return ids;
    }

    // The maximum is that of the moment. When rows are added the range grows, and this has to be
    // called again to reach the new end.
    static void scrollToEnd(ProductListPage *p)
    {
        QScrollBar *bar = p->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
    }

private Q_SLOTS:
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        // Set before the application and its pages exist, so their requests go to the scripted
        // service from the first one on.
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        setServiceConfig(Map{{"ready", true}, {"open_product", true}});
        setCurrentAdmin(Map{{"id", qint64(1)}, {"username", "ops"}});
        m_store = std::make_shared<ProductStore>();
        // The handler captures this copy by value and not the test object, so it keeps the store
        // alive for as long as the service holds the handler.
        const std::shared_ptr<ProductStore> store = m_store;
        // The standing answer for searches. Replies queued with replyOnce are used up first, and
        // later requests fall back to this one.
        m_service->replyWith("product.search", [store](const RecordedRequest &r) { return store->answer(r); });
        m_app = std::make_unique<Ui::TestApp>();
    }

    void cleanup()
    {
        // The application goes before the service, so its pages are torn down while the service
        // they talk to still exists.
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // With 25 products and a limit of 10 the pages carry 10, 10 and 5, so the test passes through
    // a full page, another full page and a short last one.
    void pagesUntilEveryProductIsShown()
    {
        // Later pages take a while: the state after page 1 can be looked at.
        m_store->laterPagesDelayMs = 300;
        QPointer<ProductListPage> p = openWith(products(1, 25));
        QVERIFY(p);
        // Compares the complete request, so an extra, missing or reordered field fails. Opened
        // without an argument, the page sends 0 for both filters.
        QCOMPARE(fieldsOf(m_service->requests("product.search").first()),
                 (Fields{{"method", "product.search"}, {"page", "1"}, {"limit", "10"}, {"cate_id", "0"}, {"tag_id", "0"}}));
        QCOMPARE(p->rows().size(), qsizetype(10));
        QCOMPARE(p->countLabel()->text(), QStringLiteral("共发现 10/25 个商品"));
        QVERIFY(p->countLabel()->isVisible());
        scrollToEnd(p);
        // The footer is there only once the last cell has come into sight, hence the scroll before
        // it and the wait.
        QTRY_VERIFY(p->footer());
        QCOMPARE(p->footer()->text(), QStringLiteral("正在努力加载中..."));

        // Each time the last cell comes into sight the next page follows.
        QTRY_COMPARE(p->rows().size(), qsizetype(20));
        // Scrolls again at every poll, because the arrival of page 2 moves the end of the list
        // further down and one scroll might stop short of the new last cell.
        QVERIFY(QTest::qWaitFor([&] {
            scrollToEnd(p);
            return p->rows().size() == 25;
        }));
        QStringList pages;
        for (const RecordedRequest &request : m_service->requests("product.search"))
            pages.append(request.field("page"));
        // Also proves that the repeated scrolling asked for no page twice.
        QCOMPARE(pages, (QStringList{"1", "2", "3"}));
        QCOMPARE(rowIds(p).last(), qint64(25));
        scrollToEnd(p);
        QTRY_VERIFY(p->footer());
        QCOMPARE(p->footer()->text(), QString());
        // Waits for the service to fall quiet before counting, since a surplus fourth request
        // might otherwise arrive after the check.
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(m_service->count("product.search"), 3);

        // Scrolling 10 pixels or more hides the count line; back at the top it shows again.
        QScrollBar *bar = p->scrollArea()->verticalScrollBar();
        // The limit is exact: 10 hides the line and 9 shows it. The label is checked without a
        // wait, so it has to change within the scroll bar's own signal.
        bar->setValue(10);
        QVERIFY(!p->countLabel()->isVisible());
        bar->setValue(9);
        QVERIFY(p->countLabel()->isVisible());
        QCOMPARE(p->countLabel()->text(), QStringLiteral("共发现 25/25 个商品"));
        QCOMPARE(Ui::overlay().kind, Kind::None);
    }

    // The service claims 25. An empty page ends the paging; a full page of
    // products shown already (products added at the head moved the pages)
    // moves on to the next page, and paging ends at its short page.
    void pagingEndsOnlyWhereTheListEnds_data()
    {
        QTest::addColumn<QList<QList<Map>>>("laterPages");
        QTest::addColumn<QStringList>("pagesAsked");
        QTest::addColumn<QString>("count");
        // The outer list holds one later page, and that page is empty. No product is added, so the
        // count stays at 10 although 25 are claimed.
        QTest::newRow("empty page") << QList<QList<Map>>{{}} << QStringList{"1", "2"}
                                    << QStringLiteral("共发现 10/25 个商品");
        // Page 2 repeats ids 1 to 10 and adds no row, yet it is full, so page 3 is asked for. That
        // one brings 5 of 10 and ends the paging with 10 + 5 = 15 rows.
        QTest::newRow("page of shown products") << QList<QList<Map>>{products(1, 10), products(11, 15)}
                                                << QStringList{"1", "2", "3"}
                                                << QStringLiteral("共发现 15/25 个商品");
    }

    void pagingEndsOnlyWhereTheListEnds()
    {
        QFETCH(QList<QList<Map>>, laterPages);
        QFETCH(QStringList, pagesAsked);
        QFETCH(QString, count);
        // These queued replies are used in order, page 1 first, so the list handed to openWith
        // below does not decide what is shown. They have to be queued before the page opens.
        m_service->replyOnce("product.search", listReply(products(1, 10), 25));
        for (const QList<Map> &later : laterPages)
            m_service->replyOnce("product.search", listReply(later, 25));
        QPointer<ProductListPage> p = openWith(products(1, 10));
        QVERIFY(p);
        scrollToEnd(p);
        QVERIFY(m_service->waitForRequest("product.search", int(pagesAsked.size())));
        QTRY_VERIFY(p->isExhausted());
        QTRY_VERIFY(p->footer() && p->footer()->text().isEmpty());
        // Reaching the end once more after the paging has ended must not send a request, which the
        // comparison of pages below would reveal.
        scrollToEnd(p);
        QTRY_VERIFY(!p->grid()->isBuilding());
        QVERIFY(m_service->waitForIdle());
        QStringList pages;
        for (const RecordedRequest &request : m_service->requests("product.search"))
            pages.append(request.field("page"));
        QCOMPARE(pages, pagesAsked);
        const Ids shown = rowIds(p);
        // A set drops duplicates, so equal sizes mean that the repeated page put no product into
        // the rows a second time.
        QCOMPARE(QSet<qint64>(shown.cbegin(), shown.cend()).size(), shown.size());
        QCOMPARE(p->countLabel()->text(), count);
    }

    void priceText_data()
    {
        QTest::addColumn<QVariant>("low");
        QTest::addColumn<QVariant>("high");
        QTest::addColumn<QString>("text");
        QTest::newRow("same price") << QVariant(qint64(10)) << QVariant(qint64(10)) << "USD 10";
        QTest::newRow("range") << QVariant(qint64(10)) << QVariant(qint64(20)) << "USD 10~20";
        // The two prices are compared by value and not by type: integer 10 and decimal 10.0 are
        // one price, so no range is drawn.
        QTest::newRow("integer and decimal of one value") << QVariant(qint64(10)) << QVariant(10.0) << "USD 10";
        QTest::newRow("decimals") << QVariant(9.5) << QVariant(12.25) << "USD 9.5~12.25";
        // Prices that arrive as text are not reformatted: the trailing zero of 9.90 stays, as does
        // the comma of 1,000 in the next row.
        QTest::newRow("texts as they come") << QVariant("9.90") << QVariant("9.90") << "USD 9.90";
        QTest::newRow("text range") << QVariant("1,000") << QVariant("2,000") << "USD 1,000~2,000";
    }

    void priceText()
    {
        QFETCH(QVariant, low);
        QFETCH(QVariant, high);
        QFETCH(QString, text);
        // Holds just the three fields given here, so the text must not depend on the rest of a
        // product record.
        Map p{{"currency", "USD"}, {"min_price", low}, {"max_price", high}};
        QCOMPARE(productPriceText(p), text);
    }

    void cardShowsTheRecord()
    {
        Map chips = product(1);
        chips.insert("cate_list", QVariantList{QVariant::fromValue(Map{{"id", qint64(4)}, {"name", "服饰"}}),
                                               QVariant::fromValue(Map{{"id", qint64(9)}, {"name", "女装"}})});
        chips.insert("tag_list", QVariantList{QVariant::fromValue(Map{{"id", qint64(2)}, {"name", "新品"}})});
        // The path must be answered before the page opens, since the card fetches its picture as
        // soon as it is filled.
        m_service->replyPath("/static/product/a.png",
                             ScriptedReply::raw(Ui::pngBytes(QColor(0x53, 0x6D, 0xFE), QSize(64, 64)), "image/png"));
        chips.insert("image", m_service->baseUrl() + "/static/product/a.png");
        Map script = product(2);
        script.insert("image", "file:///etc/passwd");
        Map none = product(3);
        // A stock quantity may be text instead of a number, and the card then shows that text
        // after its label.
        none.insert("stock_quantity", "有货");
        QPointer<ProductListPage> p = openWith({chips, script, none});
        QVERIFY(p);

        ProductCard *card = p->card(1);
        QVERIFY(card);
        QCOMPARE(card->titleLabel()->text(), QStringLiteral("商品1"));
        QCOMPARE(card->priceLabel()->text(), QStringLiteral("USD 10~20"));
        QCOMPARE(card->stockLabel()->text(), QStringLiteral("库存：5"));
        QCOMPARE(card->skuLabel()->text(), QStringLiteral("SKU：SKU-1"));
        QStringList cateNames;
        for (QWidget *chip : card->categoryChips())
            cateNames.append(chip->accessibleName());
        QCOMPARE(cateNames, (QStringList{"服饰", "女装"}));
        QCOMPARE(card->tagChips().size(), 1);
        QCOMPARE(card->tagChips().first()->accessibleName(), QStringLiteral("新品"));
        QVERIFY(card->picture()->isVisible());
        QVERIFY(!card->noPictureLabel()->isVisible());
        // The picture arrives over the network after the card is built, so it is waited for, while
        // the box itself is visible from the start.
        QTRY_VERIFY(card->picture()->hasPicture());
        Ui::saveShot(m_app->window(), QStringLiteral("product_list"));

        // Only http and https pictures are fetched: anything else draws "(>_<)".
        for (qint64 id : {2, 3}) {
            // Product 2 has a file address and product 3 an empty one. The picture box must have
            // no source in either case, so hiding it while it still loads would fail.
            QVERIFY(p->card(id)->noPictureLabel()->isVisible());
            QVERIFY(!p->card(id)->picture()->isVisible());
            QVERIFY(p->card(id)->picture()->source().isEmpty());
        }
        QCOMPARE(p->card(3)->stockLabel()->text(), QStringLiteral("库存：有货"));
    }

    // The totals follow from 25 claimed and 10 shown: deleting all ten leaves 15, sparing 2 and 5
    // deletes eight and leaves 17, and ticking 3 and 7 leaves 23. Under select-all the request
    // carries the exceptions and no ticked ids.
    void deleteSendsTheSelection_data()
    {
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<Ids>("toggled"); // unticked under select-all, else ticked
        QTest::addColumn<Fields>("sent");
        QTest::addColumn<Ids>("remaining");
        QTest::addColumn<qint64>("total");
        // The order of the fields is part of the expectation: ticked ids come before product_tag
        // and unticked ones after it, which is why each row adds product_tag itself.
        const Fields filter{{"method", "product.delete"}, {"product_cate", "0"}};
        QTest::newRow("select-all, nothing unticked")
            << true << Ids{} << (filter + Fields{{"product_tag", "0"}}) << Ids{} << qint64(15);
        QTest::newRow("select-all, 2 and 5 unticked")
            << true << Ids{2, 5}
            << (filter + Fields{{"product_tag", "0"}, {"product_un_check", "2"}, {"product_un_check", "5"}})
            << Ids{2, 5} << qint64(17);
        QTest::newRow("3 and 7 ticked")
            << false << Ids{3, 7}
            << (filter + Fields{{"product_check", "3"}, {"product_check", "7"}, {"product_tag", "0"}})
            << Ids{1, 2, 4, 5, 6, 8, 9, 10} << qint64(23);
    }

    void deleteSendsTheSelection()
    {
        QFETCH(bool, selectAll);
        QFETCH(Ids, toggled);
        QFETCH(Fields, sent);
        QFETCH(Ids, remaining);
        QFETCH(qint64, total);
        // 25 products, of which the service hands out only the first page.
        m_store->total = 25;
        QPointer<ProductListPage> p = openWith(products(1, 10));
        QVERIFY(p);
        // Page 2 comes back empty and ends the paging before anything is ticked, so ten rows stand
        // against a total of 25 and no load is under way during the delete.
        scrollToEnd(p);
        QTRY_VERIFY(p->isExhausted());
        QVERIFY(m_service->waitForIdle());
        QVERIFY(!p->deleteLink()->isVisible());
        if (selectAll) {
            p->selectAllBox()->toggle();
            QTRY_VERIFY(p->checkAll());
            QCOMPARE(p->selectAllLabel()->text(), QStringLiteral("取消全选"));
        }
        // The box itself and the strip around it both flip a row.
        for (int i = 0; i < toggled.size(); ++i) {
            ProductCard *card = p->card(toggled.at(i));
            QVERIFY(card);
            // Alternates by position: of 2 and 5, the first is flipped by its box and the second
            // by its strip.
            if (i % 2 == 0)
                card->checkbox()->toggle();
            else
                QVERIFY(Ui::click(card->tickStrip()));
        }
        // Under select-all the toggled ids are exceptions, otherwise they are the selection. The
        // other list has to stay empty in both cases.
        QTRY_COMPARE(selectAll ? p->uncheckIds() : p->checkIds(), toggled);
        QCOMPARE(selectAll ? p->checkIds() : p->uncheckIds(), Ids{});
        // One exception is enough to turn the label back to 全选, although select-all itself is
        // still on.
        QCOMPARE(p->selectAllLabel()->text(),
                 selectAll && toggled.isEmpty() ? QStringLiteral("取消全选") : QStringLiteral("全选"));
        QVERIFY(p->deleteLink()->isVisible());

        QVERIFY(Ui::click(p->deleteLink()));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("删除商品"));
        QCOMPARE(currentAlert()->description(), QStringLiteral("此操作无法撤销，是否确认删除选中商品？"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QVERIFY(m_service->waitForRequest("product.delete"));
        QCOMPARE(fieldsOf(m_service->last("product.delete")), sent);
        // The overlay goes when the delete has been handled, so rows and total are read after
        // that.
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(rowIds(p), remaining);
        QCOMPARE(p->total(), total);
        QCOMPARE(p->emptyView()->isVisible(), remaining.isEmpty());
        // Removing rows moves the remaining cards, so each id must still lead to a card that holds
        // that very product.
        for (qint64 id : remaining)
            QVERIFY(p->card(id) && p->card(id)->productId() == id);
        // The selection stays as it was, and with it the delete link.
        QCOMPARE(p->checkAll(), selectAll);
        QVERIFY(p->deleteLink()->isVisible());
    }

    // Under select-all a row's tick works on the list of exceptions: unticking 3 adds it, and
    // ticking it again takes it out without putting it into the ticked ids.
    void tickingUnderSelectAllRemovesTheException()
    {
        QPointer<ProductListPage> p = openWith(products(1, 5));
        QVERIFY(p);
        p->selectAllBox()->toggle();
        QTRY_VERIFY(p->checkAll());
        p->card(3)->checkbox()->toggle();
        QTRY_COMPARE(p->uncheckIds(), Ids{3});
        QVERIFY(!p->card(3)->checkbox()->isChecked());
        // The strip is reachable once the grid's layout has run.
        QVERIFY(QTest::qWaitFor([&] { return Ui::click(p->card(3)->tickStrip()); }));
        QCOMPARE(p->uncheckIds(), Ids{});
        QCOMPARE(p->checkIds(), Ids{});
        QVERIFY(p->card(3)->checkbox()->isChecked());
        QCOMPARE(p->selectAllLabel()->text(), QStringLiteral("取消全选"));
        // Select-all off clears both lists and every box.
        p->selectAllBox()->toggle();
        QTRY_VERIFY(!p->checkAll());
        QVERIFY(!p->deleteLink()->isVisible());
        QVERIFY(!p->card(1)->checkbox()->isChecked());
    }

    // The selection is checked at two moments: when a button is pressed, and again when the
    // confirmation is answered.
    void nothingSelectedAsksToChoose()
    {
        QPointer<ProductListPage> p = openWith(products(1, 5));
        QVERIFY(p);
        QVERIFY(Ui::click(p->publishButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("请选择商品")));
        QVERIFY(!m_app->topDialog());
        // The toast stays until it is tapped, and it has to be gone before the next clicks.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // A selection emptied after the confirmation opened sends nothing either.
        p->card(2)->checkbox()->toggle();
        QTRY_COMPARE(p->checkIds(), Ids{2});
        QVERIFY(Ui::click(p->deleteLink()));
        QTRY_VERIFY(currentAlert());
        // Changes the selection through the page itself, since the open confirmation lies over the
        // cards.
        p->setTicked(2, false);
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("请选择商品")));
        QCOMPARE(m_service->count("product.delete"), 0);
        Ui::tapOverlay();

        // With a selection the publish dialog opens.
        p->card(4)->checkbox()->toggle();
        QTRY_COMPARE(p->checkIds(), Ids{4});
        QVERIFY(Ui::click(p->publishButton()));
        QTRY_VERIFY(m_app->topDialog());
    }

    void titleAndFilter_data()
    {
        QTest::addColumn<bool>("withMap");
        QTest::addColumn<Map>("argument");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("cateId");
        QTest::addColumn<QString>("tagId");
        // Without an argument the title is empty, while an argument that merely lacks a title
        // gives 全部商品. That is why the test passes nullopt here and not an empty map.
        QTest::newRow("no map") << false << Map{} << "" << "0" << "0";
        QTest::newRow("map without a title") << true << Map{{"hide_back_button", true}} << "全部商品" << "0" << "0";
        QTest::newRow("category chip") << true << Map{{"title", "分类：女装"}, {"cate_id", qint64(4)}} << "分类：女装"
                                       << "4" << "0";
        QTest::newRow("tag chip") << true << Map{{"title", "标签：新品"}, {"tag_id", qint64(2)}} << "标签：新品" << "0"
                                  << "2";
    }

    void titleAndFilter()
    {
        QFETCH(bool, withMap);
        QFETCH(Map, argument);
        QFETCH(QString, title);
        QFETCH(QString, cateId);
        QFETCH(QString, tagId);
        QPointer<ProductListPage> p = openWith(products(1, 3), withMap ? std::optional<Map>(argument) : std::nullopt);
        QVERIFY(p);
        QCOMPARE(p->frame()->title(), title);
        const RecordedRequest search = m_service->last("product.search");
        QCOMPARE(search.field("cate_id"), cateId);
        QCOMPARE(search.field("tag_id"), tagId);
        // Select-all gives the delete something to send. Calling deleteSelectedProducts directly
        // skips the confirmation, as this test is about the filter alone.
        p->selectAllBox()->toggle();
        QTRY_VERIFY(p->checkAll());
        p->deleteSelectedProducts();
        QVERIFY(m_service->waitForRequest("product.delete"));
        // The delete has to carry the filter the list was searched with, under other field names.
        // With select-all on, the request names no ids, so the filter is what limits it to this
        // category or tag.
        QCOMPARE(m_service->last("product.delete").field("product_cate"), cateId);
        QCOMPARE(m_service->last("product.delete").field("product_tag"), tagId);
    }

    void chipOpensAnotherListAndBackKeepsThisOne()
    {
        QPointer<ProductListPage> p = openWith(products(1, 5));
        QVERIFY(p);
        p->card(2)->checkbox()->toggle();
        QTRY_COMPARE(p->checkIds(), Ids{2});
        QVERIFY(Ui::click(p->card(1)->categoryChips().first()));
        // The chip puts a second page of the same type on top, so a new page is recognised by its
        // pointer.
        QTRY_VERIFY(page() && page() != p);
        QPointer<ProductListPage> narrowed = page();
        QCOMPARE(narrowed->frame()->title(), QStringLiteral("分类：女装"));
        QVERIFY(m_service->waitForRequest("product.search", 2));
        QCOMPARE(m_service->last("product.search").field("cate_id"), QStringLiteral("4"));
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(narrowed->checkIds(), Ids{});
        QVERIFY(narrowed->frame()->backButton());
        QVERIFY(Ui::click(narrowed->frame()->backButton()));
        // Going back must show the very same page object, with its rows and tick intact, and the
        // count of two searches shows that it did not load again.
        QTRY_COMPARE(page(), p.data());
        QCOMPARE(p->rows().size(), qsizetype(5));
        QCOMPARE(p->checkIds(), Ids{2});
        QCOMPARE(m_service->count("product.search"), 2);
    }

    // Cards that leave sight are filled again for the products that come
    // into it: each shows its own product, tick and chips (a chip opens its
    // own item), and the list shows at every step what a fresh paint shows.
    void cardsThatLeaveSightShowTheProductsComingIntoIt()
    {
        QList<Map> all;
        for (qint64 id = 1; id <= 40; ++id) {
            Map item = product(id);
            QVariantList cates;
            // Between one and three chips, by id: 3 has one, 40 has two, 2 has three. Reused cards
            // therefore have to add and remove chips. Chip ids are id * 10 + n, so those of
            // product 40 are 400 and 401.
            for (qint64 n = 0; n < id % 3 + 1; ++n)
                cates.append(QVariant::fromValue(Map{{"id", id * 10 + n}, {"name", QStringLiteral("类目%1-%2").arg(id).arg(n)}}));
            item.insert("cate_list", cates);
            all.append(item);
        }
        QPointer<ProductListPage> p = openWith(all);
        QVERIFY(p);
        p->card(2)->checkbox()->toggle();
        QTRY_COMPARE(p->checkIds(), Ids{2});
        // Remembers the card objects of the opening, so the end of the test can tell a reused card
        // from a newly built one.
        const QList<ProductCard *> first = p->cards();
        QScrollBar *bar = p->scrollArea()->verticalScrollBar();
        QWidget *viewport = p->scrollArea()->viewport();
        // Between the cards the page's surface shows.
        const QRect cell = p->grid()->cellRect(0);
        // QRect::bottom() is the last row of pixels inside the cell, so one more pixel leaves it,
        // and half the spacing lands in the middle of the gap.
        const QPoint gap = p->grid()->mapTo(viewport, QPoint(cell.center().x(), cell.bottom() + 1 + p->grid()->spacing() / 2));
        QTRY_COMPARE(Ui::pixelsUnlikeAFreshPaint(viewport), 0);
        QCOMPARE(QColor(Ui::shownOnScreen(viewport).pixel(gap)), Theme::Surface);
        // Runs until the bar is at its end and all 40 rows are loaded. The cap of 300 steps turns
        // a list that stops growing into a failed size check instead of an endless loop.
        for (int step = 0; step < 300 && (bar->value() < bar->maximum() || p->rows().size() < all.size()); ++step) {
            const qsizetype rows = p->rows().size();
            // At the end of the range the next step could not move, so the next page has to arrive
            // first and extend it.
            if (bar->value() == bar->maximum())
                QTRY_VERIFY(p->rows().size() > rows);
            bar->setValue(bar->value() + 3 * bar->singleStep());
            QTRY_COMPARE_WITH_TIMEOUT(Ui::pixelsUnlikeAFreshPaint(viewport), 0, 2000);
        }
        QCOMPARE(p->rows().size(), all.size());
        QTRY_VERIFY(!p->grid()->isBuilding());
        int carriedOn = 0;
        for (ProductCard *card : p->cards()) {
            const qint64 id = card->productId();
            QCOMPARE(card->titleLabel()->text(), QStringLiteral("商品%1").arg(id));
            QCOMPARE(card->checkbox()->isChecked(), id == 2);
            QCOMPARE(card->categoryChips().size(), id % 3 + 1);
            for (qsizetype n = 0; n < card->categoryChips().size(); ++n)
                QCOMPARE(card->categoryChips().at(n)->accessibleName(), QStringLiteral("类目%1-%2").arg(id).arg(n));
            // Counts cards that existed at the opening and now show a product beyond 20, which the
            // first page did not contain.
            carriedOn += first.contains(card) && id > 20;
        }
        // Without one such card the checks in the loop would prove nothing about reuse, as they
        // would hold for freshly built cards too.
        QVERIFY(carriedOn > 0);
        ProductCard *last = p->card(40);
        QVERIFY(last);
        QVERIFY(Ui::click(last->categoryChips().at(1)));
        QTRY_VERIFY(page() && page() != p);
        QCOMPARE(page()->frame()->title(), QStringLiteral("分类：类目40-1"));
        // Four searches loaded the 40 products in tens, so the fifth is the one from the chip's
        // list.
        QVERIFY(m_service->waitForRequest("product.search", 5));
        QCOMPARE(m_service->last("product.search").field("cate_id"), QStringLiteral("401"));
    }

    void failuresKeepTheirToast()
    {
        // A failed opening load leaves its toast over the empty state.
        m_service->replyOnce("product.search", failure("数据库忙"));
        // Opened by hand and not through openWith, which waits for the overlay to go and would
        // give up on a toast that stays.
        m_store->products = products(1, 5);
        m_app->open(QStringLiteral("/product"));
        QPointer<ProductListPage> p = page();
        QVERIFY(p);
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("数据库忙")));
        // The opening's end does not take the toast away.
        QTRY_VERIFY(p->hasOpened());
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QVERIFY(p->emptyView()->isVisible());
        QCOMPARE(p->emptyView()->titleLabel()->text(), QStringLiteral("暂无商品，点击右上角按钮导入商品。"));
        // The failed load must not advance the page number, or the retry below would skip the
        // first ten products.
        QCOMPARE(p->nextPage(), 1);
        Ui::tapOverlay();

        // The same page is asked for again.
        p->loadProductPage();
        QVERIFY(m_service->waitForRequest("product.search", 2));
        QCOMPARE(m_service->last("product.search").field("page"), QStringLiteral("1"));
        QTRY_COMPARE(p->rows().size(), qsizetype(5));

        // A failed delete keeps rows and selection.
        m_service->replyOnce("product.delete", failure("删除失败"));
        p->selectAllBox()->toggle();
        QTRY_VERIFY(p->checkAll());
        p->deleteSelectedProducts();
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("删除失败")));
        // Rows and total may shrink only after a successful delete, and the kept selection lets
        // the same delete be tried again.
        QCOMPARE(p->rows().size(), qsizetype(5));
        QCOMPARE(p->total(), qint64(5));
        QVERIFY(p->checkAll());
    }
};

// The class carries Q_OBJECT inside a .cpp file, so its generated meta-object code has to be
// included here, after the class is defined.
QTEST_MAIN(TestProductListPage)
#include "tst_product_list_page.moc"
