// The site administrator and site edit dialogs against the scripted service,
// and the domain text and address rules they rest on.

#include "support/ScriptedService.h"
#include "support/TestCrypto.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/Navigator.h"
#include "sites/SiteDomains.h"
#include "sites/list/dialogs/SiteAdminDialog.h"
#include "sites/list/dialogs/SiteEditDialog.h"
#include "sites/list/SiteUrls.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <memory>
#include <optional>

using Kind = OverlayState::Kind;

namespace {

// The same key encrypts the password in site() and goes into the session in init(). The two uses
// must agree, or the dialog could not turn the stored password back into clear text.
const QString SessionKey = QStringLiteral("k1k2k3k4k5k6k7k8");

// A reply whose code is not zero counts as a refusal. The tests look for the same message text in
// the toast afterwards.
QString failure(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

QString ok(const Map &extra = {})
{
    Map reply{{"code", 0}, {"msg", ""}};
    // The extra entries go in after "code" and "msg", so an extra key with one of those names
    // would replace the default.
    for (const auto &[key, value] : extra)
        reply.insert(key, value);
    return Json::stringify(reply);
}

// A site record as the list holds it. The first entry of domains is the main domain, from which
// the addresses are built, and "a_pwd" is stored encrypted, so a dialog has to decrypt it before
// showing it.
Map site(const QString &base, const QVariantList &domains, bool ssl)
{
    return Map{{"id", 12},     {"title", "Shop - 首页"}, {"domain", domains}, {"app_base", base},
               {"ssl", ssl},   {"a_user", "admin"},     {"a_pwd", TestCrypto::encrypt("secret-9", SessionKey)},
               {"host_id", 3}, {"gid", 2}};
}

// The ids are not positions: the last group has id 5 but index 2. Code that mixed up the two would
// pick the wrong group.
QVariantList groups()
{
    return {QVariant::fromValue(Map{{"id", 1}, {"name", "默认分组"}}),
            QVariant::fromValue(Map{{"id", 2}, {"name", "博客"}}),
            QVariant::fromValue(Map{{"id", 5}, {"name", "商城"}})};
}

} // namespace

// Qt Test calls init() and cleanup() around each test slot and each data row, so every run has its
// own service, application and browser log. A typical test scripts replies by method name, opens a
// dialog through one of the helpers, acts on its fields, and then checks the toast, the recorded
// request and the value the dialog hands back.
class TestSiteDialogs final : public QObject
{
    Q_OBJECT

private:
    // Declared before m_app so that it is also destroyed after it: the application sends its
    // requests to this service.
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    // Filled by the opener installed in init(), in the order the addresses were opened.
    QList<QUrl> m_opened;

    // Gives null both when no dialog is open and when the top one has another type, so the open
    // helpers can poll it until the right dialog appears.
    template<typename T>
    T *top() const { return qobject_cast<T *>(m_app->topDialog()); }

    // Starts the dialog without waiting for its end: the final value arrives in done when the
    // dialog closes. Returns null if the dialog is not on top within two seconds, so callers check
    // the pointer first. The QPointer becomes null once the dialog is destroyed.
    QPointer<SiteAdminDialog> openAdmin(const Map &record, std::shared_ptr<Ui::Outcome<Map>> done)
    {
        Ui::track(showSiteAdminDialog(m_app->window(), record), done);
        if (!QTest::qWaitFor([this] { return top<SiteAdminDialog>() != nullptr; }, 2000))
            return nullptr;
        return top<SiteAdminDialog>();
    }

    // Returns as soon as the dialog for site 12 is on top, which can be before its data has
    // arrived. Tests that need a filled form use openEditLoaded().
    QPointer<SiteEditDialog> openEdit(std::shared_ptr<Ui::Outcome<std::optional<Map>>> done)
    {
        Ui::track(showSiteEditDialog(m_app->window(), 12), done);
        if (!QTest::qWaitFor([this] { return top<SiteEditDialog>() != nullptr; }, 2000))
            return nullptr;
        return top<SiteEditDialog>();
    }

