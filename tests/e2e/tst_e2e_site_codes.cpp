// The site codes through their screens against the real moorcell: the seeded
// code listed, a left sidebar ad made from a dropped picture (a real PNG the
// service serves back), an ad text with a quote and a link, saved twice as
// one code; a couplet; a file replacement (a path out of the site refused);
// and a code placed on two sites as the site list does it, whose panel shows
// them, searches and takes one off.

#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"
#include "support/UiHelpers.h"

#include "controls/list/ListPageBody.h"
#include "code/sites/SiteCodeApi.h"
#include "code/sites/SiteCodeDetailPage.h"
#include "code/sites/SiteCodePage.h"
#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/PictureBox.h"
#include "controls/TextHelpers.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"
#include "sites/SiteBatchSelection.h"
#include "sites/list/SiteListApi.h"

#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// Upper limit in milliseconds for waits on the service. Each wait ends as soon as its condition
// holds, so the full time is spent only when something fails to come.
constexpr int ServiceWaitMs = 15000;

const QString Username = QStringLiteral("ops");
const QString Password = QStringLiteral("Passw0rd!x");

// Asks the service itself, not the page, so counts taken from it show what is stored. A refused
// reply becomes an empty list; the check for seeded codes at the start of the test fails on that
// instead of comparing against zero.
QList<Map> storedCodes()
{
    const Map reply = QCoro::waitFor(searchSiteCodes());
    return ServiceReply::ok(reply) ? mapsOf(reply.list("code_list")) : QList<Map>();
}

Map storedCode(qint64 id)
{
    return QCoro::waitFor(getSiteCode(id)).map("item");
}

// Takes the total from the reply, not the number of rows on page 1, and searches with no text so
// that a search typed in the panel has no effect here. A missing total falls back to -1, which
// cannot match an expected 2 or 1.
qint64 carryingTotal(qint64 id)
{
    return QCoro::waitFor(searchSiteCodeRelations(id, QString(), 1)).integer("total", -1);
}

} // namespace

