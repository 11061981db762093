// The site card: its addresses (siteUrls), program logo, title, links and
// SSL colours drawn from a record; and, on the site list against the
// scripted service, the group chooser, the tip's clear, the task's stop and
// the guarded panel opening.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/ImageLoader.h"
#include "controls/PictureBox.h"
#include "controls/Theme.h"
#include "servers/PanelLoginDialog.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "sites/list/SiteCard.h"
#include "sites/list/SiteListPage.h"
#include "sites/list/SiteUrls.h"
#include "sites/list/dialogs/SiteListGroupDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// The defaults describe an idle, active WordPress site without HTTPS in group 1 on server 7. A
// test passes only the keys it cares about. The first domain follows from the id, so site(1) gives
// the "s1.example.com" that the expected addresses use.
Map site(qint64 id, const Map &changes = {})
{
    Map m{{"id", id},          {"title", QStringLiteral("站点%1").arg(id)},
          {"domain", QVariantList{QStringLiteral("s%1.example.com").arg(id), QStringLiteral("www.s%1.example.com").arg(id)}},
          {"gid", qint64(1)},  {"host_id", qint64(7)}, {"host_name", "203.0.113.7"},
          {"app_base", "WordPress"}, {"image", ""},     {"status", qint64(1)},
          {"tip", ""},         {"msg", ""},            {"ssl", false}, {"ssl_auto", qint64(0)}};
    // The changes are inserted last so that they replace the defaults: site(1, {{"ssl", true}})
    // has one "ssl" entry, and it is true.
    for (const auto &[key, value] : changes)
        m.insert(key, value);
    return m;
}

// Builds the answer to "web.search". The total equals the number of records, so a list made this
// way says that there is nothing more to load.
QString listReply(const QList<Map> &list)
{
    QVariantList items;
    for (const Map &s : list)
        items.append(QVariant::fromValue(s));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"web_list", items}, {"total", qint64(list.size())}});
}

// A refusal is a normal answer with a code other than 0. The tests then look for its message on
// the screen.
QString failure(const QString &message)
{
    return Json::stringify(Map{{"code", -1}, {"msg", message}});
}

const QString Ok = QStringLiteral("{\"code\":0,\"msg\":\"\"}");

} // namespace

// Tests the card on two levels. Tests of its look build a card straight from a record with
// cardOf(). Tests of its actions open the site list through openWith(), script the service's
// answer, click a button on the card and then check the request, the dialog or toast, and the row.
// Most of these checks poll, since answers arrive through the event loop.
class TestSiteCard final : public QObject
{
    Q_OBJECT

private:
    // The application is declared after the service it talks to, so it is also destroyed before
    // it. cleanup() keeps the same order.
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // Null when the page on top is not a site list, which openWith() treats as a failed start.
    SiteListPage *page() const { return qobject_cast<SiteListPage *>(m_app->topPage()); }

    // Opens the site list and returns once the first page has loaded and polling has been stopped.
    // A null result means that one of the waits failed, so callers check it first. The QPointer
    // also turns null if the page is deleted during a test.
    QPointer<SiteListPage> openWith(const QList<Map> &sites, const QString &tap = QStringLiteral("installed"))
    {
        // Page 1 holds every site; later pages are empty.
        const QString first = listReply(sites);
        const qint64 total = sites.size();
        // The handler runs after this function has returned, so it captures the reply and the
        // total by value. A request without a page counts as page 1. Later pages repeat the real
        // total with an empty list.
        m_service->replyWith("web.search", [first, total](const RecordedRequest &request) {
            if (request.field("page", "1") == QLatin1String("1"))
                return ScriptedReply::json(first);
            return ScriptedReply::json(Json::stringify(
                Map{{"code", 0}, {"msg", ""}, {"web_list", QVariantList()}, {"total", total}}));
        });
        m_app->open(QStringLiteral("/site/web"),
                    Map{{"gid", qint64(0)}, {"title", "全部网站"}, {"hide_back_button", true}, {"tap", tap}});
        QPointer<SiteListPage> p = page();
        // The request is awaited before the overlay, because an overlay that has not appeared yet
        // would also count as gone.
        if (!p || !m_service->waitForRequest("web.search") || !Ui::waitForOverlayGone())
            return nullptr;
        // The timer has to be seen running before it is stopped, since a stop before its start
        // would do nothing. Without the stop, polling could send requests and update rows in the
        // middle of a test.
        if (!QTest::qWaitFor([&] { return p->pollTimer()->isActive(); }))
            return nullptr;
        p->pollTimer()->stop();
        return p;
    }

