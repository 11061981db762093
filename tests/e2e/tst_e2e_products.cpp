// Product import and publishing against the real moorcell: a site's products
// imported as a task that the dialog follows until it ends, a CSV file
// dropped, the products published to two sites under their price rules, the
// task page following the tasks to their end, and a task closed there.

#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"
#include "support/MoorcellSites.h"
#include "support/UiHelpers.h"

#include "content/import/ArticleImportDialog.h"
#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "products/import/ProductImportDialog.h"
#include "products/publish/ProductPublishDialog.h"
#include "products/publish/ProductTaskCard.h"
#include "products/publish/ProductTaskPage.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// The longest a wait on the service may take; a condition met sooner ends the wait at once.
constexpr int ServiceWaitMs = 15000;
const QString Username = QStringLiteral("merchant");
const QString Password = QStringLiteral("Passw0rd!m");

// Only the task page is built for real and the other routes go to a blank page, so the dialogs are
// tested without a product list behind them.
Page *buildRoute(const QString &route, const std::optional<Map> &argument)
{
    if (route == QLatin1String("/product/cron"))
        return new ProductTaskPage;
    return Ui::blankPage(route, argument);
}

} // namespace

// The two slots run in the order declared and share one service. The first leaves 7 products, 6
// from a site and 1 from a file, and the second expects each publish task to report those 7.
// Dialogs are opened directly over a blank page, their results are followed through a shared
// outcome, and the counts are read back from the service.
class TestE2eProducts final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    QString m_token;
    QList<qint64> m_sites;
    std::unique_ptr<Ui::TestApp> m_app;
    // Holds the CSV file and is removed with its content when the test object is destroyed.
    QTemporaryDir m_dir;

    Map call(const QString &method, const MoorcellCalls::Fields &fields = {})
    {
        return MoorcellCalls::call(m_service.apiUrl(), method, fields, m_token);
    }

    qint64 productCount()
    {
        // Reads the total from the reply rather than counting rows, so the limit of 10 does not
        // cap it. The fallback of -1 keeps a reply without a total from passing as a count of
        // zero.
        return call(QStringLiteral("product.search"), {{"page", "1"}, {"limit", "10"}, {"cate_id", "0"}, {"tag_id", "0"}})
            .integer("total", -1);
    }

    template<typename T>
    T *waitForDialog()
    {
        // The result of the wait is dropped because the pointer says the same: it is still null if
        // no dialog of type T came up in time.
        T *d = nullptr;
        (void)QTest::qWaitFor([&] { return (d = qobject_cast<T *>(m_app->topDialog())) != nullptr; });
        return d;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_service.setSetting(QStringLiteral("site_build_step_ms"), QStringLiteral("20"));
        // Long enough for a poll to find the import task on its row before it ends; with a very
        // short step the task could come and go unseen.
        m_service.setSetting(QStringLiteral("product_step_ms"), QStringLiteral("600"));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        m_token = signInToMoorcell(m_service, Username, Password);
        QVERIFY(!m_token.isEmpty());
        appPreferences().setText("access_token", m_token);
        m_sites = buildSitesOnMoorcell(QStringLiteral("10.9.0.41"),
                                       {QStringLiteral("shop.example.com"), QStringLiteral("store.example.com")});
        QCOMPARE(m_sites.size(), 2);
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
        // Puts a page in the window before the first slot opens a dialog over it.
        m_app->open(QStringLiteral("/blank"));
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_service.stop();
    }

    void importFromASiteAndAFile()
    {
        appPreferences().setText("access_token", m_token);
        auto done = std::make_shared<Ui::Outcome<bool>>();
        Ui::track(showProductImportDialog(m_app->window()), done);
        // The dialog is destroyed at a time of its own choosing, so it is held by a pointer that
        // turns null with it.
        QPointer<ProductImportDialog> d = waitForDialog<ProductImportDialog>();
        QVERIFY(d);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QCOMPARE(d->sites().size(), 2);
        const qint64 siteId = m_sites.first();
        QTRY_VERIFY(d->row(siteId) && Ui::isReachable(d->row(siteId)->importButton()));
        QVERIFY(Ui::click(d->row(siteId)->importButton()));
        Alert *alert = nullptr;
        QTRY_VERIFY((alert = currentAlert()) != nullptr);
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已成功加入计划任务"), ServiceWaitMs));
        // The poll puts the task on the row, then takes it off when the task ends.
        QTRY_VERIFY_WITH_TIMEOUT(d->row(siteId)->showsTask(), ServiceWaitMs);
        // The task belongs to the one site clicked; the other row must stay as it was.
        QVERIFY(!d->row(m_sites.last())->showsTask());
        Ui::saveShot(m_app->window(), QStringLiteral("e2e-product-import-task"));
        QTRY_VERIFY_WITH_TIMEOUT(!d->row(siteId)->showsTask(), ServiceWaitMs);
        // Counted only after the task has left the row, since the products arrive while it runs.
        QCOMPARE(productCount(), qint64(6));

        // One CSV file with one product.
        const QString path = m_dir.filePath(QStringLiteral("goods.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One header line and one product, hence the "1" in the expected message and a total of 6
        // + 1 = 7.
        file.write("标题,最低价\n亚麻衬衫,10\n");
        // Closing flushes the buffered text to disk; dropped while still open, the file could be
        // read as empty.
        file.close();
        // Switches the dialog to its file source, which has to happen before the drop zone is
        // used.
        QVERIFY(Ui::click(d->sourceCard(1)));
        d->dropZone()->dropFiles({path});
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("成功导入1个商品"), ServiceWaitMs));
        QCOMPARE(productCount(), qint64(7));

        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QVERIFY(Ui::click(d->closeButton()));
        // The dialog's result must arrive after the close button is clicked, not just the dialog
        // disappear.
        QTRY_VERIFY(done->done);
    }

    void publishAndFollowTheTasks()
    {
        appPreferences().setText("access_token", m_token);
        auto done = std::make_shared<Ui::Outcome<bool>>();
        // No products, categories or other limits are passed, and both tasks report all 7 products
        // at the end.
        Ui::track(showProductPublishDialog(m_app->window(), {}, {}, 0, 0), done);
        QPointer<ProductPublishDialog> d = waitForDialog<ProductPublishDialog>();
        QVERIFY(d);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        const qint64 first = m_sites.first();
        const qint64 second = m_sites.last();
        QTRY_VERIFY(d->card(first) && d->card(second) && Ui::isReachable(d->card(second)->checkbox()->box()));
        // Only the first site gets a price rule of its own. Its box is not clicked, while the
        // second site's is, and still a task for each is expected below.
        QVERIFY(Ui::typeText(d->card(first)->diffField()->lineEdit(), QStringLiteral("-1")));
        QVERIFY(Ui::click(d->card(second)->checkbox()->box()));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已成功加入计划任务"), ServiceWaitMs));
        // The publish dialog has to finish by itself after a successful submit; nothing here
        // closes it.
        QTRY_VERIFY(done->done);

        m_app->open(QStringLiteral("/product/cron"));
        auto *page = qobject_cast<ProductTaskPage *>(m_app->topPage());
        QVERIFY(page);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QCOMPARE(page->tasks().size(), 2);
        // One task per site, each with its site's rule.
        qint64 firstTask = 0;
        qint64 secondTask = 0;
        // The conditional picks the variable to assign to. If both tasks were for the second site,
        // firstTask would stay 0 and the check below would fail.
        for (const Map &task : page->tasks())
            (task.integer("web_id") == first ? firstTask : secondTask) = task.integer("id");
        QVERIFY2(firstTask && secondTask, qPrintable(QString::number(page->tasks().first().integer("web_id"))));
        ProductTaskCard *card = nullptr;
        QTRY_VERIFY((card = page->card(firstTask)) != nullptr);
        QVERIFY(card->titleLabel()->text().startsWith(QStringLiteral("发布商品到")));
        // The -1 typed in the dialog has reached the task, while the factor of 1 and the single
        // run were left untouched there.
        QCOMPARE(card->diffLabel()->accessibleName(), QStringLiteral("原价加：-1"));
        QCOMPARE(card->rateLabel()->accessibleName(), QStringLiteral("原价乘：1"));
        QCOMPARE(card->repeatLabel()->accessibleName(), QStringLiteral("定时执行：否"));
        // Both tasks run to their end, followed in place.
        QTRY_COMPARE_WITH_TIMEOUT(page->card(firstTask)->messageLabel()->accessibleName(),
                                  QStringLiteral("发布完成：共发布7个商品"), ServiceWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(page->card(secondTask)->messageLabel()->accessibleName(),
                                  QStringLiteral("发布完成：共发布7个商品"), ServiceWaitMs);
        // Comparing the pointers shows that the polls updated the existing card: a rebuilt one
        // would carry the same text but be another widget.
        QCOMPARE(page->card(firstTask), card);
        Ui::saveShot(m_app->window(), QStringLiteral("e2e-product-tasks"));

        // Closed, the task leaves the list with the next poll.
        QVERIFY(Ui::click(page->card(secondTask)->closeButton()));
        Alert *alert = nullptr;
        QTRY_VERIFY((alert = currentAlert()) != nullptr);
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        // The alert must be gone before the card is waited for, so that the removal seen is the
        // result of the confirmed close.
        QTRY_COMPARE(currentAlert(), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!page->card(secondTask), ServiceWaitMs);
        // Only the closed task may leave; the first site's stays listed although it has ended.
        QCOMPARE(page->tasks().size(), 1);
        QCOMPARE(Ui::overlay().kind, Kind::None);
    }
};

// Supplies main() with a QApplication; the moc include below belongs to the Q_OBJECT class defined
// in this source file.
QTEST_MAIN(TestE2eProducts)
#include "tst_e2e_products.moc"