    // Opens the edit dialog and waits until its form is filled. This overwrites the replies for
    // "web.group.search" and "web.get", so a test that needs other answers there has to script
    // them itself and call openEdit().
    QPointer<SiteEditDialog> openEditLoaded(std::shared_ptr<Ui::Outcome<std::optional<Map>>> done)
    {
        m_service->reply("web.group.search", ok({{"group_list", groups()}}));
        m_service->reply("web.get", ok({{"web", QVariant::fromValue(Map{{"id", 12},
                                                                        {"domain", QVariantList{"a.com", "www.a.com"}},
                                                                        {"title", "Alpha"},
                                                                        {"gid", 2}})}}));
        QPointer<SiteEditDialog> d = openEdit(std::move(done));
        // The request is awaited before the overlay. In the other order the overlay check could
        // pass before the loading toast had even appeared, and the test would go on with an empty
        // form.
        if (!d || !m_service->waitForRequest("web.get") || !Ui::waitForOverlayGone())
            return nullptr;
        return d;
    }

private Q_SLOTS:
    // The service comes first because the base address is taken from it, and the key and
    // configuration are in place before the application opens its page.
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        setSessionKey(SessionKey);
        setServiceConfig(Map{{"site_url", "https://tarnwick.example/"}});
        m_app = std::make_unique<Ui::TestApp>(Ui::blankPage);
        m_app->open(QStringLiteral("/site/web"));
        m_opened.clear();
        // Records the address and reports success, so no real browser starts. The lambda holds
        // this, which is why cleanup() removes it again.
        setBrowserOpener([this](const QUrl &url) {
            m_opened.append(url);
            return true;
        });
        // A known text, so that a copy that did nothing cannot pass on what an earlier test left
        // in the clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("unchanged"));
    }

    // Takes things down in the reverse order of use: the opener that refers to this object, then
    // the application, then the service it talks to. Pending deletions are flushed last so that
    // they do not run into the next test.
    void cleanup()
    {
        setBrowserOpener(nullptr);
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // The expected list holds the main domain, the site address and the administration address, in
    // that order.
    void siteUrlsFollowProgramAndHttps_data()
    {
        QTest::addColumn<Map>("record");
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("WordPress https") << site("WordPress", {"a.com", "b.com"}, true)
                                         << QStringList{"a.com", "https://a.com", "https://a.com/wp-admin"};
        // The program name is compared with its case: "wordpress" is not recognised and leaves the
        // administration address empty.
        QTest::newRow("lower-case wordpress") << site("wordpress", {"a.com"}, false)
                                              << QStringList{"a.com", "http://a.com", ""};
        QTest::newRow("ZBlog") << site("ZBlog", {"z.cn"}, false)
                               << QStringList{"z.cn", "http://z.cn", "http://z.cn/zb_system/login.php"};
        QTest::newRow("EYouCms") << site("EYouCms", {"e.cn"}, true)
                                 << QStringList{"e.cn", "https://e.cn", "https://e.cn/login.php"};
        Map noSsl = site("WordPress", {"n.com"}, false);
        // A record without the "ssl" key is treated like one where it is false, so the addresses
        // start with "http".
        noSsl.remove("ssl");
        QTest::newRow("no ssl key") << noSsl << QStringList{"n.com", "http://n.com", "http://n.com/wp-admin"};
    }

    void siteUrlsFollowProgramAndHttps()
    {
        QFETCH(Map, record);
        QFETCH(QStringList, urls);
        // Comparing whole lists checks the length too: a program without a known administration
        // address must still give an empty third entry.
        QCOMPARE(siteUrls(record), urls);
    }

    // For a rejected text the domain column names the entry at fault. The joined column counts
    // only for accepted texts. The problem travels as an int, a type Qt Test can print and compare
    // directly.
    void domainTextsAreNormalisedAndChecked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("joined");
        // A label of a domain name may have at most 63 characters, so these two stand on either
        // side of the limit.
        const QString label63(63, QLatin1Char('a'));
        const QString label64(64, QLatin1Char('a'));
        // Full-width and ASCII separators all become a single ASCII semicolon. The space after the
        // first comma does not produce an empty entry.
        QTest::newRow("four separators") << QStringLiteral("a.com， b.com,c.com；d.com") << int(SiteDomainCheck::None)
                                         << "" << "a.com;b.com;c.com;d.com";
        // Empty pieces are dropped: the doubled semicolon, the trailing one and the line break
        // leave just two entries.
        QTest::newRow("doubled and trailing") << " a.com;;b.com;\r\n" << int(SiteDomainCheck::None) << ""
                                              << "a.com;b.com";
        // With nothing left after splitting, the problem is a missing domain rather than a bad
        // one, and no entry is named.
        QTest::newRow("only separators") << ";" << int(SiteDomainCheck::NoDomain) << "" << "";
        // A wildcard is accepted in any later place but not as the first entry, because the first
        // is the main domain. The next row has the same two entries swapped and fails.
        QTest::newRow("wildcard second") << "a.com;*.a.com" << int(SiteDomainCheck::None) << "" << "a.com;*.a.com";
        QTest::newRow("wildcard first") << "*.a.com;a.com" << int(SiteDomainCheck::WildcardFirst) << "*.a.com" << "";
        QTest::newRow("star inside") << "a.*.com" << int(SiteDomainCheck::BadDomain) << "a.*.com" << "";
        // The first entry is valid, so the check must go on and name the second one.
        QTest::newRow("leading hyphen") << "a.com;-a.com" << int(SiteDomainCheck::BadDomain) << "-a.com" << "";
        QTest::newRow("underscore") << "a_b.com" << int(SiteDomainCheck::None) << "" << "a_b.com";
        // The last label may be written in Chinese, while the next row shows that a digit in it is
        // refused.
        QTest::newRow("chinese last") << "a.中国" << int(SiteDomainCheck::None) << "" << "a.中国";
        QTest::newRow("digit last") << "a.c0m" << int(SiteDomainCheck::BadDomain) << "a.c0m" << "";
        QTest::newRow("no dot") << "localhost" << int(SiteDomainCheck::BadDomain) << "localhost" << "";
        QTest::newRow("63 label") << label63 + ".com" << int(SiteDomainCheck::None) << "" << label63 + ".com";
        QTest::newRow("64 label") << label64 + ".com" << int(SiteDomainCheck::BadDomain) << label64 + ".com" << "";
        // Letters are matched without regard to case, but the text is passed on as typed.
        QTest::newRow("capitals kept") << "Shop.COM" << int(SiteDomainCheck::None) << "" << "Shop.COM";
    }