    // The card stands alone, without a page or layout, so it needs a fixed size for its texts and
    // pictures to be comparable. Its actions are empty, so this suits tests of the look and not of
    // clicks.
    static std::unique_ptr<SiteCard> cardOf(const Map &record)
    {
        auto card = std::make_unique<SiteCard>(record, QStringLiteral("默认分组"), false, SiteCardActions{});
        card->resize(744, SiteCard::Height);
        return card;
    }

    // Keeps the order of the card's links, so a comparison with this list also checks the order in
    // which they stand.
    static QStringList linkTooltips(const SiteCard &card)
    {
        QStringList tips;
        for (QWidget *link : card.links())
            tips.append(link->toolTip());
        return tips;
    }

    // Stores the alert from inside the wait condition and returns null if none appears before the
    // wait times out.
    static Alert *waitForAlert()
    {
        Alert *alert = nullptr;
        QTest::qWaitFor([&] { return (alert = currentAlert()) != nullptr; });
        return alert;
    }

private Q_SLOTS:
    void initTestCase()
    {
        Ui::applyTheme();
    }

    void init()
    {
        // Runs before each test and each table row. The service comes first because its address
        // goes into the settings, and the session is reset before the configuration and the
        // administrator are set. The application is created last, so it finds the address and the
        // group reply in place.
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        AppSettings::setSiteLogoHost(QString());
        resetSession();
        setServiceConfig(Map{{"ready", true}});
        setCurrentAdmin(Map{{"id", qint64(1)}, {"username", "ops"}});
        // Group 1 is the one that site() puts its records in, and group 2 is the target of a move.
        // The cards on the page take their group names from here.
        m_service->reply("web.group.search",
                         Json::stringify(Map{{"code", 0}, {"msg", ""}, {"group_list", QVariantList{
                             QVariant::fromValue(Map{{"id", qint64(1)}, {"name", "默认分组"}}),
                             QVariant::fromValue(Map{{"id", qint64(2)}, {"name", "外贸站"}})}}}));
        m_app = std::make_unique<Ui::TestApp>();
    }

    void cleanup()
    {
        // The application goes while the service still exists. The logo host lives in the settings
        // and outlasts both, so it is cleared to keep it out of the next test.
        m_app.reset();
        m_service.reset();
        AppSettings::setSiteLogoHost(QString());
        Ui::flushDeletes();
    }

    // The expected list holds the bare domain, the home address and the admin address. The last is
    // empty for a program without a known admin path, and then the card must not have the admin
    // link either.
    void siteUrlsFollowTheProgramAndHttps_data()
    {
        QTest::addColumn<Map>("changes");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<bool>("adminLink");
        QTest::newRow("WordPress") << Map{{"app_base", "WordPress"}}
                                   << QStringList{"s1.example.com", "http://s1.example.com", "http://s1.example.com/wp-admin"}
                                   << true;
        // Program names are matched with their exact case here, unlike in the logo address, which
        // is in lower case.
        QTest::newRow("wordpress in lower case") << Map{{"app_base", "wordpress"}}
                                                 << QStringList{"s1.example.com", "http://s1.example.com", ""} << false;
        // The scheme applies to both addresses: with "ssl" true the home page and the admin page
        // start with https.
        QTest::newRow("ZBlog over https") << Map{{"app_base", "ZBlog"}, {"ssl", true}}
                                          << QStringList{"s1.example.com", "https://s1.example.com",
                                                         "https://s1.example.com/zb_system/login.php"}
                                          << true;
        QTest::newRow("EYouCms") << Map{{"app_base", "EYouCms"}}
                                 << QStringList{"s1.example.com", "http://s1.example.com", "http://s1.example.com/login.php"}
                                 << true;
        QTest::newRow("another program") << Map{{"app_base", "Typecho"}, {"ssl", true}}
                                         << QStringList{"s1.example.com", "https://s1.example.com", ""} << false;
    }

