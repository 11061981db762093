// "安装" of the install page against the scripted service: the confirm dialog
// (sites per server, the HTTPS choice and where it starts, the Cloudflare
// account checks), the administrator account dialog (checks, prefill and what
// is kept), the password rule, the "web.add" calls and what follows them.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/TreeView.h"
#include "controls/Dialogs.h"
#include "controls/ExtentGrid.h"
#include "controls/FormControls.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/SecretStore.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/RouteTable.h"
#include "sites/install/InstallConfirmDialog.h"
#include "sites/install/InstallPage.h"
#include "sites/install/InstallSites.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;
using Rows = QList<Map>;
using Fields = QList<std::pair<QString, QString>>;

namespace {

const QString Password = QStringLiteral("Pass_word1");
const QString Refused = QStringLiteral("所选的cloudflare账号不存在或已被删除，请重新选择。");

Map server(qint64 id)
{
    return Map{{"id", id}, {"name", QStringLiteral("10.0.0.%1").arg(id)}, {"alias", ""},
               {"port", "22"}, {"cpu", 2}, {"mem", 4}};
}

Map row(const QString &domain, qint64 hostId, const QString &title = {}, qint64 gid = 1)
{
    return Map{{"domain", domain}, {"title", title}, {"gid", gid}, {"host_id", hostId},
               {"host_name", QStringLiteral("10.0.0.%1").arg(hostId)}};
}

Rows rows(int count, qint64 hostId)
{
    Rows list;
    for (int i = 1; i <= count; ++i)
        list.append(row(QStringLiteral("s%1.h%2.com").arg(i).arg(hostId), hostId, QStringLiteral("站%1").arg(i)));
    return list;
}

QString reply(int code, const QString &message = {})
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

// The page under the site list after a successful install: a plain page that
// keeps its argument.
Page *routes(const QString &route, const std::optional<Map> &argument)
{
    if (route != QLatin1String("/site/web"))
        return generateRoute(route, argument);
    auto *page = new Page;
    page->setObjectName(route);
    page->setRouteArgument(argument);
    return page;
}

} // namespace