    void domainTextsAreNormalisedAndChecked()
    {
        QFETCH(QString, text);
        QFETCH(int, problem);
        QFETCH(QString, domain);
        QFETCH(QString, joined);
        const SiteDomainCheck check = checkSiteDomains(text);
        QCOMPARE(int(check.problem), problem);
        QCOMPARE(check.domain, domain);
        // Rejected rows carry an empty joined text only to fill the column, so it is not compared
        // for them.
        if (problem == SiteDomainCheck::None)
            QCOMPARE(check.joined(), joined);
    }

    // The steps build on each other: the account typed halfway is the one the reset sends later.
    // After each toast the overlay is tapped away and awaited, so that the next wait cannot be
    // satisfied by the toast before it.
    void adminDialogShowsResetsAndCopies()
    {
        auto done = std::make_shared<Ui::Outcome<Map>>();
        const Map record = site("WordPress", {"a.com"}, true);
        const QPointer<SiteAdminDialog> d = openAdmin(record, done);
        QVERIFY(d);
        QCOMPARE(d->form().text("url"), QStringLiteral("https://a.com/wp-admin"));
        QCOMPARE(d->accountField()->text(), QStringLiteral("admin"));
        // The stored password arrives encrypted with the session key.
        QCOMPARE(d->passwordField()->text(), QStringLiteral("secret-9"));
        // Masking affects only the display: text() above still returned the clear password.
        QCOMPARE(Ui::lineEditOf(d->passwordField())->echoMode(), QLineEdit::Password);
        QVERIFY(Ui::findByHint(QStringLiteral("请输入账号"), d));
        Ui::saveShot(m_app->window(), QStringLiteral("site_admin_dialog"));

        QVERIFY(Ui::click(d->addressLink()));
        QTRY_COMPARE(m_opened, (QList<QUrl>{QUrl("https://a.com/wp-admin")}));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // Copying right after opening copies what the site holds.
        QVERIFY(Ui::click(d->copyButton()));
        // The copied block has four lines: title, administration address, account and password,
        // with no line break at the end.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("Shop - 首页\n后台地址：https://a.com/wp-admin\n账号：admin\n密码：secret-9"));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已成功复制到粘贴板")));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // Typing alone does not change what is copied: only an accepted check does.
        QVERIFY(Ui::typeText(d->accountField(), QStringLiteral("root2")));
        QVERIFY(Ui::click(d->copyButton()));
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("账号：admin\n")));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // This reply lacks the title and domain of the opened record, so the last comparison shows
        // that the dialog hands back what the service returned and not its own copy.
        const Map resetSite{{"id", 12}, {"a_user", "root2"}, {"a_pwd", "enc"}};
        m_service->replyOnce("web.admin.reset", ok({{"web", QVariant::fromValue(resetSite)}}));
        QVERIFY(Ui::click(d->resetLink()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("重置成功")));
        const RecordedRequest sent = m_service->last("web.admin.reset");
        // The order of the fields is compared as well, not just their presence.
        QCOMPARE(sent.names(), (QStringList{"method", "web_id", "a_user", "a_pwd"}));
        QCOMPARE(sent.field("web_id"), QStringLiteral("12"));
        QCOMPARE(sent.field("a_user"), QStringLiteral("root2"));
        QCOMPARE(sent.field("a_pwd"), QStringLiteral("secret-9"));
        // A successful reset does not close the dialog. It stays until the operator leaves it.
        QVERIFY(d->isShown());
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        QVERIFY(Ui::click(d->cancelButton()));
        QTRY_VERIFY(done->done);
        // Cancelling after a successful reset still delivers the new record, so the caller learns
        // about the change.
        QCOMPARE(done->value, resetSite);
    }

    // The limits are three characters for the account and five for the password. An empty message
    // marks the row in which both checks pass and the request goes out.
    void adminChecksStopTheReset_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        // An empty account has its own message and is not reported as too short.
        QTest::newRow("empty account") << "" << "12345" << "请输入账号";
        QTest::newRow("two characters") << "ab" << "12345" << "账号长度不能小于3位";
        QTest::newRow("empty password") << "abc" << "" << "请输入密码";
        QTest::newRow("four characters") << "abc" << "1234" << "密码长度不能小于5位";
        QTest::newRow("3 and 5 pass") << "abc" << "12345" << "";
    }

    void adminChecksStopTheReset()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, message);
        // Scripted for every row, although only the row that passes the checks gets as far as this
        // refusal.
        m_service->reply("web.admin.reset", failure(7, QStringLiteral("站点不存在")));
        auto done = std::make_shared<Ui::Outcome<Map>>();
        const QPointer<SiteAdminDialog> d = openAdmin(site("Other", {"a.com"}, false), done);
        QVERIFY(d);
        // "Other" is not a program with a known administration page, so the address field stays
        // empty.
        QCOMPARE(d->form().text("url"), QString());
        // The dialog opens with the stored account and password filled in. Both are cleared
        // because nothing is typed for an empty value, and the old text would otherwise pass the
        // checks.
        Ui::lineEditOf(d->accountField())->clear();
        Ui::lineEditOf(d->passwordField())->clear();
        if (!account.isEmpty())
            QVERIFY(Ui::typeText(d->accountField(), account));
        if (!password.isEmpty())
            QVERIFY(Ui::typeText(d->passwordField(), password));
        QVERIFY(Ui::click(d->resetLink()));
        if (message.isEmpty()) {
            // Passing checks send; the refusal shows in the information toast and changes nothing.
            QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("站点不存在")));
            QCOMPARE(m_service->requests("web.admin.reset").size(), 1);
            QVERIFY(d->result().isEmpty());
        } else {
            QVERIFY(Ui::waitForOverlay(Kind::Info, message));
            QVERIFY(m_service->requests("web.admin.reset").isEmpty());
        }
        // Closed without a successful reset: the empty map.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(d->closeButton()));
        QTRY_VERIFY(done->done);
        QVERIFY(done->value.isEmpty());
    }

    void editLoadsNormalisesAndSaves()
    {
        // Holding the reply before the dialog opens keeps the load pending, so the loading overlay
        // can be observed. Otherwise the answer might arrive before the check.
        m_service->hold("web.get");
        auto done = std::make_shared<Ui::Outcome<std::optional<Map>>>();
        m_service->reply("web.group.search", ok({{"group_list", groups()}}));
        m_service->reply("web.get", ok({{"web", QVariant::fromValue(Map{{"id", 12},
                                                                        {"domain", QVariantList{"a.com", "www.a.com"}},
                                                                        {"title", "Alpha"},
                                                                        {"gid", 2}})}}));
        const QPointer<SiteEditDialog> d = openEdit(done);
        QVERIFY(d);
        QVERIFY(m_service->waitForRequest("web.get"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        m_service->release("web.get");
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(m_service->last("web.get").field("web_id"), QStringLiteral("12"));
        QCOMPARE(d->domainField()->text(), QStringLiteral("a.com;www.a.com"));
        QCOMPARE(d->titleField()->text(), QStringLiteral("Alpha"));
        // The field shows the name that belongs to group id 2, so the group list must have been
        // loaded too.
        QCOMPARE(d->groupField()->shownText(), QStringLiteral("博客"));
        Ui::saveShot(m_app->window(), QStringLiteral("site_edit_dialog"));

        // A new domain typed, then a group chosen before any check: the field
        // shows the stored domains again.
        QVERIFY(Ui::typeText(d->domainField(), QStringLiteral("new.com")));
        // The choice is made by id, given as text, not by position: "5" selects the third group.
        d->groupField()->choose(QStringLiteral("5"));
        QCOMPARE(d->form().integer("gid"), 5);
        QCOMPARE(d->domainField()->text(), QStringLiteral("a.com;www.a.com"));

        // The domains are typed only now because choosing a group puts the stored ones back into
        // the field.
        QVERIFY(Ui::typeText(d->domainField(), QStringLiteral(" b.com， c.com,*.c.com；d.com ")));
        QVERIFY(Ui::typeText(d->titleField(), QStringLiteral("  Beta  ")));
        // The service returns two domains although four are sent. The dialog has to hand back this
        // record, not the form's content.
        const Map saved{{"id", 12}, {"domain", QVariantList{"b.com", "c.com"}}, {"msg", ""}};
        m_service->replyOnce("web.edit", ok({{"web", QVariant::fromValue(saved)}}));
        QVERIFY(Ui::click(d->submitButton()));
        QTRY_VERIFY(done->done);
        QVERIFY(done->value.has_value());
        QCOMPARE(*done->value, saved);
        const RecordedRequest sent = m_service->last("web.edit");
        QCOMPARE(sent.names(), (QStringList{"method", "web_id", "title", "domain", "gid"}));
        // Surrounding spaces and mixed separators are normalised before sending. The wildcard
        // stands third, so it is allowed.
        QCOMPARE(sent.field("domain"), QStringLiteral("b.com;c.com;*.c.com;d.com"));
        QCOMPARE(sent.field("title"), QStringLiteral("Beta"));
        QCOMPARE(sent.field("gid"), QStringLiteral("5"));
    }

    // Each row breaks just one rule. A lone separator gives the same message as a blank field, the
    // two format messages name the offending domain, and a title of spaces counts as empty.
    void editChecksStopTheSubmit_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank domain") << "  " << "T" << "请输入网站域名";
        QTest::newRow("separator only") << ";" << "T" << "请输入网站域名";
        QTest::newRow("bad domain") << "a.com;-b.com" << "T" << "域名 -b.com 格式不正确";
        QTest::newRow("wildcard first") << "*.a.com;a.com" << "T" << "主域名不能为泛解析，请将*.a.com域名置后";
        QTest::newRow("blank title") << "a.com" << "   " << "请输入网站标题";
    }

    void editChecksStopTheSubmit()
    {
        QFETCH(QString, domain);
        QFETCH(QString, title);
        QFETCH(QString, message);
        auto done = std::make_shared<Ui::Outcome<std::optional<Map>>>();
        // The form is loaded first, so that the arriving record cannot overwrite what the test
        // types.
        const QPointer<SiteEditDialog> d = openEditLoaded(done);
        QVERIFY(d);
        QVERIFY(Ui::typeText(d->domainField(), domain));
        QVERIFY(Ui::typeText(d->titleField(), title));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, message));
        // The checks run before anything is sent, so a refused form leaves no request behind.
        QVERIFY(m_service->requests("web.edit").isEmpty());
        QVERIFY(d->isShown());
    }

    void editFailuresKeepTheDialog()
    {
        // A refused save: the information toast, the dialog stays with the form.
        auto done = std::make_shared<Ui::Outcome<std::optional<Map>>>();
        QPointer<SiteEditDialog> d = openEditLoaded(done);
        QVERIFY(d);
        m_service->replyOnce("web.edit", failure(3, QStringLiteral("域名已绑定")));
        // Nothing was edited: the loaded values pass the checks, so the refusal comes from the
        // service.
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("域名已绑定")));
        QVERIFY(d->isShown());
        QCOMPARE(d->form().text("domain"), QStringLiteral("a.com;www.a.com"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(d->cancelButton()));
        QTRY_VERIFY(done->done);
        // Leaving without a save gives no value at all, which callers can tell apart from a saved
        // record.
        QVERIFY(!done->value.has_value());

        // A failed load: its error toast stays over an empty form.
        m_service->reply("web.get", failure(4, QStringLiteral("网站不存在")));
        // The former outcome is already marked done, so the second dialog needs a new one.
        done = std::make_shared<Ui::Outcome<std::optional<Map>>>();
        // openEditLoaded() would script a successful load again and wait for the toast to go,
        // while here the error toast has to stay.
        d = openEdit(done);
        QVERIFY(d);
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("网站不存在")));
        QCOMPARE(d->domainField()->text(), QString());
        // The groups load on their own: the reply scripted by the first dialog still stands, and a
        // failed site load does not empty them.
        QCOMPARE(d->groups().size(), 3);
    }
};

// Supplies main() with an application object for the widgets. The moc output is included below
// because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestSiteDialogs)
#include "tst_site_dialogs.moc"
