// The product list as an operator works it against the real moorcell: the
// empty state of a fresh service, imports from two sites started from the
// list with one of them stopped midway, paging down a longer list, the lists
// narrowed from a card's category chip, the category page and the tag page,
// and select-all with two rows unticked then deleted.

#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"
#include "support/MoorcellSites.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/TextHelpers.h"
#include "controls/FormControls.h"
#include "products/categories/ProductCategoryPage.h"
#include "products/categories/ProductTagPage.h"
#include "products/import/ProductImportDialog.h"
#include "products/list/ProductCard.h"
#include "products/list/ProductListPage.h"
#include "service/Preferences.h"

#include <QCheckBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// Upper bound for waits on the service. The waits return as soon as their condition holds, so a
// larger value only delays a failure. QTRY macros written without it use Qt Test's own five
// seconds.
constexpr int ServiceWaitMs = 15000;
const QString Username = QStringLiteral("merchant");
const QString Password = QStringLiteral("Passw0rd!m");
// Products a CSV file adds after the site import, so that the list spans pages.
constexpr int CsvProducts = 15;

// Keeps the order of the rows, so comparing two results checks the sorting as well as the
// membership.
QList<qint64> idsOf(const QList<Map> &rows)
{
    QList<qint64> ids;
    for (const Map &row : rows)
        ids.append(row.integer("id"));
    return ids;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one service and one
// account, so each builds on the products left by those before. The import leaves 6, the CSV file
// makes it 21, the three narrowing slots only read, and the last slot deletes down to 2. A slot
// run alone or moved finds other counts and fails. Expected values come from direct service calls,
// which are then compared with what the pages hold.
class TestE2eProductList final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    QString m_token;
    // Exactly two ids once initTestCase has passed: the import slot keeps the products of the
    // first site and stops the import of the last.
    QList<qint64> m_sites;
    std::unique_ptr<Ui::TestApp> m_app;

    // Sends the token held in m_token, so it is of use only after initTestCase has signed in.
    Map call(const QString &method, const MoorcellCalls::Fields &fields = {})
    {
        return MoorcellCalls::call(m_service.apiUrl(), method, fields, m_token);
    }

    // Every product of the filter as the service lists it (newest first).
    QList<qint64> serviceIds(qint64 cateId = 0, qint64 tagId = 0)
    {
        // Asks for everything in one page, with zero leaving a filter off. The limit of 100 must
        // stay above the number of products: 6 + 15 = 21 fits, but with CsvProducts above 94 the
        // list would be cut short and the comparisons with the page would fail.
        const Map reply = call(QStringLiteral("product.search"), {{"page", "1"},
                                                                  {"limit", "100"},
                                                                  {"cate_id", QString::number(cateId)},
                                                                  {"tag_id", QString::number(tagId)}});
        QList<qint64> ids;
        for (const QVariant &item : reply.list("product_list"))
            ids.append(toMap(item).integer("id"));
        return ids;
    }

    // The list page on top once its opening load ended.
    ProductListPage *openedListPage()
    {
        ProductListPage *page = nullptr;
        // The top page is looked up again on every try, since it may change while waiting. A page
        // of another type casts to null and counts as not there yet. On a timeout the result is
        // null even if a list page was found that never finished opening, so callers check it
        // before use.
        if (!QTest::qWaitFor([&] {
                page = qobject_cast<ProductListPage *>(m_app->topPage());
                return page && page->hasOpened();
            },
                             ServiceWaitMs))
            return nullptr;
        return page;
    }

    // Scrolls to the end until every product of the page's filter is loaded.
    static bool loadEverything(ProductListPage *page)
    {
        return QTest::qWaitFor(
            [page] {
                // The maximum grows as further cards are added, so the bar is pushed to the new
                // end on each try, and left alone while a load is running. With 21 products in
                // pages of 10 the rows go 10, 20, 21 and the wait ends.
                if (!page->isLoading())
                    page->scrollArea()->verticalScrollBar()->setValue(page->scrollArea()->verticalScrollBar()->maximum());
                return !page->isLoading() && page->rows().size() >= page->total();
            },
            ServiceWaitMs);
    }

    // The list a filter chip opened: narrowed to that filter, with every
    // product the service lists for it once paged to its end.
    void verifyNarrowedList(qint64 cateId, qint64 tagId)
    {
        // Takes whichever list page is on top. A caller that starts from a list page itself must
        // first wait for that page to be replaced, or the old one is checked here.
        ProductListPage *narrowed = openedListPage();
        QVERIFY(narrowed);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QCOMPARE(narrowed->cateId(), cateId);
        QCOMPARE(narrowed->tagId(), tagId);
        QVERIFY(loadEverything(narrowed));
        const QList<qint64> expected = serviceIds(cateId, tagId);
        QVERIFY(!expected.isEmpty());
        // Together with the check above this proves that the filter did something: were it ignored
        // by both page and service, both would hold all 21 products and the comparisons below
        // would still agree.
        QVERIFY(expected.size() < 6 + CsvProducts);
        QCOMPARE(narrowed->total(), qint64(expected.size()));
        QCOMPARE(idsOf(narrowed->rows()), expected);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_service.setSetting(QStringLiteral("site_build_step_ms"), QStringLiteral("20"));
        // The import slot has to catch a task while it runs and stop it, so the product step is
        // set far longer than the site build step.
        m_service.setSetting(QStringLiteral("product_step_ms"), QStringLiteral("700"));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        m_token = signInToMoorcell(m_service, Username, Password);
        QVERIFY(!m_token.isEmpty());
        // The tests' own calls pass m_token directly; this entry is for the app. Each slot writes
        // it again before opening a page.
        appPreferences().setText("access_token", m_token);
        m_sites = buildSitesOnMoorcell(QStringLiteral("10.9.0.52"),
                                       {QStringLiteral("linen.example.com"), QStringLiteral("brass.example.com")});
        // With a single site first() and last() would be the same id, and the import slot would
        // stop the very import it expects to finish.
        QCOMPARE(m_sites.size(), 2);
        m_app = std::make_unique<Ui::TestApp>();
    }

    void cleanupTestCase()
    {
        // The window goes before the service, so no page is left calling a service that has
        // stopped. This also runs after a failed initTestCase, when m_app may still be null, which
        // reset() accepts.
        m_app.reset();
        m_service.stop();
    }

    // Needs a service without products, so it has to stay the first slot.
    void importFromTwoSitesStoppingOne()
    {
        appPreferences().setText("access_token", m_token);
        m_app->open(QStringLiteral("/product"));
        ProductListPage *page = openedListPage();
        QVERIFY(page);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QCOMPARE(page->total(), qint64(0));
        // The empty view and the scroll area take each other's place: with a total of 0 only the
        // former may be visible.
        QVERIFY(page->emptyView()->isVisible());
        QVERIFY(!page->scrollArea()->isVisible());
        QVERIFY(Ui::findByText(QStringLiteral("暂无商品，点击右上角按钮导入商品。"), page));

        QVERIFY(Ui::click(page->importLink()));
        ProductImportDialog *d = nullptr;
        // The macro evaluates its expression again on each try, so the assignment inside it
        // repeats until the dialog is on top.
        QTRY_VERIFY((d = qobject_cast<ProductImportDialog *>(m_app->topDialog())) != nullptr);
        // Turns null when the dialog is destroyed, which the last line of this slot waits for. The
        // plain pointer d would dangle by then and must not be used after the close button is
        // clicked.
        QPointer<ProductImportDialog> dialog(d);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        const qint64 kept = m_sites.first();
        const qint64 stopped = m_sites.last();
        for (const qint64 site : {kept, stopped}) {
            // The row may not exist yet, so its null check comes before the button is asked for.
            QTRY_VERIFY(d->row(site) && Ui::isReachable(d->row(site)->importButton()));
            QVERIFY(Ui::click(d->row(site)->importButton()));
            Alert *alert = nullptr;
            QTRY_VERIFY((alert = currentAlert()) != nullptr);
            QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
            QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已成功加入计划任务"), ServiceWaitMs));
            // The toast lies over the dialog: tapped away.
            Ui::tapOverlay();
            QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        }
        // Stopped while it runs: its layer goes and it adds nothing.
        QTRY_VERIFY_WITH_TIMEOUT(d->row(stopped)->showsTask(), ServiceWaitMs);
        QTRY_VERIFY(Ui::isReachable(d->row(stopped)->stopButton()));
        QVERIFY(Ui::click(d->row(stopped)->stopButton()));
        QTRY_VERIFY_WITH_TIMEOUT(!d->row(stopped)->showsTask(), ServiceWaitMs);
        // With the task gone the row offers its import button again.
        QVERIFY(Ui::isReachable(d->row(stopped)->importButton()));
        // The other runs to its end.
        QTRY_VERIFY_WITH_TIMEOUT(!d->row(kept)->showsTask(), ServiceWaitMs);
        // Each try asks the service afresh. The six products are those of the first site, and the
        // later slots count on that number.
        QTRY_COMPARE_WITH_TIMEOUT(serviceIds().size(), 6, ServiceWaitMs);
        // Nothing comes late from the stopped one: a poll later the count holds.
        QTRY_VERIFY(d->importTasks().isEmpty());
        QCOMPARE(serviceIds().size(), 6);
        const Map first = call(QStringLiteral("product.search"), {{"page", "1"}, {"limit", "10"}, {"cate_id", "0"}, {"tag_id", "0"}});
        // The count alone cannot tell which site the products came from, but the sku prefix can:
        // for site 3 it is "W3-". The dash matters, since "W3" would also match site 31.
        for (const QVariant &item : first.list("product_list"))
            QVERIFY(toMap(item).text("sku").startsWith(QStringLiteral("W%1-").arg(kept)));

        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QVERIFY(Ui::click(d->closeButton()));
        QTRY_VERIFY(!dialog);
    }

    void pageDownALongerList()
    {
        QString csv = QStringLiteral("标题,最低价\n");
        // Gives rows from "铜制台灯1,11" to "铜制台灯15,25", so that titles and prices all differ.
        for (int i = 1; i <= CsvProducts; ++i)
            csv += QStringLiteral("铜制台灯%1,%2\n").arg(i).arg(10 + i);
        // The file goes straight to the service, not through the import dialog: this slot is about
        // paging only.
        const Map imported = MoorcellCalls::callWithFile(m_service.apiUrl(), QStringLiteral("product.import.csv"), {},
                                                         {QStringLiteral("file"), QStringLiteral("lamps.csv"), csv.toUtf8()},
                                                         m_token);
        QCOMPARE(MoorcellCalls::codeOf(imported), 0);
        const QList<qint64> all = serviceIds();
        QCOMPARE(all.size(), 6 + CsvProducts);

        appPreferences().setText("access_token", m_token);
        m_app->open(QStringLiteral("/product"));
        ProductListPage *page = openedListPage();
        QVERIFY(page);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QCOMPARE(page->total(), qint64(all.size()));
        // The first load brings one page of 10, which leaves 11 products for the scrolling below.
        QCOMPARE(page->rows().size(), 10);
        QVERIFY(page->scrollArea()->isVisible());
        // Scrolled to its end, the grid asks for the next pages in turn.
        QVERIFY(loadEverything(page));
        // 21 products fill pages of 10, 10 and 1, so after three loads the next page would be the
        // fourth. A higher number would mean a page was asked for beyond the end.
        QCOMPARE(page->nextPage(), 4);
        QCOMPARE(idsOf(page->rows()), all);
        QScrollBar *bar = page->scrollArea()->verticalScrollBar();
        // The comma expression scrolls to the end again on every try and then looks for the last
        // card, because the range of the bar can still grow after the rows are loaded.
        QTRY_VERIFY((bar->setValue(bar->maximum()), page->card(all.last()) && Ui::isReachable(page->card(all.last()))));
        QCOMPARE(Ui::overlay().kind, Kind::None);
        Ui::saveShot(m_app->window(), QStringLiteral("e2e-product-list-paged"));
    }

    void narrowFromACardChip()
    {
        appPreferences().setText("access_token", m_token);
        m_app->open(QStringLiteral("/product"));
        ProductListPage *page = openedListPage();
        QVERIFY(page);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        // The site's products, older than the file's, carry categories.
        QVERIFY(loadEverything(page));
        QScrollBar *bar = page->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        ProductCard *card = nullptr;
        QTRY_VERIFY([&] {
            // There is no break, so the last card with chips wins, which is the one nearest to the
            // end the bar was just moved to.
            for (ProductCard *c : page->cards())
                if (!c->categoryChips().isEmpty())
                    card = c;
            return card != nullptr;
        }());
        QVERIFY(card);
        // The card gives only its product id, so the product's data is found by its position among
        // the rows. The first entry of cate_list is taken to belong to the first chip, which is
        // the one clicked below.
        const Map product = page->rows().at(idsOf(page->rows()).indexOf(card->productId()));
        const Map cate = toMap(product.list("cate_list").first());
        page->scrollArea()->ensureWidgetVisible(card);
        QTRY_VERIFY(Ui::isReachable(card->categoryChips().first()));
        QVERIFY(Ui::click(card->categoryChips().first()));

        // Both pages are of the same type, so without this wait verifyNarrowedList could pick up
        // the page being left.
        QTRY_VERIFY(m_app->topPage() != page);
        verifyNarrowedList(cate.integer("id"), 0);
        // A failed check inside the helper returns from the helper only. Without this test the
        // slot would go on with a page that may be null or wrong.
        if (QTest::currentTestFailed())
            return;
        auto *narrowed = qobject_cast<ProductListPage *>(m_app->topPage());
        QCOMPARE(narrowed->title(), QStringLiteral("分类：") + cate.text("name"));
        QVERIFY(idsOf(narrowed->rows()).contains(product.integer("id")));
    }

    void narrowFromTheCategoryPage()
    {
        appPreferences().setText("access_token", m_token);
        m_app->open(QStringLiteral("/product/cate"));
        ProductCategoryPage *cates = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((cates = qobject_cast<ProductCategoryPage *>(m_app->topPage())) && cates->hasOpened(),
                                 ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QVERIFY(!cates->topCategories().isEmpty());
        // Unfold the first top category that has categories under it.
        QWidget *chip = nullptr;
        Map child;
        for (const Map &top : cates->topCategories()) {
            const QString key = top.text("uni_key");
            QVERIFY(cates->card(key));
            cates->scrollArea()->ensureWidgetVisible(cates->card(key));
            QVERIFY(Ui::click(cates->card(key)));
            // Children are read only once the card is unfolded and the overlay is gone; read
            // earlier, a category could look childless and be passed over.
            QTRY_VERIFY_WITH_TIMEOUT(cates->isUnfolded(key), ServiceWaitMs);
            QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
            if (!cates->children(key).isEmpty()) {
                child = cates->children(key).first();
                // value(0) gives null when there are no chips, where first() would not be allowed.
                // The check after the loop thus covers both a missing chip and the case that no
                // top category has children.
                chip = cates->card(key)->chips().value(0);
                break;
            }
        }
        QVERIFY(chip);
        cates->scrollArea()->ensureWidgetVisible(chip);
        QTRY_VERIFY(Ui::isReachable(chip));
        QVERIFY(Ui::click(chip));

        verifyNarrowedList(child.integer("id"), 0);
    }

    void narrowFromTheTagPage()
    {
        appPreferences().setText("access_token", m_token);
        m_app->open(QStringLiteral("/product/tag"));
        ProductTagPage *tags = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((tags = qobject_cast<ProductTagPage *>(m_app->topPage())) && tags->hasOpened(),
                                 ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QVERIFY(!tags->tags().isEmpty());
        // One index is used for both lists below, so they must be of equal length.
        QCOMPARE(tags->chips().size(), tags->tags().size());
        // The last tag: a narrower list than the first usually is.
        const int index = int(tags->tags().size()) - 1;
        const Map tag = tags->tags().at(index);
        QWidget *chip = tags->chips().at(index);
        tags->scrollArea()->ensureWidgetVisible(chip);
        QTRY_VERIFY(Ui::isReachable(chip));
        QVERIFY(Ui::click(chip));

        verifyNarrowedList(0, tag.integer("id"));
    }

    void deleteAllButTwoUnticked()
    {
        appPreferences().setText("access_token", m_token);
        m_app->open(QStringLiteral("/product"));
        ProductListPage *page = openedListPage();
        QVERIFY(page);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        const QList<qint64> all = serviceIds();
        QCOMPARE(page->total(), qint64(all.size()));
        // Only the first page is loaded: select-all reaches the rest too.
        QVERIFY(page->rows().size() < all.size());

        QVERIFY(Ui::click(page->selectAllBox()->box()));
        // Waits for the page's own flag as well as for the box, since the cards read below depend
        // on the selection having been applied.
        QTRY_VERIFY(page->checkAll());
        QTRY_VERIFY(page->selectAllBox()->isChecked());
        QList<qint64> kept;
        // Taken in ascending position, so that kept has the order of the list and can be compared
        // directly with the rows and the service's ids after the deletion.
        for (int i : {1, 3}) {
            ProductCard *card = page->cards().at(i);
            page->scrollArea()->ensureWidgetVisible(card);
            QTRY_VERIFY(Ui::isReachable(card->checkbox()->box()));
            QVERIFY(card->checkbox()->isChecked());
            QVERIFY(Ui::click(card->checkbox()->box()));
            QTRY_VERIFY(!page->isTicked(card->productId()));
            kept.append(card->productId());
        }
        // Select-all is kept together with a list of exceptions, here in the order they were
        // unticked. That is how 19 of 21 products can be deleted although only the first page was
        // loaded.
        QCOMPARE(page->uncheckIds(), kept);
        QVERIFY(!page->selectAllBox()->isChecked());

        QVERIFY(Ui::click(page->deleteLink()));
        Alert *alert = nullptr;
        QTRY_VERIFY((alert = currentAlert()) != nullptr);
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QTRY_COMPARE_WITH_TIMEOUT(page->total(), qint64(2), ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        // Both sides are compared: the page must have reloaded to the two survivors, and the
        // service must hold the same two in the same order.
        QCOMPARE(idsOf(page->rows()), kept);
        QCOMPARE(serviceIds(), kept);
        Ui::saveShot(m_app->window(), QStringLiteral("e2e-product-list-deleted"));
    }
};

// Provides main() with a QApplication. The moc include after it is needed because the Q_OBJECT
// class is defined in a source file, not in a header.
QTEST_MAIN(TestE2eProductList)
#include "tst_e2e_product_list.moc"