// One service and one sign-in serve the whole class, started in initTestCase and stopped in
// cleanupTestCase. The single test slot is one chain: the ad saved in its first section is placed
// on sites in its last, and the expected number of codes grows by one with each section that saves
// a new code, so sections cannot be reordered or dropped alone.
class TestE2eSiteCodes final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    QString m_token;
    // Lives as long as the test object, so the picture files are still there while a dropped one
    // is read. QTemporaryDir removes them when it is destroyed.
    QTemporaryDir m_dir;

    // Gives an empty path when the file cannot be opened. The QFile closes as the method returns,
    // so the bytes are on disk before a caller drops the path on a zone.
    QString writePicture(const QString &name, const QColor &color)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(Ui::pngBytes(color, QSize(120, 90)));
        return path;
    }

    // A picture dropped on a zone: the address the service gives back, once its picture shows.
    static bool dropPicture(SiteCodeDetailPage *p, int index, const QString &path)
    {
        SiteCodeImageZone *zone = p->imageZone(index);
        if (!zone)
            return false;
        zone->dropFiles({path});
        // Looks the zone up by index on each poll instead of keeping the pointer from before the
        // drop, so the wait still holds if the page replaces its zones. An address alone is not
        // enough: the picture must have loaded as well, and the overlay must be gone so that it
        // does not cover the next click.
        return QTest::qWaitFor([p, index] {
            SiteCodeImageZone *z = p->imageZone(index);
            return z && !z->imageUrl().isEmpty() && z->picture()->hasPicture();
        }, ServiceWaitMs) && Ui::waitForOverlayGone(ServiceWaitMs);
    }

    // Null while another kind of page is on top, so waiting for it to be non-null also waits for
    // the navigation to finish.
    static SiteCodeDetailPage *editorOf(Ui::TestApp &app) { return qobject_cast<SiteCodeDetailPage *>(app.topPage()); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Settings go in before start(). The last section leans on the seeded sites: it ticks ids
        // 1 and 2 and searches for "seed2".
        m_service.setSetting(QStringLiteral("seed_sites"), QStringLiteral("3"));
        m_service.setSetting(QStringLiteral("seed_code_sites"), QStringLiteral("1"));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        // A failed check in initTestCase makes Qt Test skip the test slots, so they can count on a
        // running service and a token that is not empty.
        m_token = signInToMoorcell(m_service, Username, Password);
        QVERIFY(!m_token.isEmpty());
    }

    void cleanupTestCase() { m_service.stop(); }

    void codesThroughTheScreens()
    {
        Ui::TestApp app;
        appPreferences().setText("access_token", m_token);
        app.open(QStringLiteral("/code/web"));
        // A QPointer turns null when the page is destroyed, which is how the later sections tell
        // that this list page is gone.
        QPointer<SiteCodePage> list = qobject_cast<SiteCodePage *>(app.topPage());
        QVERIFY(list);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        const QList<Map> seeded = storedCodes();
        QVERIFY(!seeded.isEmpty());
        QTRY_COMPARE(list->codes().size(), seeded.size());
        QStringList names;
        for (const Map &record : list->codes())
            names.append(record.text("name"));
        QVERIFY(names.contains(QStringLiteral("演示广告代码")));
        QTRY_VERIFY(list->tileOf(seeded.first().integer("id")));
        // Baseline for the counts below. With one seeded code the test would expect 2 after the
        // ad, 3 after the couplet and 4 after the file replacement.
        const qsizetype before = seeded.size();

        // A new left sidebar ad.
        QVERIFY(Ui::click(list->addButton()));
        QTRY_VERIFY(editorOf(app));
        QPointer<SiteCodeDetailPage> p = editorOf(app);
        // No type has been chosen, so this also shows that a new code starts as a left sidebar ad
        // with its script already generated.
        QTRY_VERIFY(p->scriptField()->text().contains(QStringLiteral("left-ad-")));
        QVERIFY(dropPicture(p, 0, writePicture(QStringLiteral("left.png"), Qt::red)));
        const QString url = p->imageZone(0)->imageUrl();
        QVERIFY2(url.startsWith(m_service.baseUrl() + QStringLiteral("/static/ad/")), qPrintable(url));
        QVERIFY(Ui::typeText(p->adTextField(0), QStringLiteral("他说'好'")));
        QVERIFY(Ui::typeText(p->linkField(0), QStringLiteral("https://example.com/a?b=1")));
        // The script was built before the picture came, so finding the address in it shows that it
        // is generated again as the fields change.
        QVERIFY(p->scriptField()->text().contains(url));
        QVERIFY(Ui::click(p->saveButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("保存成功"), ServiceWaitMs));
        const qint64 adId = p->codeId();
        QVERIFY(adId > 0);
        QVERIFY(!p->record().text("name").isEmpty());
        // The first success message must be gone before saving again; otherwise the next wait
        // could be met by the old message and prove nothing about the second save.
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(p->saveButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("保存成功"), ServiceWaitMs));
        QVERIFY(Ui::waitForOverlayGone());
        // Two saves but one more code: the second one updated the record under the id the page
        // took from the first.
        QCOMPARE(storedCodes().size(), before + 1);
        const Map ad = storedCode(adId);
        QCOMPARE(ad.text("base"), QStringLiteral("左侧栏广告"));
        QCOMPARE(ad.text("script"), p->record().text("script"));
        // The setup is normalized before it is read. value(0) on an empty list gives an invalid
        // QVariant, so a lost entry fails the comparison instead of running past the end.
        const Map adSetup = normalizedSiteCodeSetup(ad.value("setup"));
        QCOMPARE(adSetup.list("text").value(0).toString(), QStringLiteral("他说'好'"));
        QCOMPARE(adSetup.list("image").value(0).toString(), url);

        // Back on the list, opened afresh with both codes.
        QVERIFY(Ui::click(p->frame()->backButton()));
        // Waits for the old page to be destroyed before taking the new one, so the count below
        // comes from a list loaded after the save.
        QTRY_VERIFY(!list);
        QTRY_VERIFY(qobject_cast<SiteCodePage *>(app.topPage()));
        list = qobject_cast<SiteCodePage *>(app.topPage());
        QTRY_COMPARE_WITH_TIMEOUT(list->codes().size(), before + 1, ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));

        // A couplet with both pictures and both links.
        QVERIFY(Ui::click(list->addButton()));
        QTRY_VERIFY(editorOf(app));
        p = editorOf(app);
        // The second image zone exists only once the type has changed, hence the wait for index 1
        // before anything is dropped there.
        p->typeBox(QStringLiteral("对联广告"))->toggle();
        QTRY_VERIFY(p->imageZone(1));
        QVERIFY(dropPicture(p, 0, writePicture(QStringLiteral("l.png"), Qt::green)));
        QVERIFY(dropPicture(p, 1, writePicture(QStringLiteral("r.png"), Qt::blue)));
        QVERIFY(Ui::typeText(p->linkField(0), QStringLiteral("https://left.example")));
        QVERIFY(Ui::typeText(p->linkField(1), QStringLiteral("https://right.example")));
        Ui::saveShot(app.window(), QStringLiteral("site-code-couplet-e2e"));
        QVERIFY(Ui::click(p->saveButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("保存成功"), ServiceWaitMs));
        QVERIFY(Ui::waitForOverlayGone());
        const Map couplet = storedCode(p->codeId());
        QCOMPARE(couplet.text("base"), QStringLiteral("对联广告"));
        // Comparing the whole list fixes the order too: index 0 is the left link, index 1 the
        // right one, with no extra entry.
        QCOMPARE(normalizedSiteCodeSetup(couplet.value("setup")).list("link"),
                 (QVariantList{"https://left.example", "https://right.example"}));

        // A file replacement: a path out of the site is refused, "/robots.txt" kept.
        QVERIFY(Ui::click(p->frame()->backButton()));
        QTRY_VERIFY(!list);
        QTRY_VERIFY(qobject_cast<SiteCodePage *>(app.topPage()));
        list = qobject_cast<SiteCodePage *>(app.topPage());
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QVERIFY(Ui::click(list->addButton()));
        QTRY_VERIFY(editorOf(app));
        p = editorOf(app);
        p->typeBox(QStringLiteral("替换文件"))->toggle();
        QTRY_VERIFY(p->fileField()->isVisible());
        p->scriptField()->setText(QStringLiteral("User-agent: *\nDisallow: /private"));
        QVERIFY(Ui::typeText(p->fileField(), QStringLiteral("/../x")));
        QVERIFY(Ui::click(p->saveButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QString(), ServiceWaitMs));
        // An id still at 0 and a count still at two above the baseline, for the ad and the
        // couplet, show that the refused path stored nothing.
        QCOMPARE(p->codeId(), qint64(0));
        QCOMPARE(storedCodes().size(), before + 2);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::typeText(p->fileField(), QStringLiteral("/robots.txt")));
        QVERIFY(Ui::click(p->saveButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("保存成功"), ServiceWaitMs));
        QVERIFY(Ui::waitForOverlayGone());
        const qint64 fileId = p->codeId();
        const Map file = storedCode(fileId);
        QCOMPARE(file.text("base"), QStringLiteral("替换文件"));
        QCOMPARE(file.text("script"), QStringLiteral("User-agent: *\nDisallow: /private"));
        QCOMPARE(normalizedSiteCodeSetup(file.value("setup")).text("file"), QStringLiteral("/robots.txt"));
        QCOMPARE(storedCodes().size(), before + 3);

        // The ad placed on two sites as the site list places it.
        SiteBatchSelection selection;
        selection.tick(1);
        selection.tick(2);
        // Calls the service function directly with the selection, so no site list page is opened
        // here. Code 0 is success.
        QCOMPARE(ServiceReply::code(QCoro::waitFor(insertSiteCode(selection, adId))), 0);
        QCOMPARE(carryingTotal(adId), qint64(2));
        app.open(QStringLiteral("/code/web_detail"), Map{{"code_id", adId}});
        QTRY_VERIFY(editorOf(app));
        p = editorOf(app);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QTRY_VERIFY(p->relationCountLine()->isVisible());
        QCOMPARE(TapArea::visibleTextOf(p->relationCountLine()), QStringLiteral("当前代码已插入2个网站"));
        QCOMPARE(p->relations().size(), qsizetype(2));
        Ui::saveShot(app.window(), QStringLiteral("site-code-relations-e2e"));

        QVERIFY(Ui::typeText(p->relationSearchBox()->field(), QStringLiteral("seed2")));
        QVERIFY(Ui::click(p->relationSearchBox()->searchButton()));
        QTRY_COMPARE_WITH_TIMEOUT(p->relations().size(), qsizetype(1), ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QCOMPARE(p->relations().first().integer("id"), qint64(2));
        // The tile is tested first because the search may not have laid it out yet, and findChild
        // must not be called on null. The button must also be reachable before it is clicked.
        QTRY_VERIFY(p->relationTileOf(2)
                    && Ui::isReachable(p->relationTileOf(2)->findChild<QToolButton *>(QStringLiteral("siteCodeRelationRemove"))));
        QVERIFY(Ui::click(p->relationTileOf(2)->findChild<QToolButton *>(QStringLiteral("siteCodeRelationRemove"))));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        // The panel is empty although one site still carries the code: it still shows the search
        // for "seed2", whose only match was just removed. The two checks below use the unfiltered
        // total, 2 - 1 = 1.
        QTRY_VERIFY_WITH_TIMEOUT(p->relationEmptyView()->isVisible(), ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QCOMPARE(carryingTotal(adId), qint64(1));
        QCOMPARE(p->carryingSites().value_or(-1), qint64(1));

        // Still carried by one site: saving asks first.
        QVERIFY(Ui::click(p->saveButton()));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("保存代码"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Cancel));
        QTRY_VERIFY(!currentAlert());
    }
};

// QTEST_MAIN supplies main() with the application object that widgets need. The class with
// Q_OBJECT is declared in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestE2eSiteCodes)
#include "tst_e2e_site_codes.moc"