class TestInstallSites final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    InstallPage *page() const
    {
        for (Page *p : m_app->navigator()->pages()) {
            if (auto *install = qobject_cast<InstallPage *>(p))
                return install;
        }
        return nullptr;
    }
    InstallConfirmDialog *confirmDialog() const { return qobject_cast<InstallConfirmDialog *>(m_app->topDialog()); }

    // Opens the install page over the given servers and queues rows for them;
    // the servers in chosen are ticked.
    QPointer<InstallPage> openWith(const QList<std::pair<qint64, Rows>> &queue, const QList<qint64> &chosen)
    {
        QVariantList hosts;
        for (const auto &entry : queue)
            hosts.append(QVariant::fromValue(server(entry.first)));
        m_service->reply("host.search", Json::stringify(Map{{"code", 0}, {"msg", ""}, {"host_list", hosts}}));
        m_service->reply("app.pack.path.get",
                         Json::stringify(Map{{"code", 0}, {"msg", ""}, {"pack_path", "/packs/p.zmo.gz"}}));
        m_service->reply("ad.search", Json::stringify(Map{{"code", 0}, {"msg", ""}, {"ad_list", QVariantList()}}));
        const Map pack{{"md5", "m1"}, {"name", "博客"}, {"image", "/img/p.png"}, {"version", "1.0"},
                       {"dep_name", ""}, {"dep_site", ""}, {"base", "WordPress"}, {"desc", ""}};
        m_service->clearRequests();
        m_app->open(QStringLiteral("/install"), pack);
        QPointer<InstallPage> install = page();
        if (!install || !m_service->waitForRequest("ad.search") || !m_service->waitForIdle()
            || !Ui::waitForOverlayGone())
            return nullptr;
        for (const auto &[hostId, queued] : queue) {
            install->setQueuedRows(hostId, queued);
            install->setChosen(hostId, chosen.contains(hostId));
        }
        m_service->clearRequests();
        return install;
    }

    // Presses "安装" and waits for the confirm dialog.
    InstallConfirmDialog *pressInstall(InstallPage *install)
    {
        if (!Ui::click(install->installButton()) || !QTest::qWaitFor([this] { return confirmDialog(); }, 5000))
            return nullptr;
        return confirmDialog();
    }

    // The ticks of the four HTTPS boxes, "1" for ticked, in their order.
    static QString ticks(InstallConfirmDialog *dialog)
    {
        QString out;
        for (LabeledCheckbox *box : dialog->httpsBoxes())
            out += box->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
        return out;
    }

    // Clicks an HTTPS box once the boxes, built anew after each change, are laid out.
    static bool clickHttpsBox(InstallConfirmDialog *dialog, const QString &label)
    {
        return QTest::qWaitFor([&] { return dialog->httpsBox(label) && Ui::isReachable(dialog->httpsBox(label)->box()); },
                               5000)
               && Ui::click(dialog->httpsBox(label)->box());
    }

    // "确认安装" and the account dialog that follows it.
    Alert *confirmInstall(InstallConfirmDialog *dialog)
    {
        if (!Ui::click(dialog->confirmButton()))
            return nullptr;
        if (!QTest::qWaitFor([] { return currentAlert(); }, 5000))
            return nullptr;
        return currentAlert();
    }

    static QLineEdit *accountField(Alert *alert, const QString &hint)
    {
        return qobject_cast<QLineEdit *>(Ui::findByHint(hint, alert));
    }

    static bool fillAccount(Alert *alert, const QString &user, const QString &password, const QString &email)
    {
        return Ui::typeText(accountField(alert, QStringLiteral("输入网站后台管理员账号")), user)
               && Ui::typeText(accountField(alert, QStringLiteral("输入网站后台管理员密码")), password)
               && Ui::typeText(accountField(alert, QStringLiteral("管理员邮箱")), email);
    }

    // The account dialog of an install of count sites on one server.
    Alert *askAccount(int count = 1)
    {
        QPointer<InstallPage> install = openWith({{1, rows(count, 1)}}, {1});
        InstallConfirmDialog *dialog = install ? pressInstall(install) : nullptr;
        return dialog ? confirmInstall(dialog) : nullptr;
    }

    // Confirms the dialog with a valid account and waits until the install has ended.
    bool installWithAccount(InstallConfirmDialog *dialog)
    {
        Alert *alert = confirmInstall(dialog);
        if (!alert || !fillAccount(alert, QStringLiteral("admin"), Password, QStringLiteral("a@b.cn")))
            return false;
        return answerAlert(alert, AlertAnswer::Confirm) && QTest::qWaitFor([this] { return !m_app->topDialog(); }, 5000);
    }

