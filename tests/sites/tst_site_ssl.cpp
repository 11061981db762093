// The HTTPS choice of the site list against the scripted service: the
// dialog's title, buttons, colours and marks; one site's change (read, choose,
// apply or close, the row and the poll's watch list); the Cloudflare account
// picked over the dialog; and the batch over the selection with its refusal
// and its return to the task tab.

#include "support/ScriptedService.h"
#include "support/SiteListFixture.h"
#include "support/UiHelpers.h"

#include "controls/TreeView.h"
#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "sites/list/SiteCard.h"
#include "sites/list/SiteListPage.h"
#include "sites/list/dialogs/SslChoice.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;
using SiteListFixture::failure;
using SiteListFixture::listReply;
// Needed for Kind to serve as a column type in the test data, where values are stored in a
// QVariant. The macro has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(OverlayState::Kind)

namespace {

// Makes a list row that sets just the two HTTPS fields over the fixture's values. The tests use
// the same call for the expected row, so comparing a row with site(4) shows that nothing in it
// changed.
Map site(qint64 id, bool ssl = false, qint64 sslAuto = 0)
{
    return SiteListFixture::site(id, Map{{"ssl", ssl}, {"ssl_auto", sslAuto}});
}

// The state the service reads for one site. Giving it values that differ from the row's own lets a
// test see which of the two the dialog follows.
QString sslReply(bool ssl, qint64 sslAuto)
{
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"ssl", ssl}, {"ssl_auto", sslAuto}});
}

// Lists one Cloudflare account for each id, with the id worked into the name: 7 gives "账号7". The
// credentials sit in a nested "api" map.
QString accountsReply(const QList<qint64> &ids)
{
    QVariantList list;
    for (const qint64 id : ids) {
        const Map api{{"account", QStringLiteral("cf%1@example.com").arg(id)}, {"key", "global-key"}};
        list.append(QVariant::fromValue(Map{{"id", id},
                                            {"base", "Cloudflare"},
                                            {"name", QStringLiteral("账号%1").arg(id)},
                                            {"api", QVariant::fromValue(api)}}));
    }
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"account_list", list}});
}

// Labels in button order. The tests also pick buttons by position, so a changed order fails here
// as well as a changed text.
QStringList labelsOf(SslDialog *dialog)
{
    QStringList labels;
    for (QPushButton *button : dialog->choiceButtons())
        labels.append(button->text());
    return labels;
}

// The colour a button is filled with, read from what it draws beside its label.
QString fillOf(QPushButton *button)
{
    // The point lies 6 pixels from the left edge at half height, clear of the centred label.
    // name() gives "#rrggbb" in lower case, which is why the constants below are written that way.
    return button->grab().toImage().pixelColor(6, button->height() / 2).name();
}

const QString GreenFill = QStringLiteral("#4caf50");
const QString RedFill = QStringLiteral("#f44336");

} // namespace

// Each test has its own service and app, and mostly follows one path: open a list, start a change,
// choose in the dialog, then compare the requests, the row and the watch list. Holding a reply
// lets a test look at the state between request and answer.
class TestSiteSsl final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // These three look at what is on top right now and give null when it is something else. While
    // the account picker covers the HTTPS dialog, sslDialog() is therefore null, and a test that
    // needs both keeps its own pointer.
    SiteListPage *listPage() const { return qobject_cast<SiteListPage *>(m_app->topPage()); }
    SslDialog *sslDialog() const { return qobject_cast<SslDialog *>(m_app->topDialog()); }
    ItemPickerDialog *picker() const { return qobject_cast<ItemPickerDialog *>(m_app->topDialog()); }

    QPointer<SiteListPage> openList(const QList<Map> &sites, std::optional<Map> argument = std::nullopt)
    {
        return SiteListFixture::openQuietList(*m_service, *m_app, sites, std::move(argument));
    }

    // Opens the dialog for one site and waits until it is shown.
    bool startChange(SiteListPage *page, qint64 siteId, const QString &read)
    {
        // The reply must be set first, since the change begins by reading the site's state.
        // changeSiteSsl() returns before the dialog exists, hence the waits; if no dialog comes,
        // the overlay is not waited for.
        m_service->reply("web.ssl.get", read);
        changeSiteSsl(page, siteId);
        return QTest::qWaitFor([this] { return sslDialog() != nullptr; }) && Ui::waitForOverlayGone();
    }

    // The methods called so far, in order, without those named. The tests leave out "web.search",
    // which the list sends on its own account.
    QStringList methodsBut(const QStringList &ignored) const
    {
        return SiteListFixture::methodsExcept(*m_service, ignored);
    }

