// The site list against the real moorcell, as an operator meets it: sites
// that arrive while "已安装" is open are all reachable by scrolling to the
// end, each once; and a slow poll of "已安装" that answers after a tap on
// "消息" never shows its sites there.

#include "support/DelayingProxy.h"
#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"
#include "support/MoorcellSites.h"
#include "support/UiHelpers.h"

#include "controls/list/PagedList.h"
#include "service/AppSettings.h"
#include "service/Preferences.h"
#include "sites/SiteApi.h"
#include "sites/list/SiteListPage.h"
#include "sites/list/SiteListView.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QtTest>

namespace {

constexpr int ServiceWaitMs = 30000;

const QString Username = QStringLiteral("ops");
const QString Password = QStringLiteral("Passw0rd!x");

QStringList domains(const QString &stem, int count)
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list.append(QStringLiteral("%1%2.example.com").arg(stem).arg(i, 2, 10, QLatin1Char('0')));
    return list;
}

QSet<qint64> idsOf(const QList<Map> &rows)
{
    QSet<qint64> ids;
    for (const Map &row : rows)
        ids.insert(row.integer(QStringLiteral("id")));
    return ids;
}

} // namespace

class TestE2eSiteList final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    QString m_token;
    QList<qint64> m_first;
    std::unique_ptr<Ui::TestApp> m_app;

    QPointer<SiteListPage> openList()
    {
        appPreferences().setText("access_token", m_token);
        m_app->open(QStringLiteral("/site/web"));
        QPointer<SiteListPage> p = qobject_cast<SiteListPage *>(m_app->topPage());
        if (!p || !Ui::waitForOverlayGone(ServiceWaitMs))
            return nullptr;
        return p;
    }

private slots:
    void initTestCase()
    {
        m_service.setSetting(QStringLiteral("site_build_step_ms"), QStringLiteral("10"));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        m_token = signInToMoorcell(m_service, Username, Password);
        QVERIFY(!m_token.isEmpty());
        appPreferences().setText("access_token", m_token);
        m_first = buildSitesOnMoorcell(QStringLiteral("10.9.0.41"), domains(QStringLiteral("first"), 60));
        QCOMPARE(m_first.size(), 60);
        m_app = std::make_unique<Ui::TestApp>();
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_service.stop();
    }

    void sitesArrivingWhileOpenAreAllReachable()
    {
        const QPointer<SiteListPage> p = openList();
        QVERIFY(p);
        QCOMPARE(p->arguments().text("tap"), QStringLiteral("installed"));
        QCOMPARE(p->rows().size(), 20);
        QCOMPARE(p->total(), 60);

        // 25 more while the list is open and polling.
        const QList<qint64> later = buildSitesOnMoorcell(QStringLiteral("10.9.0.42"), domains(QStringLiteral("later"), 25));
        QCOMPARE(later.size(), 25);
        QTRY_COMPARE_WITH_TIMEOUT(p->total(), 85, ServiceWaitMs);

        // Scroll to the end as an operator would, until nothing more comes.
        for (int round = 0; round < 40 && p->hasMore(); ++round) {
            p->listView()->scrollToIndex(int(p->rows().size()));
            QTRY_VERIFY_WITH_TIMEOUT(!p->list()->isLoading(), ServiceWaitMs);
            QTest::qWait(20);
        }
        QVERIFY(!p->hasMore());
        QCOMPARE(p->rows().size(), 85);
        QSet<qint64> expected(m_first.cbegin(), m_first.cend());
        expected.unite(QSet<qint64>(later.cbegin(), later.cend()));
        QCOMPARE(idsOf(p->rows()), expected);
        QCOMPARE(p->countLabel()->text(), QStringLiteral("共发现 85/85 个网站"));
    }

    void aSlowPollOfInstalledNeverFillsTheTipTab()
    {
        DelayingProxy proxy(m_service.port());
        QVERIFY(proxy.listen());
        AppSettings::setServiceBaseUrl(proxy.baseUrl());
        const QPointer<SiteListPage> p = openList();
        QVERIFY(p);
        QVERIFY(!p->rows().isEmpty());

        // The next poll of "已安装" answers after 1.5 seconds.
        proxy.delayWhen([](const QByteArray &request) { return request.contains("installed"); }, 1500);
        QTRY_VERIFY_WITH_TIMEOUT(proxy.heldCount() >= 1, 5000);
        QVERIFY(p->isPolling());
        QVERIFY(Ui::click(p->tabButton("tip")));
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));

        // The built sites carry no message: "消息" stays empty while the held
        // reply arrives and the next ticks run.
        QElapsedTimer watched;
        watched.start();
        while (watched.elapsed() < 3000) {
            QVERIFY2(p->rows().isEmpty(), qPrintable(p->countLabel()->text()));
            QCOMPARE(p->countLabel()->text(), QStringLiteral("共发现 0/0 个网站"));
            QTest::qWait(25);
        }
        QVERIFY(!p->isPolling() || proxy.heldCount() >= 1);
        AppSettings::setServiceBaseUrl(m_service.baseUrl());
    }
};

QTEST_MAIN(TestE2eSiteList)
#include "tst_e2e_site_list.moc"