private Q_SLOTS:
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        setServiceConfig(Map{{"auto_upgrade", false}});
        resetSession();
        setCurrentAdmin(Map{{"id", 1}, {"username", "admin"}});
        InstallConfirmDialog::setCloseDelay(0);
        m_app = std::make_unique<Ui::TestApp>(routes);
    }

    void cleanup()
    {
        InstallConfirmDialog::setCloseDelay(200);
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    void passwordRule_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        const QString special = QStringLiteral("密码必须包含特殊字符：\n-_!@#$%^&*(),.?\":{}|<> 中任何一个");
        const QString simple = QStringLiteral("密码过于简单，请加入大小写、特殊字符。");
        QTest::newRow("7 characters") << "ab_1234" << QStringLiteral("密码长度过短，请设置成 8 位以上");
        QTest::newRow("empty") << "" << QStringLiteral("密码长度过短，请设置成 8 位以上");
        QTest::newRow("8: lower, digits, one special") << "abc_1234" << "";
        QTest::newRow("8: lower and special only") << "abcdefg!" << simple;
        QTest::newRow("11: lower and special only") << "abcdefghij!" << simple;
        QTest::newRow("12: lower and special only") << "abcdefghijk!" << "";
        QTest::newRow("8: upper, lower, special") << "Abcdefg?" << "";
        QTest::newRow("8: digits and special only") << "1234567|" << simple;
        QTest::newRow("Chinese") << "abc_1234中" << QStringLiteral("密码不能包含中文");
        QTest::newRow("Chinese at the range's end") << QString("abc_1234") + QChar(0x9FFF) << QStringLiteral("密码不能包含中文");
        QTest::newRow("no special") << "Abcdefgh1234" << special;
        QTest::newRow("a blank is not special") << "Abcd efgh1234" << special;
        QTest::newRow("each special counts: quote") << "Abcdefg\"1" << "";
        QTest::newRow("each special counts: braces") << "Abcdefg}1" << "";
        QTest::newRow("each special counts: less-than") << "Abcdefg<1" << "";
        QTest::newRow("not in the set: slash") << "Abcdefg/1" << special;
    }

    void passwordRule()
    {
        QFETCH(QString, password);
        QFETCH(QString, message);
        QCOMPARE(checkAdminPassword(password), message);
    }

    void confirmDialogShowsTheChosenServersSites_data()
    {
        QTest::addColumn<QList<qint64>>("chosen");
        QTest::addColumn<QStringList>("headings");
        QTest::addColumn<int>("cards");
        QTest::newRow("two servers") << QList<qint64>{1, 2} << QStringList{"10.0.0.1", "10.0.0.2"} << 3;
        QTest::newRow("one server") << QList<qint64>{2} << QStringList{} << 1;
    }

    void confirmDialogShowsTheChosenServersSites()
    {
        QFETCH(QList<qint64>, chosen);
        QFETCH(QStringList, headings);
        QFETCH(int, cards);
        const Rows first{row("a.com;www.a.com", 1, "甲站"), row("b.com", 1)};
        QPointer<InstallPage> install = openWith({{1, first}, {2, {row("c.com", 2, "丙站")}}, {3, rows(2, 3)}}, chosen);
        QVERIFY(install);
        InstallConfirmDialog *dialog = pressInstall(install);
        QVERIFY(dialog);
        QVERIFY(Ui::findByText(QStringLiteral("确认是否安装以下网站"), dialog));
        QStringList shown;
        for (QLabel *label : Ui::findAll<QLabel>(dialog)) {
            if (label->parentWidget()->objectName() == "installServerHeading")
                shown.append(label->text());
        }
        QCOMPARE(shown, headings);
        // Rows of unticked servers are not shown.
        QList<QWidget *> siteCards;
        for (QWidget *w : Ui::findAll<QWidget>(dialog)) {
            if (w->objectName() == "installSiteCard")
                siteCards.append(w);
        }
        QCOMPARE(siteCards.size(), cards);
        for (QWidget *card : siteCards) {
            QCOMPARE(card->height(), 80);
            QVERIFY(card->width() <= 200);
        }
        QCOMPARE(Ui::findByText(QStringLiteral("s1.h3.com"), dialog), nullptr);
        if (chosen.contains(1)) {
            // An empty title shows "默认标题".
            QVERIFY(Ui::findByText(QStringLiteral("默认标题"), dialog));
            QVERIFY(Ui::findByText(QStringLiteral("甲站"), dialog));
            Ui::saveShot(m_app->window(), QStringLiteral("install-confirm-two-servers"));
        }
        QVERIFY(Ui::findByText(QStringLiteral("开启HTTPS："), dialog));
        QCOMPARE(dialog->httpsBoxes().size(), 4);
        QCOMPARE(dialog->httpsBox("自动")->parentWidget()->toolTip(),
                 QStringLiteral("先申请ZeroSSL证书，若失败则申请Let's Encrypt证书"));
        QCOMPARE(dialog->httpsBox("Cloudflare")->parentWidget()->toolTip(), QStringLiteral("使用Cloudflare加速"));
        QVERIFY(Ui::click(dialog->cancelButton()));
        QTRY_VERIFY(!m_app->topDialog());
        QCOMPARE(m_service->requests().size(), 0);
    }

    void webAddSendsEveryQueuedSiteInOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("ssl");
        QTest::newRow("11 sites on a server") << 11 << "true";
        QTest::newRow("10 sites on a server") << 10 << "false";
    }

    void webAddSendsEveryQueuedSiteInOrder()
    {
        QFETCH(int, count);
        QFETCH(QString, ssl);
        // Server 2 received rows first; server 3 is not chosen.
        const Rows other{row("x.com;www.x.com", 2, "", 5)};
        QPointer<InstallPage> install = openWith({{2, other}, {1, rows(count, 1)}, {3, rows(1, 3)}}, {1, 2});
        QVERIFY(install);
        QCOMPARE(install->countLabel()->text(), QStringLiteral("(即将安装 %1 个网站)").arg(count + 1));
        InstallConfirmDialog *dialog = pressInstall(install);
        QVERIFY(dialog);
        m_service->hold("web.add");
        Alert *alert = confirmInstall(dialog);
        QVERIFY(alert);
        QVERIFY(fillAccount(alert, QStringLiteral(" admin "), Password, QStringLiteral(" a@b.cn ")));
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QVERIFY(m_service->waitForRequest("web.add"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        // One at a time: the next call waits for the reply before it.
        QTest::qWait(50);
        QCOMPARE(m_service->count("web.add"), 1);
        m_service->release("web.add");
        QVERIFY(m_service->waitForRequest("web.add", count + 1));
        QVERIFY(m_service->waitForIdle());

        const QList<RecordedRequest> sent = m_service->requests("web.add");
        QCOMPARE(sent.size(), count + 1);
        const Fields firstFields{{"method", "web.add"},  {"gid", "5"},
                                 {"host_id", "2"},       {"domain", "x.com;www.x.com"},
                                 {"app_base", "WordPress"}, {"app_pack", "/packs/p.zmo.gz"},
                                 {"title", ""},          {"image", "/img/p.png"},
                                 {"a_user", "admin"},    {"a_pwd", Password},
                                 {"a_email", "a@b.cn"},  {"ssl", "false"},
                                 {"ssl_auto", "-2"}};
        QCOMPARE(sent.at(0).textFields().mid(0, firstFields.size()), firstFields);
        for (int i = 1; i <= count; ++i) {
            const Map fields = sent.at(i).fieldMap();
            QCOMPARE(fields.text("host_id"), QStringLiteral("1"));
            QCOMPARE(fields.text("domain"), QStringLiteral("s%1.h1.com").arg(i));
            QCOMPARE(fields.text("title"), QStringLiteral("站%1").arg(i));
            QCOMPARE(fields.text("ssl"), ssl);
        }
        // Success: the site list on its task tab replaces the whole stack.
        QTRY_COMPARE(m_app->topPage()->objectName(), QStringLiteral("/site/web"));
        QCOMPARE(m_app->navigator()->pages().size(), 1);
        Page *top = m_app->topPage();
        QCOMPARE(top->objectName(), QStringLiteral("/site/web"));
        QVERIFY(top->routeArgument()->sameOrder(
            Map{{"title", "全部网站"}, {"hide_back_button", true}, {"tap", "task"}}));
        QCOMPARE(selectedMenuIndex(), 1);
        QCOMPARE(selectedSubMenuIndex(), 0);
        QVERIFY(!isOverlayShown());
        QTRY_VERIFY(!install);
    }

    void theChoiceStartsFromTheLastConfirmed()
    {
        QPointer<InstallPage> install = openWith({{1, rows(1, 1)}}, {1});
        QVERIFY(install);
        // The first install on a computer starts with ZeroSSL.
        InstallConfirmDialog *dialog = pressInstall(install);
        QVERIFY(dialog);
        QCOMPARE(dialog->choice(), -2);
        QCOMPARE(ticks(dialog), QStringLiteral("0100"));
        QVERIFY(clickHttpsBox(dialog, "Let's Encrypt"));
        QTRY_COMPARE(ticks(dialog), QStringLiteral("0010"));
        QCOMPARE(dialog->choice(), -3);
        QVERIFY(clickHttpsBox(dialog, "自动"));
        QTRY_COMPARE(ticks(dialog), QStringLiteral("0001"));
        QCOMPARE(dialog->choice(), -1);
        QVERIFY(clickHttpsBox(dialog, "Let's Encrypt"));
        QTRY_COMPARE(ticks(dialog), QStringLiteral("0010"));
        // The label of the ticked box is drawn in the accent colour.
        auto *label = qobject_cast<QLabel *>(dialog->httpsBox("Let's Encrypt")->label());
        QVERIFY(label->styleSheet().contains("#536DFE"));
        QVERIFY(installWithAccount(dialog));
        QVERIFY(m_service->waitForRequest("web.add"));
        QCOMPARE(m_service->last("web.add").field("ssl_auto"), QStringLiteral("-3"));
        QCOMPARE(appPreferences().text("web_install_ssl"), std::optional<QString>("-3"));
        QTRY_COMPARE(m_app->topPage()->objectName(), QStringLiteral("/site/web"));

        // The next install starts with Let's Encrypt; unticking leaves none: no HTTPS.
        QVERIFY(openWith({{1, rows(1, 1)}}, {1}));
        dialog = pressInstall(page());
        QVERIFY(dialog);
        QCOMPARE(ticks(dialog), QStringLiteral("0010"));
        QVERIFY(clickHttpsBox(dialog, "Let's Encrypt"));
        QTRY_COMPARE(ticks(dialog), QStringLiteral("0000"));
        QCOMPARE(dialog->choice(), 0);
        QVERIFY(installWithAccount(dialog));
        QVERIFY(m_service->waitForRequest("web.add"));
        QCOMPARE(m_service->last("web.add").field("ssl_auto"), QStringLiteral("0"));
        QTRY_COMPARE(m_app->topPage()->objectName(), QStringLiteral("/site/web"));
        QCOMPARE(appPreferences().text("web_install_ssl"), std::optional<QString>("0"));
    }

    void cloudflareBoxFollowsThePicker_data()
    {
        QTest::addColumn<QString>("searchReply");
        QTest::addColumn<bool>("pick");
        QTest::addColumn<QString>("expectedTicks");
        QTest::addColumn<qint64>("expectedChoice");
        const QString twoAccounts = Json::stringify(
            Map{{"code", 0}, {"msg", ""},
                {"account_list", QVariantList{QVariant::fromValue(Map{{"id", 7}, {"name", "甲"}}),
                                              QVariant::fromValue(Map{{"id", 9}, {"name", "乙"}})}}});
        QTest::newRow("the list fails") << reply(1, QStringLiteral("账号加载失败")) << false << "0100" << qint64(-2);
        QTest::newRow("closed without a choice") << twoAccounts << false << "0000" << qint64(0);
        QTest::newRow("an account picked") << twoAccounts << true << "1000" << qint64(9);
    }

    void cloudflareBoxFollowsThePicker()
    {
        QFETCH(QString, searchReply);
        QFETCH(bool, pick);
        QFETCH(QString, expectedTicks);
        QFETCH(qint64, expectedChoice);
        QPointer<InstallPage> install = openWith({{1, rows(1, 1)}}, {1});
        QVERIFY(install);
        InstallConfirmDialog *dialog = pressInstall(install);
        QVERIFY(dialog);
        m_service->reply("cdn.account.search", searchReply);
        QVERIFY(clickHttpsBox(dialog, "Cloudflare"));
        QVERIFY(m_service->waitForRequest("cdn.account.search"));
        if (searchReply.contains("account_list")) {
            QTRY_VERIFY(qobject_cast<ItemPickerDialog *>(m_app->topDialog()));
            auto *picker = qobject_cast<ItemPickerDialog *>(m_app->topDialog());
            if (pick) {
                QVERIFY(picker->treeView());
                QVERIFY(Ui::click(picker->treeView()->rowOf("9")));
            } else {
                QVERIFY(Ui::click(picker->closeButton()));
            }
            QTRY_COMPARE(m_app->topDialog(), dialog);
        } else {
            QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("账号加载失败")));
            Ui::tapOverlay();
        }
        QTRY_COMPARE(ticks(dialog), expectedTicks);
        QCOMPARE(dialog->choice(), expectedChoice);
        if (pick) {
            m_service->reply("cdn.account.get", reply(0));
            QVERIFY(installWithAccount(dialog));
            QVERIFY(m_service->waitForRequest("web.add"));
            QCOMPARE(m_service->last("cdn.account.get").field("id"), QStringLiteral("9"));
            QCOMPARE(m_service->last("web.add").field("ssl_auto"), QStringLiteral("9"));
            QTRY_COMPARE(m_app->topPage()->objectName(), QStringLiteral("/site/web"));
        }
    }

    void aRemovedCloudflareAccountIsRefused()
    {
        appPreferences().setText("web_install_ssl", "7");
        QPointer<InstallPage> install = openWith({{1, rows(1, 1)}}, {1});
        QVERIFY(install);
        InstallConfirmDialog *dialog = pressInstall(install);
        QVERIFY(dialog);
        QCOMPARE(ticks(dialog), QStringLiteral("1000"));
        m_service->reply("cdn.account.get", reply(1, QStringLiteral("账号不存在")));
        QVERIFY(Ui::click(dialog->confirmButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, Refused));
        QCOMPARE(m_service->last("cdn.account.get").field("id"), QStringLiteral("7"));
        // The confirm dialog stays; no account is asked for, nothing is built.
        QCOMPARE(m_app->topDialog(), dialog);
        QVERIFY(!currentAlert());
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        // The account exists again: the next press goes on.
        m_service->reply("cdn.account.get", reply(0));
        QVERIFY(installWithAccount(dialog));
        QVERIFY(m_service->waitForRequest("web.add"));
        QCOMPARE(m_service->last("web.add").field("ssl_auto"), QStringLiteral("7"));
        QTRY_COMPARE(m_app->topPage()->objectName(), QStringLiteral("/site/web"));
    }

    void cancelledAccountKeepsTheConfirmDialog()
    {
        Alert *alert = askAccount(2);
        QVERIFY(alert);
        QPointer<InstallPage> install = page();
        auto *dialog = qobject_cast<InstallConfirmDialog *>(m_app->navigator()->dialogs().first());
        QVERIFY(dialog);
        QVERIFY(Ui::findByText(QStringLiteral("设置网站后台账号"), alert));
        QVERIFY(!alert->closeButton());
        Ui::saveShot(m_app->window(), QStringLiteral("install-site-admin-account"));
        QVERIFY(answerAlert(alert, AlertAnswer::Cancel));
        QTRY_COMPARE(m_app->topDialog(), dialog);
        QVERIFY(dialog->options().isEmpty());
        QVERIFY(Ui::click(dialog->cancelButton()));
        QTRY_VERIFY(!m_app->topDialog());
        QTest::qWait(50);
        QCOMPARE(m_service->count("web.add"), 0);
        QCOMPARE(install->plannedSiteCount(), 2);
        // Nothing was given: nothing was stored.
        QVERIFY(!appPreferences().text("web_install_ssl"));
    }

    void accountChecks_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("message");
        QTest::newRow("no account") << "" << Password << "a@b.cn" << QStringLiteral("请输入管理员账号");
        QTest::newRow("blanks as account") << "   " << Password << "a@b.cn" << QStringLiteral("请输入管理员账号");
        QTest::newRow("no password") << "admin" << "" << "a@b.cn" << QStringLiteral("请输入管理员密码");
        QTest::newRow("no e-mail") << "admin" << Password << "" << QStringLiteral("请输入管理员邮箱");
        QTest::newRow("blanks as e-mail") << "admin" << Password << "  " << QStringLiteral("请输入管理员邮箱");
        QTest::newRow("account is password") << Password << Password << "a@b.cn"
                                             << QStringLiteral("账号密码不要设置成一样的，不安全！");
        QTest::newRow("same once trimmed") << QString(" " + Password) << QString(Password + " ") << "a@b.cn"
                                           << QStringLiteral("账号密码不要设置成一样的，不安全！");
        QTest::newRow("weak password") << "admin" << "abcdefg!" << "a@b.cn"
                                       << QStringLiteral("密码过于简单，请加入大小写、特殊字符。");
    }

    void accountChecks()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, email);
        QFETCH(QString, message);
        Alert *alert = askAccount();
        QVERIFY(alert);
        const QList<std::pair<QString, QString>> fields{{QStringLiteral("输入网站后台管理员账号"), user},
                                                        {QStringLiteral("输入网站后台管理员密码"), password},
                                                        {QStringLiteral("管理员邮箱"), email}};
        for (const auto &[hint, text] : fields) {
            if (!text.isEmpty())
                QVERIFY(Ui::typeText(accountField(alert, hint), text));
        }
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(Kind::Info, message));
        QCOMPARE(currentAlert(), alert);
        QCOMPARE(m_service->count("web.add"), 0);
    }

    void keptAccount_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("kept") << true;
        QTest::newRow("not kept") << false;
    }

    void keptAccount()
    {
        QFETCH(bool, keep);
        Alert *alert = askAccount();
        QVERIFY(alert);
        auto *keepBox = alert->findChild<LabeledCheckbox *>("siteAdminKeep");
        QVERIFY(keepBox && keepBox->isChecked());
        QVERIFY(fillAccount(alert, QStringLiteral("admin"), Password, QStringLiteral("a@b.cn")));
        if (!keep)
            QVERIFY(Ui::click(keepBox->box()));
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QTRY_VERIFY(!m_app->topDialog());
        QVERIFY(m_service->waitForRequest("web.add"));
        // The account goes out either way; only a kept one is stored, in the secret store alone.
        QCOMPARE(m_service->last("web.add").field("a_pwd"), Password);
        auto stored = std::make_shared<Ui::Outcome<std::optional<QString>>>();
        Ui::track(appSecrets().read("web_install_config"), stored);
        QTRY_VERIFY(stored->done);
        QVERIFY(stored->value);
        const Map expected = keep ? Map{{"a_user", "admin"}, {"a_pwd", Password}, {"a_email", "a@b.cn"}, {"a_cache", true}}
                                  : Map{{"a_cache", false}};
        QVERIFY(Json::parseObject(*stored->value)->sameOrder(expected));
        QVERIFY(!appPreferences().text("web_install_config"));
        QTRY_COMPARE(m_app->topPage()->objectName(), QStringLiteral("/site/web"));

        // The next account dialog is prefilled only from a kept account.
        alert = askAccount();
        QVERIFY(alert);
        QCOMPARE(accountField(alert, QStringLiteral("输入网站后台管理员账号"))->text(), keep ? QStringLiteral("admin") : QString());
        QCOMPARE(accountField(alert, QStringLiteral("输入网站后台管理员密码"))->text(), keep ? Password : QString());
        QCOMPARE(accountField(alert, QStringLiteral("管理员邮箱"))->text(), keep ? QStringLiteral("a@b.cn") : QString());
        QCOMPARE(accountField(alert, QStringLiteral("输入网站后台管理员密码"))->echoMode(), QLineEdit::Password);
        QCOMPARE(alert->findChild<LabeledCheckbox *>("siteAdminKeep")->isChecked(), keep);
    }

    void failedSitesStayQueued()
    {
        // Server 1: both sites accepted. Server 2: its first and third refused.
        QPointer<InstallPage> install = openWith({{1, rows(2, 1)}, {2, rows(3, 2)}}, {1, 2});
        QVERIFY(install);
        m_service->replyWith("web.add", [](const RecordedRequest &request) {
            const QString domain = request.field("domain");
            if (domain == "s1.h2.com")
                return ScriptedReply::json(reply(1, QStringLiteral("域名已存在")));
            if (domain == "s3.h2.com")
                return ScriptedReply::json(reply(1, QStringLiteral("磁盘空间不足")));
            return ScriptedReply::json(reply(0));
        });
        InstallConfirmDialog *dialog = pressInstall(install);
        QVERIFY(dialog);
        QVERIFY(installWithAccount(dialog));
        QVERIFY(m_service->waitForRequest("web.add", 5));
        // One toast with every refusal, each ended by "\r".
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("域名已存在\r磁盘空间不足\r")));
        QTest::qWait(50);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QCOMPARE(m_service->count("web.add"), 5);
        QCOMPARE(m_app->topPage(), install.data());
        // The accepted sites leave the queue; a server left without sites is unchosen.
        QCOMPARE(install->queuedRows(1), std::optional<Rows>(Rows{}));
        QVERIFY(!install->isChosen(1));
        QCOMPARE(install->queuedRows(2), std::optional<Rows>(Rows({rows(3, 2).at(0), rows(3, 2).at(2)})));
        QVERIFY(install->isChosen(2));
        QCOMPARE(install->countLabel()->text(), QStringLiteral("(即将安装 2 个网站)"));
        QCOMPARE(selectedMenuIndex(), 0);

        // Another "安装" sends only the refused ones.
        m_service->forget("web.add");
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        m_service->clearRequests();
        dialog = pressInstall(install);
        QVERIFY(dialog);
        QVERIFY(installWithAccount(dialog));
        QTRY_COMPARE(m_app->topPage()->objectName(), QStringLiteral("/site/web"));
        QStringList domains;
        for (const RecordedRequest &request : m_service->requests("web.add"))
            domains.append(request.field("domain"));
        QCOMPARE(domains, (QStringList{"s1.h2.com", "s3.h2.com"}));
    }
};

QTEST_MAIN(TestInstallSites)
#include "tst_install_sites.moc"