    void siteUrlsFollowTheProgramAndHttps()
    {
        QFETCH(Map, changes);
        QFETCH(QStringList, urls);
        QFETCH(bool, adminLink);
        const Map record = site(1, changes);
        QCOMPARE(siteUrls(record), urls);
        const auto card = cardOf(record);
        QCOMPARE(card->link(QStringLiteral("管理后台")) != nullptr, adminLink);
    }

    void aSiteWithoutSslKeyGetsAnHttpAddress()
    {
        // The key is removed rather than set to false, which covers a record that says nothing
        // about HTTPS. Index 1 is the home address.
        Map record = site(1);
        record.remove("ssl");
        QCOMPARE(siteUrls(record).value(1), QStringLiteral("http://s1.example.com"));
    }

    void theLogoComesFromTheConfiguredHostOnly()
    {
        // The cache is emptied first, since a picture already held there could be shown without a
        // request and the count would prove nothing. The request count belongs to a shared loader,
        // so only its change matters.
        ImageLoader::instance().clearCache();
        const int before = ImageLoader::instance().requestCount();
        {
            const auto card = cardOf(site(1));
            QVERIFY(card->logo()->source().isEmpty());
            QVERIFY(siteLogoUrl(site(1)).isEmpty());
        }
        QCOMPARE(ImageLoader::instance().requestCount(), before);

        AppSettings::setSiteLogoHost(QStringLiteral("logos.example"));
        // The name is put in lower case, so "wordpress" and the "WordPress" of the default record
        // lead to the same picture.
        QCOMPARE(siteLogoUrl(site(1, Map{{"app_base", "wordpress"}})).toString(),
                 QStringLiteral("https://logos.example/logo/wordpress-60.png"));
        QCOMPARE(siteLogoUrl(site(1)).toString(), QStringLiteral("https://logos.example/logo/wordpress-60.png"));
        // The program name cannot leave its path segment.
        QCOMPARE(siteLogoUrl(site(1, Map{{"app_base", "My CMS/../x?y"}})).toString(QUrl::FullyEncoded),
                 QStringLiteral("https://logos.example/logo/my%20cms%2F..%2Fx%3Fy-60.png"));
    }

