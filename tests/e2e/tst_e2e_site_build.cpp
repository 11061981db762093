// Building sites through the screens against the real moorcell: a site
// program opened on the install page, three sites queued on a server through
// the bind-domains dialog (capitals and a wildcard second domain, a ".test"
// site), "安装" with the default HTTPS choice and the administrator account
// (a weak password refused first), the site list on its task tab, and the
// sites built by the service; then the same domain queued again is refused.

#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "service/LocalServiceClient.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "shell/Navigator.h"
#include "sites/SiteApi.h"
#include "sites/install/BindDomainsDialog.h"
#include "sites/install/InstallConfirmDialog.h"
#include "sites/install/InstallPage.h"
#include "sites/list/SiteListPage.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// An upper limit for waits that include the service; they end as soon as their condition holds.
constexpr int ServiceWaitMs = 15000;

const QString Username = QStringLiteral("ops");
const QString Password = QStringLiteral("Passw0rd!x");

} // namespace

// The two tests run in order and share one service: the refusal in the second depends on the shop
// domain that the first one has bound.
class TestE2eSiteBuild final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    QString m_token;
    // The id the service gave the server added in initTestCase; it selects the cell to tick and
    // limits the site search to that server.
    qint64 m_hostId = 0;
    Map m_program;

    // Opens the install page for the site program and waits for its loads.
    QPointer<InstallPage> openInstall(Ui::TestApp &app)
    {
        // Set before the page opens, because its loads run as the signed-in operator.
        appPreferences().setText("access_token", m_token);
        app.open(QStringLiteral("/install"), m_program);
        auto *page = qobject_cast<InstallPage *>(app.topPage());
        if (!page || !Ui::waitForOverlayGone(ServiceWaitMs))
            return nullptr;
        // The overlay may be gone before the server cells exist, so the first server's cell is
        // awaited as well. While the list is empty the id is -1, which finds no cell and keeps the
        // wait going.
        if (!QTest::qWaitFor([page] { return page->serverCell(m_hostIdFor(page)) != nullptr; }, 5000))
            return nullptr;
        return page;
    }

    static qint64 m_hostIdFor(InstallPage *page) { return page->servers().isEmpty() ? -1 : page->servers().first().integer("id"); }

    // Ticks the server and waits for its bind-domains dialog with the groups loaded.
    BindDomainsDialog *tickServer(Ui::TestApp &app, InstallPage *page)
    {
        // Ticking the box is what opens the dialog. Null comes back if any stage fails, and the
        // tests verify the result, so a missing cell and a dialog that never loads both end there.
        InstallServerCell *cell = page->serverCell(m_hostId);
        if (!cell || !Ui::click(cell->checkbox()->box()))
            return nullptr;
        BindDomainsDialog *dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = qobject_cast<BindDomainsDialog *>(app.topDialog())); }, 5000))
            return nullptr;
        // The dialog is handed over only when its groups are loaded and the overlay no longer
        // covers its fields.
        if (!QTest::qWaitFor([dialog] { return dialog->isGroupListLoaded(); }, ServiceWaitMs) || !Ui::waitForOverlayGone())
            return nullptr;
        return dialog;
    }

    // Adds at most one row per call, so indexes must rise one at a time: with one row present,
    // index 1 clicks the add button once, while index 2 would still find no field and time out.
    // False means a click, the wait or the typing failed.
    static bool typeRow(BindDomainsDialog *dialog, int index, const QString &domain, const QString &title)
    {
        if (index >= dialog->rows().size() && !Ui::click(dialog->addButton()))
            return false;
        return QTest::qWaitFor([&] { return dialog->domainField(index) != nullptr; }, 2000)
               && Ui::typeText(dialog->domainField(index)->lineEdit(), domain)
               && Ui::typeText(dialog->titleField(index)->lineEdit(), title);
    }

    // Finds the fields by their hint texts, so a changed hint makes this fail. The chain stops at
    // the first field that can't be filled.
    static bool fillAccount(Alert *alert, const QString &password)
    {
        const auto field = [alert](const char *hint) { return Ui::findByHint(QString::fromUtf8(hint), alert); };
        return Ui::typeText(field("输入网站后台管理员账号"), QStringLiteral("siteadmin"))
               && Ui::typeText(field("输入网站后台管理员密码"), password)
               && Ui::typeText(field("管理员邮箱"), QStringLiteral("admin@shop.example"));
    }

    // A failed reply gives an empty list, which a polling caller takes as "not yet". Sorting by id
    // puts the sites in order of creation, so index 0 is the shop and index 2 the ".test" site,
    // whatever order the service lists them in.
    QVariantList sites()
    {
        const Map reply = QCoro::waitFor(searchSites(20, SiteSearch{.hostId = m_hostId}));
        QVariantList listed = ServiceReply::ok(reply) ? reply.list("web_list") : QVariantList();
        std::sort(listed.begin(), listed.end(),
                  [](const QVariant &a, const QVariant &b) { return toMap(a).integer("id") < toMap(b).integer("id"); });
        return listed;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Shortens the steps of a site build so that three sites finish within the wait; it is set
        // before the service starts.
        m_service.setSetting(QStringLiteral("site_build_step_ms"), QStringLiteral("20"));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        m_token = signInToMoorcell(m_service, Username, Password);
        QVERIFY(!m_token.isEmpty());
        appPreferences().setText("access_token", m_token);
        InstallConfirmDialog::setCloseDelay(0);

        // The server is added by a direct call because this test is about sites. Its panel is
        // given as already installed and no panel account is named.
        const Map host = QCoro::waitFor(callService(Map{{"method", "host.add"}, {"name", "10.9.0.7"}, {"port", 22},
                                                        {"user", "root"}, {"password", "Ssh-pw-7781"}, {"ssh_id", 0},
                                                        {"alias", "东京一号"}, {"panel_name", "installed"}, {"bt_username", ""}}));
        QVERIFY2(ServiceReply::ok(host), qPrintable(ServiceReply::message(host)));
        m_hostId = host.map("host").integer("id");
        const Map programs = QCoro::waitFor(searchBasicApps());
        QVERIFY(ServiceReply::ok(programs));
        // value(0) yields an invalid value on an empty list where first() would be out of range;
        // the md5 check then catches the lack of a program.
        m_program = toMap(programs.list("app_list").value(0));
        QVERIFY(!m_program.text("md5").isEmpty());
    }

    void cleanupTestCase() { m_service.stop(); }

    void queuesInstallsAndBuildsThreeSites()
    {
        Ui::TestApp app;
        const QPointer<InstallPage> page = openInstall(app);
        QVERIFY(page);
        QVERIFY(!page->sitePack().text("path").isEmpty());
        QVERIFY(!page->banners().isEmpty());
        QCOMPARE(page->serverCell(m_hostId)->title(), QStringLiteral("东京一号"));

        BindDomainsDialog *dialog = tickServer(app, page);
        QVERIFY(dialog);
        // One field takes several domains separated by a comma; together they make a single site.
        QVERIFY(typeRow(dialog, 0, QStringLiteral("Shop.example.com, *.shop.example.com"), QStringLiteral("商店-首页")));
        QVERIFY(typeRow(dialog, 1, QStringLiteral("blog.example.com"), QStringLiteral("博客")));
        QVERIFY(typeRow(dialog, 2, QStringLiteral("demo.test"), QString()));
        QVERIFY(Ui::click(dialog->submitButton()));
        QTRY_VERIFY_WITH_TIMEOUT(!app.topDialog(), ServiceWaitMs);
        // The page takes the rows when the dialog's caller resumes, after the close.
        QTRY_VERIFY(page->isChosen(m_hostId));
        // The count is of rows, not domains: the three rows hold four domains.
        QCOMPARE(page->countLabel()->text(), QStringLiteral("(即将安装 3 个网站)"));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("操作成功，点击左下角安装按钮！")));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // "安装": the confirmation with ZeroSSL ticked, then the account.
        QVERIFY(Ui::click(page->installButton()));
        InstallConfirmDialog *confirm = nullptr;
        // The macro evaluates its expression repeatedly, so the assignment inside it leaves the
        // dialog that finally passed. The extra parentheses mark the assignment as intended.
        QTRY_VERIFY((confirm = qobject_cast<InstallConfirmDialog *>(app.topDialog())));
        // The default choice is -2. It is confirmed untouched and comes back as the site's
        // ssl_auto further down.
        QCOMPARE(confirm->choice(), -2);
        QVERIFY(Ui::click(confirm->confirmButton()));
        QTRY_VERIFY(currentAlert());
        Alert *alert = currentAlert();
        // Lower-case letters and an underscore, but no capital: not enough for the password rule.
        QVERIFY(fillAccount(alert, QStringLiteral("weakpass_x")));
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("密码过于简单，请加入大小写、特殊字符。")));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        // The refusal must leave the same alert open, so only the password is typed again and the
        // name and e-mail entered before are still used.
        QCOMPARE(currentAlert(), alert);
        QVERIFY(Ui::typeText(Ui::findByHint(QStringLiteral("输入网站后台管理员密码"), alert), QStringLiteral("Strong-Pass_2026")));
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));

        // The stack becomes the site list on its task tab.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<SiteListPage *>(app.topPage()), ServiceWaitMs);
        auto *list = qobject_cast<SiteListPage *>(app.topPage());
        QCOMPARE(list->arguments(), (Map{{"title", "全部网站"}, {"hide_back_button", true}, {"tap", "task"}}));
        // One page on the stack means the install page is gone, which fits the hidden back button.
        QCOMPARE(Navigator::current()->pages().size(), 1);

        // The service builds them: status 1, HTTPS on, the ".test" one with a tip instead.
        QTRY_VERIFY_WITH_TIMEOUT(
            [this] {
                // The lambda is called anew on each poll, and so asks the service each time. All
                // three sites must have status 1 and an empty msg; a failed reply has size 0 and
                // just means another try.
                const QVariantList listed = sites();
                if (listed.size() != 3)
                    return false;
                for (const QVariant &site : listed) {
                    if (toMap(site).integer("status") != 1 || !toMap(site).text("msg").isEmpty())
                        return false;
                }
                return true;
            }(),
            ServiceWaitMs);
        const QVariantList built = sites();
        const Map shop = toMap(built.value(0));
        // The capital in the domain is stored as typed, and the wildcard stays a second domain of
        // the same site.
        QCOMPARE(shop.value("domain").toStringList(), (QStringList{"Shop.example.com", "*.shop.example.com"}));
        QCOMPARE(shop.text("title"), QStringLiteral("商店-首页"));
        QVERIFY(shop.flag("ssl"));
        QCOMPARE(shop.integer("ssl_auto"), -2);
        QCOMPARE(shop.text("a_user"), QStringLiteral("siteadmin"));
        const Map demo = toMap(built.value(2));
        QCOMPARE(demo.value("domain").toStringList(), QStringList{"demo.test"});
        // The ".test" site still counts as built: it has status 1 like the others, but no HTTPS
        // and a tip in its place.
        QVERIFY(!demo.flag("ssl"));
        QVERIFY(!demo.text("tip").isEmpty());
    }

    void aBoundDomainIsRefused()
    {
        Ui::TestApp app;
        const QPointer<InstallPage> page = openInstall(app);
        QVERIFY(page);
        BindDomainsDialog *dialog = tickServer(app, page);
        QVERIFY(dialog);
        // Differs from the stored "Shop.example.com" in case only, so the refusal shows that
        // domains are compared regardless of case. The message names it in lower case.
        QVERIFY(typeRow(dialog, 0, QStringLiteral("SHOP.example.com"), QString()));
        QVERIFY(Ui::click(dialog->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("域名「shop.example.com」已存在，请不要重复绑定。"), ServiceWaitMs));
        // The refused dialog stays open, so the operator can change the domain without starting
        // over.
        QCOMPARE(app.topDialog(), dialog);
    }
};

QTEST_MAIN(TestE2eSiteBuild)
#include "tst_e2e_site_build.moc"