private Q_SLOTS:
    void init()
    {
        // The service comes first because its address has to be stored before anything calls it.
        // The session, configuration and admin are set before the app is built.
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        setServiceConfig(Map{{"ready", true}});
        setCurrentAdmin(Map{{"id", qint64(1)}, {"username", "ops"}});
        m_app = std::make_unique<Ui::TestApp>();
    }

    void cleanup()
    {
        // The app is taken down before the service its pages talk to, and pending deletions are
        // flushed before the next test.
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // ------------------------------------------------------------ the dialog

    void dialogOffersTheChoices_data()
    {
        QTest::addColumn<bool>("renew");
        // The code of the last choice: -1 automatic, -2 ZeroSSL, -3 Let's Encrypt, 0 none, and a
        // positive number is the id of a Cloudflare account.
        QTest::addColumn<qint64>("last");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("green"); // index of the last-used button, -1 for none
        QTest::addColumn<QString>("shot");

        const QString autoRequest = QStringLiteral("自动申请，如果zerossl申请失败则申请let's");
        const QString autoRenew = QStringLiteral("自动续签，如果zerossl申请失败则申请let's");
        // A site without HTTPS gets four choices in the wording of a request and no button to turn
        // it off. The code -2 puts the mark on index 2.
        QTest::newRow("no HTTPS, ZeroSSL last")
            << false << qint64(-2) << "申请SSL证书"
            << QStringList{autoRequest, "使用Cloudflare", "申请ZeroSSL（上次使用）", "申请Let's Encrypt"} << 2
            << "ssl-dialog-request";
        // Any account id marks the Cloudflare button, so 7 leads to index 1. With HTTPS on, a
        // fifth button turns it off.
        QTest::newRow("HTTPS through Cloudflare account 7")
            << true << qint64(7) << "续签SSL"
            << QStringList{autoRenew, "继续使用Cloudflare（上次使用）", "续签ZeroSSL", "续签Let's Encrypt", "关闭SSL"}
            << 1 << "ssl-dialog-renew";
        QTest::newRow("HTTPS, automatic last")
            << true << qint64(-1) << "续签SSL"
            << QStringList{autoRenew + "（上次使用）", "继续使用Cloudflare", "续签ZeroSSL", "续签Let's Encrypt",
                           "关闭SSL"}
            << 0 << "";
        // The code 0 marks nothing: no label carries the suffix and no button is green.
        QTest::newRow("HTTPS without a last choice")
            << true << qint64(0) << "续签SSL"
            << QStringList{autoRenew, "继续使用Cloudflare", "续签ZeroSSL", "续签Let's Encrypt", "关闭SSL"} << -1 << "";
        QTest::newRow("no HTTPS, Let's Encrypt last")
            << false << qint64(-3) << "申请SSL证书"
            << QStringList{autoRequest, "使用Cloudflare", "申请ZeroSSL", "申请Let's Encrypt（上次使用）"} << 3 << "";
    }

    void dialogOffersTheChoices()
    {
        QFETCH(bool, renew);
        QFETCH(qint64, last);
        QFETCH(QString, title);
        QFETCH(QStringList, labels);
        QFETCH(int, green);
        QFETCH(QString, shot);

        const QPointer<SiteListPage> page = openList({site(5)});
        QVERIFY(page);
        // The dialog reports its result later, so the result sits in shared storage that need not
        // end with this function when a check fails early.
        auto out = std::make_shared<Ui::Outcome<std::optional<qint64>>>();
        // The dialog is opened directly, without the reading of a site's state, which is why no
        // call besides the list's search is expected at the end.
        Ui::track(showSslDialog(page, renew, last), out);
        QTRY_VERIFY(sslDialog());
        SslDialog *dialog = sslDialog();

        QVERIFY(Ui::findByText(title, dialog));
        QVERIFY(Ui::findByText(QStringLiteral("注意：请勿将SSL证书用于非法网站"), dialog));
        QVERIFY(Ui::findByText(QStringLiteral("申请之前，请确保域名已解析，如未解析会导致审核失败"), dialog));
        // This comparison also guards the loop: with the lists equal, labels.at(i) is in range for
        // each button.
        QCOMPARE(labelsOf(dialog), labels);
        const QList<QPushButton *> buttons = dialog->choiceButtons();
        for (int i = 0; i < buttons.size(); ++i) {
            QVERIFY(Ui::isReachable(buttons.at(i)));
            QCOMPARE(buttons.at(i)->accessibleName(), labels.at(i));
            const QString fill = fillOf(buttons.at(i));
            // The button that turns HTTPS off is red whatever the last choice was. Of the others,
            // the one at the marked index is green; with -1 no index matches, so none may be.
            if (labels.at(i) == QStringLiteral("关闭SSL"))
                QCOMPARE(fill, RedFill);
            else if (i == green)
                QCOMPARE(fill, GreenFill);
            else
                QVERIFY2(fill != GreenFill && fill != RedFill, qPrintable(labels.at(i) + fill));
        }
        if (!shot.isEmpty())
            Ui::saveShot(m_app->window(), shot);

        // Closed by its close button: no choice.
        QVERIFY(Ui::click(dialog->closeButton()));
        QTRY_VERIFY(out->done);
        // No value means that nothing was chosen. It has to differ from 0, which is the code for
        // turning HTTPS off.
        QVERIFY(!out->value.has_value());
        QVERIFY(methodsBut({"web.search"}).isEmpty());
    }

    void dialogClosesWithTheChosenCode_data()
    {
        QTest::addColumn<bool>("renew");
        QTest::addColumn<int>("button");
        QTest::addColumn<qint64>("choice");

        // The Cloudflare button at index 1 has no row, since it opens an account picker instead of
        // closing the dialog with a fixed code.
        QTest::newRow("automatic") << false << 0 << qint64(-1);
        QTest::newRow("ZeroSSL") << false << 2 << qint64(-2);
        QTest::newRow("Let's Encrypt") << true << 3 << qint64(-3);
        // Index 4 exists only when renewing, so this row needs renew to be true.
        QTest::newRow("off") << true << 4 << qint64(0);
    }

    void dialogClosesWithTheChosenCode()
    {
        QFETCH(bool, renew);
        QFETCH(int, button);
        QFETCH(qint64, choice);

        const QPointer<SiteListPage> page = openList({site(5)});
        QVERIFY(page);
        auto out = std::make_shared<Ui::Outcome<std::optional<qint64>>>();
        Ui::track(showSslDialog(page, renew, -2), out);
        QTRY_VERIFY(sslDialog());
        // value() gives null for an index out of range, where at() would assert.
        QVERIFY(Ui::click(sslDialog()->choiceButtons().value(button)));
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value, std::optional<qint64>(choice));
        QVERIFY(!m_app->topDialog());
    }

    // ------------------------------------------------------------ one site

    void changesOneSite_data()
    {
        QTest::addColumn<bool>("ssl");
        QTest::addColumn<qint64>("sslAuto");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QStringList>("fields");
        // What the row must hold after the change, not before it.
        QTest::addColumn<bool>("rowSsl");
        QTest::addColumn<QString>("rowMsg");

        // A single site goes out in the form of a batch: empty filters, check_all=false and the
        // one id in check_ids.
        const QStringList apply{"method=web.ssl.apply", "tap=", "gid=", "host_id=", "check_all=false", "check_ids=5"};
        QTest::newRow("renew with the last choice")
            << true << qint64(-2) << "续签ZeroSSL（上次使用）" << "web.ssl.apply" << apply + QStringList{"ssl_auto=-2"}
            << true << "即将申请或续签SSL证书";
        // Applying leaves the row's HTTPS flag at false and adds the message, because the
        // certificate is still to come.
        QTest::newRow("request automatic")
            << false << qint64(0) << "自动申请，如果zerossl申请失败则申请let's" << "web.ssl.apply"
            << apply + QStringList{"ssl_auto=-1"} << false << "即将申请或续签SSL证书";
        // Closing uses a different call with a plain web_id. The row's flag goes to false at once
        // and no message is set.
        QTest::newRow("turn off") << true << qint64(7) << "关闭SSL" << "web.ssl.close"
                                  << QStringList{"method=web.ssl.close", "web_id=5"} << false << "";
    }

    void changesOneSite()
    {
        QFETCH(bool, ssl);
        QFETCH(qint64, sslAuto);
        QFETCH(QString, button);
        QFETCH(QString, method);
        QFETCH(QStringList, fields);
        QFETCH(bool, rowSsl);
        QFETCH(QString, rowMsg);

        // The row knows nothing of HTTPS yet: the dialog follows what the service reads.
        const QPointer<SiteListPage> page = openList({site(4), site(5), site(6)});
        QVERIFY(page);
        m_service->reply("web.ssl.get", sslReply(ssl, sslAuto));
        // Held so that the overlay of the reading can be seen before the dialog replaces it.
        m_service->hold("web.ssl.get");
        changeSiteSsl(page, 5);
        QVERIFY(m_service->waitForRequest("web.ssl.get"));
        QVERIFY(Ui::waitForOverlay(Kind::Loading, QStringLiteral("同步获取最新状态")));
        QCOMPARE(m_service->last("web.ssl.get").fieldLines(), (QStringList{"method=web.ssl.get", "web_id=5"}));
        m_service->release("web.ssl.get");
        QTRY_VERIFY(sslDialog());
        QVERIFY(Ui::waitForOverlayGone());
        // The reading is written into the row before the operator chooses anything, so the row is
        // already up to date if the dialog is then dropped.
        QCOMPARE(page->row(5)->flag("ssl"), ssl);
        QCOMPARE(page->row(5)->integer("ssl_auto"), sslAuto);
        QVERIFY(Ui::findByText(ssl ? QStringLiteral("续签SSL") : QStringLiteral("申请SSL证书"), sslDialog()));

        // Held before the click, so that the state between request and reply can be examined.
        m_service->hold(method);
        QVERIFY(Ui::clickText(button, sslDialog()));
        QVERIFY(m_service->waitForRequest(method));
        // The dialog closes on the choice and does not wait for the reply. The loading overlay now
        // has no text, unlike the one shown while reading.
        QVERIFY(!m_app->topDialog());
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QString());
        m_service->release(method);
        QVERIFY(Ui::waitForOverlayGone());

        QCOMPARE(m_service->last(method).fieldLines(), fields);
        // Compares order as well as content: one reading, then one change, and no further call.
        QCOMPARE(methodsBut({"web.search"}), (QStringList{"web.ssl.get", method}));
        QCOMPARE(page->row(5)->flag("ssl"), rowSsl);
        QCOMPARE(page->row(5)->text("msg"), rowMsg);
        // The changed site is put on the watch list after turning HTTPS off as well as after
        // applying.
        QCOMPARE(page->watchedSiteIds(), (QList<qint64>{5}));
        // The other rows are untouched.
        QCOMPARE(*page->row(4), site(4));
        QCOMPARE(*page->row(6), site(6));
    }

    void aRefusedOrDroppedChangeKeepsTheRowAsRead_data()
    {
        QTest::addColumn<QString>("failing"); // the method that fails, "" for none
        QTest::addColumn<QString>("button");  // "" closes the dialog
        // The two stages fail differently: a failed reading shows an Info overlay, a refused
        // change an Error one.
        QTest::addColumn<Kind>("toast");
        QTest::addColumn<QStringList>("sent");

        QTest::newRow("reading fails") << "web.ssl.get" << "" << Kind::Info << QStringList{"web.ssl.get"};
        QTest::newRow("dialog closed") << "" << "" << Kind::None << QStringList{"web.ssl.get"};
        QTest::newRow("apply refused") << "web.ssl.apply" << "续签Let's Encrypt" << Kind::Error
                                       << QStringList{"web.ssl.get", "web.ssl.apply"};
        QTest::newRow("close refused") << "web.ssl.close" << "关闭SSL" << Kind::Error
                                       << QStringList{"web.ssl.get", "web.ssl.close"};
    }

    void aRefusedOrDroppedChangeKeepsTheRowAsRead()
    {
        QFETCH(QString, failing);
        QFETCH(QString, button);
        QFETCH(Kind, toast);
        QFETCH(QStringList, sent);

        // The row starts at false and 0 while the service reads true and -2, so it is plain
        // whether the reading reached the row.
        const QPointer<SiteListPage> page = openList({site(5, false, 0)});
        QVERIFY(page);
        m_service->reply("web.ssl.get", sslReply(true, -2));
        // Comes after the good reply on purpose: in the "reading fails" row it replaces that reply
        // for the same method.
        if (!failing.isEmpty())
            m_service->reply(failing, failure(-1, QStringLiteral("证书服务繁忙")));
        changeSiteSsl(page, 5);
        QVERIFY(m_service->waitForRequest("web.ssl.get"));
        if (failing == QLatin1String("web.ssl.get")) {
            QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("证书服务繁忙")));
            // Leaves time for a dialog that should not open. The row must still be as it was when
            // the list opened, because nothing was read.
            QTest::qWait(50);
            QVERIFY(!m_app->topDialog());
            QCOMPARE(*page->row(5), site(5, false, 0));
        } else {
            QTRY_VERIFY(sslDialog());
            if (button.isEmpty())
                QVERIFY(Ui::click(sslDialog()->closeButton()));
            else
                QVERIFY(Ui::clickText(button, sslDialog()));
            QTRY_VERIFY(!m_app->topDialog());
            if (toast == Kind::None)
                QVERIFY(Ui::waitForOverlayGone());
            else
                QVERIFY(Ui::waitForOverlay(toast, QStringLiteral("证书服务繁忙")));
            // Waits for any call still under way, so that the list of methods compared below is
            // complete.
            QVERIFY(m_service->waitForIdle());
            // What was read stays; nothing else changed.
            QCOMPARE(page->row(5)->flag("ssl"), true);
            QCOMPARE(page->row(5)->integer("ssl_auto"), -2);
            QCOMPARE(page->row(5)->text("msg"), QString());
        }
        QCOMPARE(methodsBut({"web.search"}), sent);
        // None of these endings puts the site on the watch list, not even those where the change
        // was sent and refused.
        QVERIFY(page->watchedSiteIds().isEmpty());
    }

    void aSiteThatLeftTheListIsNotChanged()
    {
        const QPointer<SiteListPage> page = openList({site(5), site(6)});
        QVERIFY(page);
        QVERIFY(startChange(page, 5, sslReply(false, -2)));
        // The row goes while the operator chooses (and the service lists it no more).
        m_service->reply("web.search", listReply({site(6)}));
        page->removeRow(5);
        // The change is still sent for the site, although its row is gone. Its result then has no
        // row to go to: none is created, the other row stays as it was, and nothing is watched.
        m_service->hold("web.ssl.apply");
        QVERIFY(Ui::clickText(QStringLiteral("申请ZeroSSL（上次使用）"), sslDialog()));
        QVERIFY(m_service->waitForRequest("web.ssl.apply"));
        m_service->release("web.ssl.apply");
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(!page->row(5));
        QCOMPARE(*page->row(6), site(6));
        QVERIFY(page->watchedSiteIds().isEmpty());
    }

    // ------------------------------------------------------------ Cloudflare

    void cloudflareAccountPickedOverTheDialog_data()
    {
        // In the row where the accounts cannot be loaded no picker opens, so the empty value there
        // is not used.
        QTest::addColumn<QString>("tap"); // the account to tap, "" closes the picker
        QTest::addColumn<bool>("listFails");

        QTest::newRow("another account") << "9" << false;
        QTest::newRow("picker closed") << "" << false;
        QTest::newRow("accounts cannot be loaded") << "" << true;
    }

    void cloudflareAccountPickedOverTheDialog()
    {
        QFETCH(QString, tap);
        QFETCH(bool, listFails);

        const QPointer<SiteListPage> page = openList({site(5, true, 7)});
        QVERIFY(page);
        QVERIFY(startChange(page, 5, sslReply(true, 7)));
        // Kept in a variable because sslDialog() gives null once the picker lies on top.
        SslDialog *dialog = sslDialog();
        m_service->reply("cdn.account.search",
                         listFails ? failure(-1, QStringLiteral("读取账号失败")) : accountsReply({7, 9}));
        QVERIFY(Ui::clickText(QStringLiteral("继续使用Cloudflare（上次使用）"), dialog));
        QVERIFY(m_service->waitForRequest("cdn.account.search"));

        if (listFails) {
            QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("读取账号失败")));
            QTest::qWait(50);
            // After a failed load the HTTPS dialog itself is on top again, not an empty picker.
            QCOMPARE(m_app->topDialog(), dialog);
        } else {
            QTRY_VERIFY(picker());
            QVERIFY(Ui::waitForOverlayGone());
            ItemPickerDialog *p = picker();
            // Both dialogs are open, with the picker above; the HTTPS dialog is not closed to make
            // room for it.
            QCOMPARE(m_app->navigator()->dialogs(), (QList<Page *>{dialog, p}));
            // The account in use is marked.
            QCOMPARE(p->treeView()->model().selectedKey, QStringLiteral("7"));
            if (tap.isEmpty()) {
                QVERIFY(Ui::click(p->closeButton()));
                QTRY_COMPARE(m_app->topDialog(), dialog);
            } else {
                m_service->hold("web.ssl.apply");
                // Tree rows are found by the account id as text, the same form as the selected
                // key.
                QVERIFY(Ui::click(p->treeView()->rowOf(tap)));
                QVERIFY(m_service->waitForRequest("web.ssl.apply"));
                // One tap closes both dialogs while the request is still waiting for its reply.
                QVERIFY(!m_app->topDialog());
                m_service->release("web.ssl.apply");
                QVERIFY(Ui::waitForOverlayGone());
                // The account id itself is the code sent: tapping account 9 gives ssl_auto=9.
                QCOMPARE(m_service->last("web.ssl.apply").field("ssl_auto"), tap);
                QCOMPARE(page->row(5)->text("msg"), QStringLiteral("即将申请或续签SSL证书"));
                // The checks below are for the rows that made no choice.
                return;
            }
        }
        // The dialog is still there for another choice.
        QVERIFY(!m_service->count("web.ssl.apply"));
        // The message of the failed load is still showing and is tapped away before the dialog's
        // close button is clicked.
        if (Ui::overlay().kind != Kind::None) {
            Ui::tapOverlay();
            QVERIFY(Ui::waitForOverlayGone());
        }
        QVERIFY(Ui::click(dialog->closeButton()));
        QTRY_VERIFY(!m_app->topDialog());
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(methodsBut({"web.search"}), (QStringList{"web.ssl.get", "cdn.account.search"}));
    }

    // ------------------------------------------------------------ the batch

    void batchWithoutASelectionIsRefused()
    {
        const QPointer<SiteListPage> page = openList({site(5), site(6)});
        QVERIFY(page);
        // With nothing ticked the batch stops before the dialog: a message appears and no call is
        // sent.
        applySslToSelection(page);
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请勾选需要开启或续签HTTPS的站点")));
        QTest::qWait(50);
        QVERIFY(!m_app->topDialog());
        QVERIFY(methodsBut({"web.search"}).isEmpty());
    }

    void batchAppliesToTheSelectionAndReturnsOnTheTaskTab()
    {
        // The keyword has two spaces between its words. It splits at each one, so "博客  站" gives
        // three parts, the middle one empty, and the empty part is sent too.
        Map argument{{"title", "香港"}, {"hide_back_button", false}, {"gid", qint64(3)}, {"host_id", qint64(7)},
                     {"keyword", "博客  站"}};
        const QPointer<SiteListPage> page = openList({site(5), site(6), site(8)}, argument);
        QVERIFY(page);
        QVERIFY(page->card(5) && page->card(8));
        page->card(5)->checkbox()->toggle();
        page->card(8)->checkbox()->toggle();
        // The selection is waited for before the batch starts, as the batch takes its ids from it.
        // Site 6 stays unticked and must not appear in the request.
        QTRY_COMPARE(page->batchSelection().checkIds(), (QList<qint64>{5, 8}));

        applySslToSelection(page);
        QTRY_VERIFY(sslDialog());
        // Requesting, nothing marked, no "关闭SSL".
        QVERIFY(Ui::findByText(QStringLiteral("申请SSL证书"), sslDialog()));
        QCOMPARE(labelsOf(sslDialog()),
                 (QStringList{"自动申请，如果zerossl申请失败则申请let's", "使用Cloudflare", "申请ZeroSSL",
                              "申请Let's Encrypt"}));
        m_service->hold("web.ssl.apply");
        QVERIFY(Ui::clickText(QStringLiteral("申请Let's Encrypt"), sslDialog()));
        QVERIFY(m_service->waitForRequest("web.ssl.apply"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QString());
        // Filters and ticked ids travel together. The tap was not in the argument, so "installed"
        // is the list's own starting value.
        QCOMPARE(m_service->last("web.ssl.apply").fieldLines(),
                 (QStringList{"method=web.ssl.apply", "tap=installed", "gid=3", "host_id=7", "keywords=博客",
                              "keywords=", "keywords=站", "check_all=false", "check_ids=5", "check_ids=8",
                              "ssl_auto=-3"}));
        // Cleared while the reply is still held, so that the first "web.search" found below cannot
        // be one from before the change.
        m_service->clearRequests();
        m_service->release("web.ssl.apply");

        // A new list on the task tab with the old filters.
        QTRY_VERIFY(listPage() && listPage() != page.data());
        QCOMPARE(m_app->navigator()->pages().size(), 1);
        SiteListPage *next = listPage();
        QCOMPARE(next->arguments().text("tap"), QStringLiteral("task"));
        QCOMPARE(next->arguments().integer("gid"), 3);
        QCOMPARE(next->arguments().integer("host_id"), 7);
        QCOMPARE(next->arguments().text("keyword"), QStringLiteral("博客  站"));
        QCOMPARE(next->arguments().text("title"), QStringLiteral("香港"));
        QVERIFY(m_service->waitForRequest("web.search"));
        const RecordedRequest search = m_service->requests("web.search").first();
        QCOMPARE(search.field("tap"), QStringLiteral("task"));
        QCOMPARE(search.field("gid"), QStringLiteral("3"));
        // The double space survives the change of page: the new list splits the keyword into the
        // same three parts.
        QCOMPARE(search.fields("keywords"), (QStringList{"博客", "", "站"}));
        // The filters are carried over but the ticks are not.
        QVERIFY(next->batchSelection().isEmpty());
    }

    void aRefusedBatchKeepsTheListAndItsSelection()
    {
        const QPointer<SiteListPage> page = openList({site(5), site(6)});
        QVERIFY(page);
        // Selecting everything and then unticking one site gives a selection by exception:
        // check_all is true and 6 is the sole entry in uncheck_ids.
        page->selectAllBox()->toggle();
        QTRY_VERIFY(page->batchSelection().checkAll());
        page->card(6)->checkbox()->toggle();
        QTRY_COMPARE(page->batchSelection().uncheckIds(), (QList<qint64>{6}));
        // A copy taken before the call, to compare the whole selection after the refusal.
        const SiteBatchSelection before = page->batchSelection();

        m_service->reply("web.ssl.apply", failure(-1, QStringLiteral("站点正在执行任务")));
        applySslToSelection(page);
        QTRY_VERIFY(sslDialog());
        QVERIFY(Ui::clickText(QStringLiteral("申请ZeroSSL"), sslDialog()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("站点正在执行任务")));
        // In this form the exception is sent and no check_ids appear. The list was opened without
        // an argument, so gid is empty and host_id is 0.
        QCOMPARE(m_service->last("web.ssl.apply").fieldLines(),
                 (QStringList{"method=web.ssl.apply", "tap=installed", "gid=", "host_id=0", "check_all=true",
                              "uncheck_ids=6", "ssl_auto=-2"}));
        // Time for a late change of page or overlay to show. The error must still be there, on the
        // same list object, with tap and selection as before.
        QTest::qWait(50);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QCOMPARE(listPage(), page.data());
        QCOMPARE(page->arguments().text("tap"), QStringLiteral("installed"));
        QCOMPARE(page->batchSelection(), before);
    }
};

QTEST_MAIN(TestSiteSsl)
#include "tst_site_ssl.moc"