    void theTitleShowsTheDomainOnlyWhenItDiffers_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("same as the domain") << "s1.example.com" << "s1.example.com";
        QTest::newRow("another title") << "我的博客" << "s1.example.com - 我的博客";
    }

    void theTitleShowsTheDomainOnlyWhenItDiffers()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        // The checkbox carries the shown title as its accessible name, so both must follow the
        // same rule. A title equal to the first domain is not written twice.
        const auto card = cardOf(site(1, Map{{"title", title}}));
        QCOMPARE(card->titleLabel()->text(), shown);
        QCOMPARE(card->checkbox()->box()->accessibleName(), shown);
        QCOMPARE(card->serverLabel()->text(), QStringLiteral("服务器: 203.0.113.7"));
        // The label joins the domains with spaces on one line, while the tooltip puts each on its
        // own line.
        QCOMPARE(card->domainLabel()->text(), QStringLiteral("域名: s1.example.com www.s1.example.com"));
        QCOMPARE(card->domainLabel()->toolTip(), QStringLiteral("s1.example.com\nwww.s1.example.com"));
        QCOMPARE(card->groupLabel()->text(), QStringLiteral("默认分组"));
        // The record's image is empty, and for such a record the card must have the placeholder
        // label.
        QVERIFY(card->noPreviewLabel());
        QCOMPARE(card->noPreviewLabel()->text(), QStringLiteral("(>_<)"));
    }

    // A card filled again for another site looks as a card built for that
    // site does, and draws again only the texts that differ.
    void aCardFilledAgainLooksBuiltForItsSite_data()
    {
        // The card is built from "from" with the default group and filled again with "to" and
        // "group". A text named in neither "redrawn" nor "kept" may be painted or not: the rows
        // where links come or go leave out server and domains.
        QTest::addColumn<Map>("from");
        QTest::addColumn<Map>("to");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("redrawn"); // texts drawn again
        QTest::addColumn<QStringList>("kept");    // texts not drawn again
        const QStringList all{"title", "group", "server", "domains"};
        QTest::newRow("the same site") << site(1) << site(1) << "默认分组" << QStringList() << all;
        QTest::newRow("another title only") << site(1) << site(1, Map{{"title", "我的博客"}}) << "默认分组"
                                            << QStringList{"title"} << QStringList{"group", "server", "domains"};
        QTest::newRow("another site, same server and group")
            << site(1) << site(2) << "默认分组" << QStringList{"title", "domains"} << QStringList{"group", "server"};
        // The record is the same on both sides, so the group name handed to setSite() is the only
        // difference.
        QTest::newRow("another group") << site(1) << site(1) << "其他分组" << QStringList{"group"}
                                       << QStringList{"title", "domains"};
        QTest::newRow("another server") << site(1) << site(1, Map{{"host_name", "198.51.100.2"}}) << "默认分组"
                                        << QStringList{"server"} << QStringList{"title", "group", "domains"};
        // The links take or give back room: the texts beside them follow.
        QTest::newRow("links and tip appear")
            << site(1, Map{{"status", qint64(0)}}) << site(1, Map{{"tip", "证书即将过期"}, {"ssl", true}}) << "默认分组"
            << QStringList() << QStringList{"title", "group"};
        QTest::newRow("links go") << site(1, Map{{"tip", "证书即将过期"}}) << site(1, Map{{"status", qint64(0)}})
                                  << "默认分组" << QStringList() << QStringList{"title", "group"};
    }

    void aCardFilledAgainLooksBuiltForItsSite()
    {
        QFETCH(Map, from);
        QFETCH(Map, to);
        QFETCH(QString, group);
        QFETCH(QStringList, redrawn);
        QFETCH(QStringList, kept);
        // The card must be visible and its first painting finished before the counter is attached.
        // Otherwise a late first paint would count as a redraw and the "kept" texts would fail.
        const auto card = cardOf(from);
        card->show();
        QVERIFY(QTest::qWaitForWindowExposed(card.get()));
        QTRY_VERIFY(!card->titleLabel()->visibleRegion().isEmpty());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // The names in the table must match these keys. An unknown name would yield a null label
        // with a count of 0, which would let a "kept" entry pass without checking anything.
        const QHash<QString, QWidget *> labels{{"title", card->titleLabel()},
                                               {"group", card->groupLabel()},
                                               {"server", card->serverLabel()},
                                               {"domains", card->domainLabel()}};
        // Counts paint events for each label from outside, without any help from the card.
        struct PaintCount : QObject
        {
            QHash<QObject *, int> paints;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                // The comparison adds 1 for a paint event and 0 for other events. Returning false
                // lets the label handle the event as usual.
                paints[watched] += event->type() == QEvent::Paint;
                return false;
            }
        } counter;
        for (QWidget *label : labels)
            label->installEventFilter(&counter);

        card->setSite(to, group, false);
        // The expected paints are awaited first and the event queue is emptied after them. Only
        // then does a count of 0 for the other texts mean that they were left alone, not that
        // their paint was still pending.
        for (const QString &name : redrawn)
            QTRY_VERIFY2(counter.paints.value(labels.value(name)) > 0, qPrintable(name));
        // What was to be drawn has been; the texts that stayed were not.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        for (const QString &name : kept)
            QVERIFY2(counter.paints.value(labels.value(name)) == 0, qPrintable(name));

        // The reference card gets the same record, group, flag and size, so the two pictures must
        // match pixel for pixel. Tooltips and accessible names are compared separately because a
        // picture does not show them.
        const auto fresh = std::make_unique<SiteCard>(to, group, false, SiteCardActions{});
        fresh->resize(card->size());
        fresh->show();
        QVERIFY(QTest::qWaitForWindowExposed(fresh.get()));
        QCOMPARE(card->grab().toImage(), fresh->grab().toImage());
        QCOMPARE(linkTooltips(*card), linkTooltips(*fresh));
        QCOMPARE(card->domainLabel()->toolTip(), fresh->domainLabel()->toolTip());
        QCOMPARE(card->accessibleName(), fresh->accessibleName());
        QCOMPARE(card->checkbox()->box()->accessibleName(), fresh->checkbox()->box()->accessibleName());
    }

    void linksShowOnlyWhileTheStatusIsAboveZero()
    {
        // The tip comes first among the links, and its own text serves as the tooltip by which
        // link() finds it. The HTTPS link reads as an offer to switch on because "ssl" is false.
        const auto active = cardOf(site(1, Map{{"tip", "证书即将过期"}}));
        QCOMPARE(linkTooltips(*active), (QStringList{"证书即将过期", "打开首页", "管理后台", "开启HTTPS", "生成站包",
                                                     "访问宝塔面板", "修改网站基本信息"}));
        QCOMPARE(active->link(QStringLiteral("证书即将过期"))->accessibleName(), QStringLiteral("证书即将过期"));

        // Status 0 removes the links but not the checkbox, group button or detail button. The
        // message brings up the task layer with its stop and panel buttons.
        const auto idle = cardOf(site(2, Map{{"status", qint64(0)}, {"msg", "正在部署网站"}}));
        QVERIFY(idle->links().isEmpty());
        QVERIFY(idle->checkbox());
        QVERIFY(idle->groupButton());
        QVERIFY(idle->detailButton());
        QVERIFY(idle->taskOverlay());
        QCOMPARE(idle->taskText()->text(), QStringLiteral("正在部署网站"));
        QCOMPARE(idle->stopButton()->toolTip(), QStringLiteral("停止任务"));
        QCOMPARE(idle->taskPanelButton()->toolTip(), QStringLiteral("打开宝塔面板"));
        // Status 1 and an empty message: the card has no task layer at all, so callers of its
        // parts must expect null.
        QVERIFY(!cardOf(site(3))->taskOverlay());
    }

    // The task layer's message reads cleanly: the title under the layer
    // shows only faintly.
    void theTaskLayerLeavesTheCardBeneathFaint()
    {
        const auto card = cardOf(site(2, Map{{"status", qint64(0)}, {"msg", "正在部署网站"}}));
        QVERIFY(card->taskOverlay());
        card->show();
        QVERIFY(QTest::qWaitForWindowExposed(card.get()));
        const QImage shot = card->grab().toImage();
        QWidget *title = card->titleLabel();
        // The picture is of the whole card, so the title's corner is translated into card
        // coordinates before its pixels are read.
        const QPoint at = title->mapTo(card.get(), QPoint(0, 0));
        // The strip ends with the label or the text, whichever is shorter. The check on the width
        // makes sure that there is text to measure, since an empty strip would say nothing about
        // contrast.
        const int width = std::min(title->width(), title->fontMetrics().horizontalAdvance(card->titleLabel()->text()));
        QVERIFY(width > 20);
        // The limits start at opposite ends so that the first pixel sets both. Text that stood out
        // clearly would push the darkest and lightest grey far apart, so a difference of at most
        // 40 out of 255 means that it is faint. A failure prints both values.
        int low = 255;
        int high = 0;
        for (int y = at.y(); y < at.y() + title->height(); ++y) {
            for (int x = at.x(); x < at.x() + width; ++x) {
                const int grey = qGray(shot.pixel(x, y));
                low = std::min(low, grey);
                high = std::max(high, grey);
            }
        }
        QVERIFY2(high - low <= 40, qPrintable(QStringLiteral("%1..%2").arg(low).arg(high)));
    }

    void theSslLinkTellsTheHttpsState_data()
    {
        QTest::addColumn<bool>("ssl");
        QTest::addColumn<qint64>("sslAuto");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("tooltip");
        // Active HTTPS decides the colour before "ssl_auto" is looked at: -1 is not 0, yet the
        // link is not red.
        QTest::newRow("on") << true << qint64(-1) << Theme::Accent << "关闭HTTPS";
        QTest::newRow("off, never asked") << false << qint64(0) << Theme::TextGrey << "开启HTTPS";
        // With HTTPS off any value tried here other than 0 gives red, whether negative like -2 or
        // positive like 3, and 0 stays grey. The tooltip depends on "ssl" alone.
        QTest::newRow("off, ZeroSSL asked") << false << qint64(-2) << Theme::Red << "开启HTTPS";
        QTest::newRow("off, Cloudflare asked") << false << qint64(3) << Theme::Red << "开启HTTPS";
    }

    void theSslLinkTellsTheHttpsState()
    {
        QFETCH(bool, ssl);
        QFETCH(qint64, sslAuto);
        QFETCH(QColor, color);
        QFETCH(QString, tooltip);
        const auto card = cardOf(site(1, Map{{"ssl", ssl}, {"ssl_auto", sslAuto}}));
        QCOMPARE(card->sslColor(), color);
        QVERIFY(card->link(tooltip));
    }

    // "gid" is the group that site 1 must have at the end. Choosing nothing keeps the dialog open
    // with a toast, choosing the current group closes it without a request, and only another group
    // is sent.
    void theGroupChooser_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<qint64>("gid");
        QTest::newRow("nothing chosen") << "" << "请选择网站分组" << false << false << qint64(1);
        QTest::newRow("the current group") << "1" << "" << false << true << qint64(1);
        QTest::newRow("another group") << "2" << "" << true << true << qint64(2);
    }

    void theGroupChooser()
    {
        QFETCH(QString, choice);
        QFETCH(QString, toast);
        QFETCH(bool, sent);
        QFETCH(bool, closed);
        QFETCH(qint64, gid);
        // The second site is there to show that the change stays with the row whose button was
        // clicked.
        const QPointer<SiteListPage> p = openWith({site(1), site(2)});
        QVERIFY(p);
        m_service->reply("web.update", Ok);
        QVERIFY(Ui::click(p->card(1)->groupButton()));
        QTRY_VERIFY(qobject_cast<SiteListGroupDialog *>(m_app->topDialog()));
        auto *dialog = qobject_cast<SiteListGroupDialog *>(m_app->topDialog());
        QVERIFY(Ui::findByText(QStringLiteral("修改网站分组"), dialog));
        QVERIFY(Ui::findByText(QStringLiteral("选择新的分组"), dialog));
        // The field starts empty although the site has group 1, which is why submitting without a
        // choice is possible and has to be refused.
        QCOMPARE(dialog->groupField()->value(), QString());
        if (choice == QLatin1String("2"))
            Ui::saveShot(m_app->window(), QStringLiteral("site-group-chooser"));
        if (!choice.isEmpty())
            dialog->groupField()->choose(choice);
        QVERIFY(Ui::click(dialog->submitButton()));
        // Either kind of toast is accepted as long as the text fits.
        if (!toast.isEmpty())
            QVERIFY(Ui::waitForOverlay(Kind::Info, toast) || Ui::waitForOverlay(Kind::Error, toast));
        if (closed)
            QTRY_VERIFY(!m_app->topDialog());
        // Waiting for the service to settle makes the count below meaningful, since a request
        // still under way would be missed in the rows that expect none.
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(m_service->count("web.update") > 0, sent);
        // Only the first three fields are compared, so whatever follows them in an update is not
        // fixed by this test.
        if (sent)
            QCOMPARE(m_service->last("web.update").textFields().mid(0, 3),
                     (QList<std::pair<QString, QString>>{{"method", "web.update"}, {"web_id", "1"}, {"gid", "2"}}));
        QCOMPARE(m_app->topDialog() == nullptr, closed);
        // The card's handler takes the result when it resumes, from the event loop.
        QTRY_COMPARE(p->row(1)->integer("gid"), gid);
        // The record holds only the group id. The name on the card must be looked up again, from 2
        // to the second name that init() scripted.
        QTRY_COMPARE(p->card(1)->groupLabel()->text(), gid == 2 ? QStringLiteral("外贸站") : QStringLiteral("默认分组"));
        QCOMPARE(p->row(2)->integer("gid"), qint64(1));
    }

    void aRefusedGroupChangeKeepsTheChooserOpen()
    {
        const QPointer<SiteListPage> p = openWith({site(1)});
        QVERIFY(p);
        m_service->reply("web.update", failure(QStringLiteral("分组不存在")));
        QVERIFY(Ui::click(p->card(1)->groupButton()));
        QTRY_VERIFY(qobject_cast<SiteListGroupDialog *>(m_app->topDialog()));
        auto *dialog = qobject_cast<SiteListGroupDialog *>(m_app->topDialog());
        dialog->groupField()->choose(QStringLiteral("2"));
        QVERIFY(Ui::click(dialog->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("分组不存在")));
        // It must be the same dialog and not a new one, so the user can pick another group after
        // the refusal. The row keeps its old group because it changes only on success.
        QCOMPARE(m_app->topDialog(), dialog);
        QCOMPARE(p->row(1)->integer("gid"), qint64(1));
    }

    void clearingATip_data()
    {
        QTest::addColumn<QString>("tap");
        QTest::addColumn<bool>("rowKept");
        QTest::addColumn<QString>("count");
        // The count shows the loaded rows and then the total. Clearing a tip leaves the site on
        // this tab, so both stay 2.
        QTest::newRow("installed") << "installed" << true << "共发现 2/2 个网站";
        // On the tip tab a site without a tip no longer belongs to the list, so the row goes and
        // both numbers drop from 2 to 1.
        QTest::newRow("tip") << "tip" << false << "共发现 1/1 个网站";
    }

    void clearingATip()
    {
        QFETCH(QString, tap);
        QFETCH(bool, rowKept);
        QFETCH(QString, count);
        const QPointer<SiteListPage> p = openWith({site(1, Map{{"tip", "证书即将过期"}}), site(2)}, tap);
        QVERIFY(p);
        // A refusal: the information toast over the open confirmation; nothing changes.
        m_service->reply("web.tip.clear", failure(QStringLiteral("清除失败")));
        QVERIFY(Ui::click(p->card(1)->link(QStringLiteral("证书即将过期"))));
        Alert *alert = waitForAlert();
        QVERIFY(alert);
        QCOMPARE(alert->title(), QStringLiteral("提示消息"));
        QCOMPARE(alert->description(), QStringLiteral("证书即将过期"));
        QCOMPARE(alert->buttonLabels().last(), QStringLiteral("清除"));
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("清除失败")));
        // The confirmation stays open behind the toast, and the test answers this same alert again
        // below. The toast is tapped away first so that it does not cover the second attempt.
        QCOMPARE(currentAlert(), alert);
        QCOMPARE(p->row(1)->text("tip"), QStringLiteral("证书即将过期"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        m_service->reply("web.tip.clear", Ok);
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QTRY_VERIFY(!currentAlert());
        QVERIFY(Ui::waitForOverlayGone());
        // The request is a selection holding just this site: the id is ticked, select-all is off,
        // and the empty lists leave no field. Group and server are empty although the page was
        // opened with group 0.
        QCOMPARE(m_service->last("web.tip.clear").textFields(),
                 (QList<std::pair<QString, QString>>{{"method", "web.tip.clear"}, {"gid", ""}, {"host_id", ""},
                                                     {"check_all", "false"}, {"check_ids", "1"}}));
        // row() gives an optional that is empty on the tip tab, so the tip and the link are read
        // only where the row is kept.
        QCOMPARE(p->row(1).has_value(), rowKept);
        if (rowKept) {
            QCOMPARE(p->row(1)->text("tip"), QString());
            QVERIFY(!p->card(1)->link(QStringLiteral("证书即将过期")));
        }
        QCOMPARE(p->countLabel()->text(), count);
    }

    void stoppingATaskRemovesTheRowAndKeepsTheTotal()
    {
        // The status stays 1 in both records. A message alone is enough to give a card its task
        // layer and stop button.
        const QPointer<SiteListPage> p =
            openWith({site(1, Map{{"msg", "正在部署网站"}}), site(2, Map{{"msg", "正在申请证书"}})});
        QVERIFY(p);
        // A refusal: the information toast, the row stays.
        m_service->reply("web.task.stop", failure(QStringLiteral("任务已结束")));
        QVERIFY(Ui::click(p->card(2)->stopButton()));
        Alert *alert = waitForAlert();
        QVERIFY(alert);
        QCOMPARE(alert->title(), QStringLiteral("停止任务"));
        QCOMPARE(alert->description(), QStringLiteral("是否停止执行当前任务？"));
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("任务已结束")));
        // Unlike the tip's confirmation, this one closes as soon as it is answered, so a new one
        // has to be opened for the second attempt.
        QVERIFY(!currentAlert());
        QVERIFY(p->row(2));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        m_service->reply("web.task.stop", Ok);
        // The answer is held back so that the time between request and reply can be examined.
        // Without that, the reply could arrive before the overlay is checked.
        m_service->hold("web.task.stop");
        QVERIFY(Ui::click(p->card(2)->stopButton()));
        alert = waitForAlert();
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        // The refused attempt was the first request of this kind, so the one under test is the
        // second.
        QVERIFY(m_service->waitForRequest("web.task.stop", 2));
        QCOMPARE(Ui::overlay().kind, Kind::None); // no overlay while it stops
        m_service->release("web.task.stop");
        QTRY_VERIFY(!p->row(2));
        // Compared with clearing a tip there is no "check_all" field, since this method does not
        // take one.
        QCOMPARE(m_service->last("web.task.stop").textFields(),
                 (QList<std::pair<QString, QString>>{{"method", "web.task.stop"}, {"gid", ""}, {"host_id", ""},
                                                     {"check_ids", "2"}}));
        // The stopped site leaves the rows but not the total, hence 1/2 where clearing a tip on
        // its tab gives 1/1.
        QCOMPARE(p->countLabel()->text(), QStringLiteral("共发现 1/2 个网站"));
    }

    void theTaskPanelWaitsForTheInstallation_data()
    {
        QTest::addColumn<qint64>("btStatus");
        QTest::addColumn<bool>("opens");
        // Both 0 and -1 lead to the same message and no dialog. Only the row with 1 opens the
        // panel login.
        QTest::newRow("installing") << qint64(0) << false;
        QTest::newRow("install failed") << qint64(-1) << false;
        QTest::newRow("installed") << qint64(1) << true;
    }

    void theTaskPanelWaitsForTheInstallation()
    {
        QFETCH(qint64, btStatus);
        QFETCH(bool, opens);
        const QPointer<SiteListPage> p = openWith({site(1, Map{{"msg", "正在部署网站"}})});
        QVERIFY(p);
        // The id matches the "host_id" that site() gives its records, which is the server the card
        // must ask for.
        const Map host{{"id", qint64(7)}, {"name", "203.0.113.7"}, {"bt_status", btStatus}};
        m_service->reply("host.get",
                         Json::stringify(Map{{"code", 0}, {"msg", ""}, {"host", QVariant::fromValue(host)}}));
        // Holding the reply keeps the loading overlay up long enough to be checked before the
        // state of the server decides what comes next.
        m_service->hold("host.get");
        QVERIFY(Ui::click(p->card(1)->taskPanelButton()));
        QVERIFY(m_service->waitForRequest("host.get"));
        QCOMPARE(m_service->last("host.get").field("host_id"), QStringLiteral("7"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        m_service->release("host.get");
        if (opens) {
            QTRY_VERIFY(qobject_cast<PanelLoginDialog *>(m_app->topDialog()));
        } else {
            QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("正在安装宝塔，请稍等。")));
            QVERIFY(!m_app->topDialog());
        }
    }

    void aFailedHostReadOpensNoPanel()
    {
        const QPointer<SiteListPage> p = openWith({site(1, Map{{"msg", "正在部署网站"}})});
        QVERIFY(p);
        m_service->reply("host.get", failure(QStringLiteral("服务器不存在")));
        QVERIFY(Ui::click(p->card(1)->taskPanelButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("服务器不存在")));
        // The short wait gives a wrong follow-up time to appear, such as the installation message
        // replacing the error or a dialog opening. The error must still be there afterwards.
        QTest::qWait(50);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QVERIFY(!m_app->topDialog());
    }

    void theHomeLinkOpensTheHomeAddressInTheBrowser()
    {
        QList<QUrl> opened;
        // Catches the address in place of a real browser. The function refers to the local list,
        // so it is taken out again at the end of the test.
        setBrowserOpener([&opened](const QUrl &url) {
            opened.append(url);
            return true;
        });
        // HTTPS is on in the record, so the opened address must start with https, as siteUrls()
        // builds it.
        const QPointer<SiteListPage> p = openWith({site(1, Map{{"ssl", true}})});
        QVERIFY(p);
        QVERIFY(Ui::click(p->card(1)->link(QStringLiteral("打开首页"))));
        QTRY_COMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://s1.example.com"))});
        setBrowserOpener(nullptr);
    }
};

// The cards, dialogs and pictures need a full widget application, so this main creates one. The
// moc output follows because the test class is defined in this source file.
QTEST_MAIN(TestSiteCard)
#include "tst_site_card.moc"
