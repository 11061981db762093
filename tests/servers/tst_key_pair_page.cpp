// The SSH key pair page and its dialog against the scripted service: the
// cards and the empty state, the load under the overlay, adding by import and
// by generation, copying the keys, renaming a pair and deleting one.

#include "support/ScriptedService.h"
#include "support/TestCrypto.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/ExtentGrid.h"
#include "controls/FormControls.h"
#include "controls/SegmentSwitch.h"
#include "controls/TextHelpers.h"
#include "servers/KeyPairDialog.h"
#include "servers/KeyPairPage.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Session.h"
#include "shell/PageFrame.h"
#include "shell/RouteTable.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

const QString SessionKey16 = QStringLiteral("k1l2m3n4o5p6q7r8");
const QString PemA = QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----");
const QString PemB = QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\nBBBB\n-----END RSA PRIVATE KEY-----");
const QString PemC = QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\nCCCC\n-----END RSA PRIVATE KEY-----");

// A record as the service hands it out: the private key encrypted with the session key.
Map keyPair(qint64 id, const QString &name, const QString &pem = PemA,
            const QString &publicKey = QStringLiteral("ssh-rsa AAAAB3Nza pub"),
            const QString &created = QStringLiteral("2026-12-01 08:30:00"))
{
    return Map{{"id", id},
               {"name", name},
               {"private_key", TestCrypto::encrypt(pem, SessionKey16)},
               {"public_key", publicKey},
               {"create_time", created}};
}

QString listReply(const QList<Map> &pairs)
{
    QVariantList list;
    for (const Map &pair : pairs)
        list.append(QVariant::fromValue(pair));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"ssh_list", list}});
}

QString savedReply(const Map &pair)
{
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"ssh", QVariant::fromValue(pair)}});
}

QString madeReply(const QString &pem, const QString &publicKey)
{
    return Json::stringify(Map{{"code", 0},
                               {"msg", ""},
                               {"private_key", TestCrypto::encrypt(pem, SessionKey16)},
                               {"public_key", publicKey}});
}

QString failure(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

// A plain page to open the key pairs over, so that the back button shows.
Page *buildRoute(const QString &route, const std::optional<Map> &argument)
{
    if (route == QLatin1String("/below"))
        return new Page;
    return generateRoute(route, argument);
}

} // namespace

class TestKeyPairPage final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    KeyPairPage *page() const { return qobject_cast<KeyPairPage *>(m_app->topPage()); }
    KeyPairDialog *dialog() const { return qobject_cast<KeyPairDialog *>(m_app->topDialog()); }

    // Opens the page over another one and waits until its load has finished.
    QPointer<KeyPairPage> openPage(const QList<Map> &pairs)
    {
        m_service->reply("ssh.search", listReply(pairs));
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/site/rsa"));
        if (!page() || !m_service->waitForRequest("ssh.search") || !Ui::waitForOverlayGone())
            return nullptr;
        return page();
    }

    static QStringList cardNames(KeyPairPage *p)
    {
        QStringList names;
        for (QWidget *card : p->cards())
            names.append(card->accessibleName());
        return names;
    }

    static QWidget *cardTap(QWidget *card) { return Ui::findByName(QStringLiteral("keyPairCardTap"), card); }

    // Opens the add dialog from the header action.
    KeyPairDialog *openAddDialog(KeyPairPage *p)
    {
        if (!Ui::click(p->addButton()))
            return nullptr;
        if (!QTest::qWaitFor([this] { return dialog() != nullptr; }))
            return nullptr;
        return dialog();
    }

    // "删除" from a card's menu, as the operator picks it.
    static bool pickDelete(QWidget *card)
    {
        auto *button = qobject_cast<QToolButton *>(Ui::findByToolTip(QStringLiteral("更多"), card));
        if (!Ui::click(button))
            return false;
        auto *menu = button->findChild<QMenu *>();
        if (!menu || !QTest::qWaitFor([menu] { return menu->isVisible(); }))
            return false;
        const QList<QAction *> actions = menu->actions();
        if (actions.size() != 1 || actions.first()->text() != QStringLiteral("删除"))
            return false;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions.first()).center());
        return true;
    }

private Q_SLOTS:
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        setSessionKey(SessionKey16);
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
    }

    void cleanup()
    {
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // ------------------------------------------------------------ the page

    void loadsTheCardsUnderTheOverlay()
    {
        const QList<Map> pairs{keyPair(3, "生产服务器"), keyPair(5, "backup"), keyPair(8, "测试机"),
                               keyPair(9, "a-very-long-key-pair-name-that-will-not-fit-its-card"),
                               keyPair(12, "临时")};
        m_service->reply("ssh.search", listReply(pairs));
        m_service->hold("ssh.search");
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/site/rsa"));
        QTRY_VERIFY(page());
        const QPointer<KeyPairPage> p = page();
        QVERIFY(m_service->waitForRequest("ssh.search"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QString());
        m_service->release("ssh.search");
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(m_service->last("ssh.search").names(), QStringList{"method"});

        QCOMPARE(cardNames(p), (QStringList{"生产服务器", "backup", "测试机",
                                            "a-very-long-key-pair-name-that-will-not-fit-its-card", "临时"}));
        QVERIFY(!p->emptyView()->isVisible());
        const QList<QWidget *> cards = p->cards();
        for (QWidget *card : cards) {
            auto *bordered = qobject_cast<BorderedCard *>(card);
            QVERIFY(bordered);
            QCOMPARE(bordered->borderWidth(), 0.5);
            QCOMPARE(card->height(), 80);
            QVERIFY2(card->width() <= 300, qPrintable(QString::number(card->width())));
            QVERIFY(qAbs(card->width() - cards.first()->width()) <= 1);
            QVERIFY(Ui::findByText(QStringLiteral("创建于 2026-12-01 08:30:00"), card));
            QVERIFY(Ui::isReachable(cardTap(card)));
            QVERIFY(Ui::findByToolTip(QStringLiteral("更多"), card));
        }
        // Rows of cards in list order.
        QCOMPARE(cards[1]->y(), cards[0]->y());
        QVERIFY(cards[1]->x() > cards[0]->x());
        QVERIFY(cards.last()->y() > cards.first()->y());

        QCOMPARE(p->frame()->title(), QStringLiteral("RSA密钥对"));
        QVERIFY(p->frame()->backButton());
        QCOMPARE(Ui::findByToolTip(QStringLiteral("添加密钥对"), p), p->addButton());
        QCOMPARE(p->addButton()->iconSize(), QSize(25, 25));
        Ui::saveShot(m_app->window(), QStringLiteral("key-pair-page"));
    }

    void emptyListShowsTheHint_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::newRow("empty list") << listReply({});
        QTest::newRow("no list") << Json::stringify(Map{{"code", 0}, {"msg", ""}});
    }

    void emptyListShowsTheHint()
    {
        QFETCH(QString, reply);
        m_service->reply("ssh.search", reply);
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/site/rsa"));
        QTRY_VERIFY(page());
        QVERIFY(m_service->waitForRequest("ssh.search"));
        QVERIFY(Ui::waitForOverlayGone());
        const QPointer<KeyPairPage> p = page();
        QVERIFY(p->cards().isEmpty());
        QVERIFY(p->emptyView()->isVisible());
        QVERIFY(Ui::findByText(QStringLiteral("您还没有添加密钥对"), p));
        QVERIFY(Ui::findByText(QStringLiteral("点击右上角的\"+\""), p));
        if (QTest::currentDataTag() == QLatin1String("empty list"))
            Ui::saveShot(m_app->window(), QStringLiteral("key-pair-page-empty"));
    }

    void failedLoadKeepsItsToast()
    {
        m_service->reply("ssh.search", failure(-2, QStringLiteral("请先登录")));
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/site/rsa"));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("请先登录")));
        QTest::qWait(100);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QVERIFY(page()->cards().isEmpty());

        // A later failure leaves the cards that were shown.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        m_service->reply("ssh.search", listReply({keyPair(1, "one")}));
        page()->loadKeyPairs();
        QTRY_COMPARE(page()->keyPairs().size(), 1);
        m_service->reply("ssh.search", failure(-1, QStringLiteral("读取失败")));
        page()->loadKeyPairs();
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("读取失败")));
        QCOMPARE(page()->keyPairs().size(), 1);
    }

    // ------------------------------------------------------------ adding

    void addChecksTheFields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        QTest::newRow("no key") << QStringLiteral("web") << QString() << QStringLiteral("请输入RSA私钥");
        QTest::newRow("no name") << QString() << PemA << QStringLiteral("请输入密钥对名称");
        QTest::newRow("nothing") << QString() << QString() << QStringLiteral("请输入密钥对名称");
    }

    void addChecksTheFields()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(QString, message);
        const QPointer<KeyPairPage> p = openPage({});
        QVERIFY(p);
        KeyPairDialog *d = openAddDialog(p);
        QVERIFY(d);
        QCOMPARE(d->mode(), KeyPairDialog::Mode::Import);
        if (!name.isEmpty())
            QVERIFY(Ui::typeText(d->nameField(), name));
        if (!key.isEmpty())
            QVERIFY(Ui::typeText(d->importField()->textEdit(), key));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, message));
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(m_service->count("ssh.add"), 0);
        QCOMPARE(dialog(), d);
        QCOMPARE(d->nameField()->text(), name);
        QCOMPARE(d->importField()->text(), key);
    }

    void importSendsTheForm_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("toast"); // "" = saved
        QTest::newRow("saved") << savedReply(keyPair(21, "新密钥", PemB)) << QString();
        QTest::newRow("refused") << failure(-1, QStringLiteral("RSA私钥不正确")) << QStringLiteral("RSA私钥不正确");
    }

    void importSendsTheForm()
    {
        QFETCH(QString, reply);
        QFETCH(QString, toast);
        const QPointer<KeyPairPage> p = openPage({keyPair(3, "生产服务器")});
        QVERIFY(p);
        KeyPairDialog *d = openAddDialog(p);
        QVERIFY(d);
        QCOMPARE(d->title(), QStringLiteral("添加密钥对"));
        QVERIFY(Ui::findByText(QStringLiteral("添加密钥对"), d));
        QCOMPARE(d->contentArea()->size(), QSize(430, 390));
        QVERIFY(d->modeSwitch());
        QCOMPARE(d->modeSwitch()->currentIndex(), 0);
        QCOMPARE(d->modeSwitch()->segment(0)->text(), QStringLiteral("导入密钥对"));
        QCOMPARE(d->modeSwitch()->segment(1)->text(), QStringLiteral("生成密钥对"));
        for (const char *label : {"名称", "添加方式", "RSA私钥"}) {
            QWidget *shown = Ui::findByText(QString::fromUtf8(label), d);
            QVERIFY2(shown, label);
            QCOMPARE(shown->width(), 70);
        }
        QCOMPARE(Ui::findByHint(QStringLiteral("备注个名称方便区分"), d), d->nameField()->lineEdit());
        QCOMPARE(Ui::findByHint(QStringLiteral("请输入和服务器配对的RSA私钥"), d), d->importField()->textEdit());
        QVERIFY(!Ui::findByText(QStringLiteral("RSA公钥"), d));
        if (toast.isEmpty())
            Ui::saveShot(m_app->window(), QStringLiteral("key-pair-dialog-import"));

        QVERIFY(Ui::typeText(d->nameField(), QStringLiteral("新密钥")));
        QVERIFY(Ui::typeText(d->importField()->textEdit(), PemB));
        m_service->replyOnce("ssh.add", reply);
        m_service->hold("ssh.add");
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(m_service->waitForRequest("ssh.add"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QStringLiteral("正在保存密钥对"));
        // A second press while the save runs sends nothing more.
        d->submitKeyPairForm();
        m_service->release("ssh.add");
        const RecordedRequest sent = m_service->last("ssh.add");
        QCOMPARE(sent.names(), (QStringList{"name", "private_key", "public_key", "method"}));
        QCOMPARE(sent.field("name"), QStringLiteral("新密钥"));
        QCOMPARE(sent.field("private_key"), PemB);
        QCOMPARE(sent.field("public_key"), QString());

        if (toast.isEmpty()) {
            QTRY_VERIFY(!dialog());
            QVERIFY(Ui::waitForOverlayGone());
            QTRY_COMPARE(cardNames(p), (QStringList{"生产服务器", "新密钥"}));
            QCOMPARE(p->keyPairs().last().integer("id"), 21);
        } else {
            QVERIFY(Ui::waitForOverlay(Kind::Error, toast));
            QCOMPARE(dialog(), d);
            QCOMPARE(d->nameField()->text(), QStringLiteral("新密钥"));
            QCOMPARE(d->importField()->text(), PemB);
            Ui::tapOverlay();
            QVERIFY(Ui::waitForOverlayGone());
            QVERIFY(Ui::click(d->cancelButton()));
            QTRY_VERIFY(!dialog());
            QCOMPARE(cardNames(p), QStringList{"生产服务器"});
        }
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(m_service->count("ssh.add"), 1);
    }

    void closingAddsNothing()
    {
        const QPointer<KeyPairPage> p = openPage({});
        KeyPairDialog *d = openAddDialog(p);
        QVERIFY(d);
        QVERIFY(Ui::typeText(d->nameField(), QStringLiteral("x")));
        QVERIFY(Ui::click(d->closeButton()));
        QTRY_VERIFY(!dialog());
        QVERIFY(p->cards().isEmpty());
        QVERIFY(p->emptyView()->isVisible());
        QCOMPARE(m_service->methods(), QStringList{"ssh.search"});
    }

    // ------------------------------------------------------------ generating

    void generatingTwiceKeepsTheSecondPair()
    {
        const QPointer<KeyPairPage> p = openPage({});
        KeyPairDialog *d = openAddDialog(p);
        QVERIFY(d);
        QVERIFY(Ui::typeText(d->nameField(), QStringLiteral("生成的")));
        m_service->replyOnce("rsa.make", madeReply(PemA, QStringLiteral("ssh-rsa FIRST")));
        m_service->replyOnce("rsa.make", madeReply(PemB, QStringLiteral("ssh-rsa SECOND")));
        m_service->hold("rsa.make");
        QVERIFY(Ui::click(d->modeSwitch()->segment(1)));
        QVERIFY(m_service->waitForRequest("rsa.make"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QStringLiteral("正在生成密钥对"));
        QCOMPARE(d->mode(), KeyPairDialog::Mode::Make);
        QCOMPARE(m_service->last("rsa.make").names(), QStringList{"method"});
        m_service->release("rsa.make");
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(d->publicKeyField()->text(), QStringLiteral("ssh-rsa FIRST"));
        QCOMPARE(d->privateKeyField()->text(), PemA);

        QVERIFY(Ui::click(d->modeSwitch()->segment(1)));
        QVERIFY(m_service->waitForRequest("rsa.make", 2));
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(d->publicKeyField()->text(), QStringLiteral("ssh-rsa SECOND"));
        // The private key shows decrypted, its characters hidden; the form keeps it encrypted.
        QCOMPARE(d->privateKeyField()->text(), PemB);
        QCOMPARE(d->privateKeyField()->lineEdit()->echoMode(), QLineEdit::Password);
        QVERIFY(d->privateKeyField()->lineEdit()->isReadOnly());
        QVERIFY(d->publicKeyField()->textEdit()->isReadOnly());
        QCOMPARE(d->values().text("private_key"), TestCrypto::encrypt(PemB, SessionKey16));
        QCOMPARE(d->values().text("public_key"), QStringLiteral("ssh-rsa SECOND"));
        QCOMPARE(d->modeSwitch()->currentIndex(), 1);
        QVERIFY(!d->importField());
        // Read-only fields are named by their hints and described by their labels.
        QCOMPARE(Ui::findByHint(QStringLiteral("暂无SSH私钥"), d), d->privateKeyField()->lineEdit());
        QCOMPARE(d->privateKeyField()->lineEdit()->accessibleName(), QStringLiteral("暂无SSH私钥"));
        QCOMPARE(d->privateKeyField()->lineEdit()->accessibleDescription(), QStringLiteral("RSA私钥"));
        QCOMPARE(d->publicKeyField()->textEdit()->accessibleName(), QStringLiteral("没有导入RSA公钥"));
        QCOMPARE(d->publicKeyField()->textEdit()->accessibleDescription(), QStringLiteral("RSA公钥"));
        QLabel *note = d->noteLabel();
        QVERIFY(note && note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("点击文本框复制RSA公钥到阿里云或腾讯云后台"));
        QCOMPARE(note->font().pixelSize(), 11);
        Ui::saveShot(m_app->window(), QStringLiteral("key-pair-dialog-make"));

        m_service->replyOnce("ssh.add", savedReply(keyPair(30, "生成的", PemB, "ssh-rsa SECOND")));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(m_service->waitForRequest("ssh.add"));
        const RecordedRequest sent = m_service->last("ssh.add");
        QCOMPARE(sent.field("name"), QStringLiteral("生成的"));
        QCOMPARE(sent.field("private_key"), TestCrypto::encrypt(PemB, SessionKey16));
        QCOMPARE(sent.field("public_key"), QStringLiteral("ssh-rsa SECOND"));
        QTRY_VERIFY(!dialog());
        QTRY_COMPARE(cardNames(p), QStringList{"生成的"});
    }

    // A generated public key is one long line that wraps: every wrapped line
    // shows from its first character, as the import box shows typed text.
    void generatedPublicKeyShowsWholeLines()
    {
        const QPointer<KeyPairPage> p = openPage({});
        KeyPairDialog *d = openAddDialog(p);
        QVERIFY(d);
        QString body;
        while (body.size() < 372)
            body += QStringLiteral("AAAAB3NzaC1yc2EAAAADAQABAAABgQC7x");
        const QString publicKey = QStringLiteral("ssh-rsa ") + body.left(372) + QStringLiteral(" tarnwick@host");
        m_service->replyOnce("rsa.make", madeReply(PemA, publicKey));
        QVERIFY(Ui::click(d->modeSwitch()->segment(1)));
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(d->publicKeyField()->text(), publicKey);
        QPlainTextEdit *box = d->publicKeyField()->textEdit();
        QTRY_VERIFY(box->isVisible());
        QVERIFY(box->document()->firstBlock().layout()->lineCount() > 3);
        QCOMPARE(box->horizontalScrollBar()->value(), 0);
        // The first line, "ssh-rsa ...", shows from its first character.
        const QRect start = box->cursorRect(QTextCursor(box->document()));
        QVERIFY2(start.left() >= 0 && start.top() >= 0,
                 qPrintable(QStringLiteral("%1,%2").arg(start.left()).arg(start.top())));
        // A tap (which copies the key) does not shift it either.
        QVERIFY(Ui::click(box->viewport()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("RSA公钥已成功复制到粘贴板")));
        QCOMPARE(box->horizontalScrollBar()->value(), 0);
        Ui::saveShot(m_app->window(), QStringLiteral("key-pair-dialog-long-key"));
    }

    void failedGenerationKeepsTheKeys()
    {
        const QPointer<KeyPairPage> p = openPage({});
        KeyPairDialog *d = openAddDialog(p);
        QVERIFY(d);
        QVERIFY(Ui::typeText(d->nameField(), QStringLiteral("gen")));
        // First attempt fails: make mode with no keys; a submit stops at the local check.
        m_service->replyOnce("rsa.make", failure(-1, QStringLiteral("生成密钥对失败")));
        QVERIFY(Ui::click(d->modeSwitch()->segment(1)));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("生成密钥对失败")));
        QCOMPARE(d->mode(), KeyPairDialog::Mode::Make);
        QCOMPARE(d->modeSwitch()->currentIndex(), 1);
        QCOMPARE(d->privateKeyField()->text(), QString());
        QCOMPARE(d->publicKeyField()->text(), QString());
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("RSA私钥不正确")));
        QCOMPARE(m_service->count("ssh.add"), 0);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // A pair, then a failure: the pair stays.
        m_service->replyOnce("rsa.make", madeReply(PemA, QStringLiteral("ssh-rsa ONE")));
        m_service->replyOnce("rsa.make", failure(101, QStringLiteral("网络错误")));
        QVERIFY(Ui::click(d->modeSwitch()->segment(1)));
        QVERIFY(m_service->waitForRequest("rsa.make", 2));
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(d->modeSwitch()->segment(1)));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("网络错误")));
        QCOMPARE(d->values().text("private_key"), TestCrypto::encrypt(PemA, SessionKey16));
        QCOMPARE(d->values().text("public_key"), QStringLiteral("ssh-rsa ONE"));
        QCOMPARE(d->privateKeyField()->text(), PemA);
        QCOMPARE(d->publicKeyField()->text(), QStringLiteral("ssh-rsa ONE"));
    }

    void importAfterGeneratingDropsTheGeneratedKeys()
    {
        const QPointer<KeyPairPage> p = openPage({});
        KeyPairDialog *d = openAddDialog(p);
        QVERIFY(d);
        QVERIFY(Ui::typeText(d->nameField(), QStringLiteral("mixed")));
        m_service->replyOnce("rsa.make", madeReply(PemA, QStringLiteral("ssh-rsa GENERATED")));
        QVERIFY(Ui::click(d->modeSwitch()->segment(1)));
        QVERIFY(m_service->waitForRequest("rsa.make"));
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(d->publicKeyField()->text(), QStringLiteral("ssh-rsa GENERATED"));

        QVERIFY(Ui::click(d->modeSwitch()->segment(0)));
        QCOMPARE(d->mode(), KeyPairDialog::Mode::Import);
        QCOMPARE(d->modeSwitch()->currentIndex(), 0);
        QVERIFY(!d->privateKeyField());
        QVERIFY(!d->publicKeyField());
        QVERIFY(!Ui::findByText(QStringLiteral("点击文本框复制RSA公钥到阿里云或腾讯云后台"), d));
        QVERIFY(d->importField()->isVisible());
        QCOMPARE(d->importField()->text(), QString());
        QCOMPARE(d->values().text("private_key"), QString());
        QCOMPARE(d->values().text("public_key"), QString());
        QCOMPARE(d->nameField()->text(), QStringLiteral("mixed"));

        // The imported key goes out alone, never with the generated public key.
        QVERIFY(Ui::typeText(d->importField()->textEdit(), PemC));
        m_service->replyOnce("ssh.add", savedReply(keyPair(40, "mixed", PemC)));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(m_service->waitForRequest("ssh.add"));
        const RecordedRequest sent = m_service->last("ssh.add");
        QCOMPARE(sent.field("private_key"), PemC);
        QCOMPARE(sent.field("public_key"), QString());
        QTRY_VERIFY(!dialog());
    }

    // ------------------------------------------------------------ editing

    void editShowsTheKeysForCopying()
    {
        const QPointer<KeyPairPage> p =
            openPage({keyPair(3, "生产服务器", PemA, QStringLiteral("ssh-rsa PUBLIC-A"))});
        QVERIFY(p);
        QVERIFY(Ui::click(cardTap(p->cards().first())));
        QTRY_VERIFY(dialog());
        KeyPairDialog *d = dialog();
        QCOMPARE(d->title(), QStringLiteral("编辑密钥对"));
        QVERIFY(d->isEditing());
        QVERIFY(!d->modeSwitch());
        QVERIFY(!Ui::findByText(QStringLiteral("添加方式"), d));
        QCOMPARE(d->nameField()->text(), QStringLiteral("生产服务器"));
        // The note stands under the fields, clear of the label column.
        QCOMPARE(d->noteLabel()->mapTo(d, QPoint(0, 0)).x(), d->publicKeyField()->mapTo(d, QPoint(0, 0)).x());
        Ui::saveShot(m_app->window(), QStringLiteral("key-pair-dialog-edit"));

        QGuiApplication::clipboard()->clear();
        QVERIFY(Ui::click(d->privateKeyField()->lineEdit()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("RSA私钥已成功复制到粘贴板")));
        QCOMPARE(QGuiApplication::clipboard()->text(), PemA);
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(d->publicKeyField()->textEdit()->viewport()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("RSA公钥已成功复制到粘贴板")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ssh-rsa PUBLIC-A"));
        QCOMPARE(m_service->methods(), QStringList{"ssh.search"});
    }

    void renameSendsTheWholeRecord_data()
    {
        QTest::addColumn<QString>("reply");   // "" = cancelled before sending
        QTest::addColumn<QString>("toast");   // "" = saved
        QTest::addColumn<QString>("shown");   // the card's name afterwards
        QTest::newRow("saved") << savedReply(keyPair(5, "改名后")) << QString() << QStringLiteral("改名后");
        QTest::newRow("refused") << failure(-1, QStringLiteral("密钥对不存在")) << QStringLiteral("密钥对不存在")
                                 << QStringLiteral("backup");
        QTest::newRow("cancelled") << QString() << QString() << QStringLiteral("backup");
    }

    void renameSendsTheWholeRecord()
    {
        QFETCH(QString, reply);
        QFETCH(QString, toast);
        QFETCH(QString, shown);
        const Map stored = keyPair(5, "backup", PemB, QStringLiteral("ssh-rsa PUB-B"));
        const QPointer<KeyPairPage> p = openPage({keyPair(3, "生产服务器"), stored});
        QVERIFY(p);
        QVERIFY(Ui::click(cardTap(p->cards().at(1))));
        QTRY_VERIFY(dialog());
        KeyPairDialog *d = dialog();
        QVERIFY(Ui::typeText(d->nameField(), QStringLiteral("改名后")));

        if (reply.isEmpty()) {
            QVERIFY(Ui::click(d->cancelButton()));
        } else {
            m_service->replyOnce("ssh.update", reply);
            QVERIFY(Ui::click(d->submitButton()));
            QVERIFY(m_service->waitForRequest("ssh.update"));
            const RecordedRequest sent = m_service->last("ssh.update");
            QCOMPARE(sent.names(),
                     (QStringList{"id", "name", "private_key", "public_key", "create_time", "method", "ssh_id"}));
            QCOMPARE(sent.field("id"), QStringLiteral("5"));
            QCOMPARE(sent.field("ssh_id"), QStringLiteral("5"));
            QCOMPARE(sent.field("name"), QStringLiteral("改名后"));
            // The stored key goes back as the service handed it out.
            QCOMPARE(sent.field("private_key"), stored.text("private_key"));
            QCOMPARE(sent.field("public_key"), QStringLiteral("ssh-rsa PUB-B"));
            if (!toast.isEmpty()) {
                QVERIFY(Ui::waitForOverlay(Kind::Error, toast));
                QCOMPARE(dialog(), d);
                // Not yet saved: the page's record keeps the service's name.
                QCOMPARE(p->keyPairs().at(1).text("name"), QStringLiteral("backup"));
                Ui::tapOverlay();
                QVERIFY(Ui::waitForOverlayGone());
                QVERIFY(Ui::click(d->cancelButton()));
            }
        }
        QTRY_VERIFY(!dialog());
        QTRY_COMPARE(cardNames(p), (QStringList{"生产服务器", shown}));
        QCOMPARE(p->keyPairs().at(1).text("name"), shown);
        QCOMPARE(p->keyPairs().at(1).integer("id"), 5);
        QCOMPARE(m_service->count("ssh.add"), 0);
        QCOMPARE(m_service->count("ssh.search"), 1);
    }

    // ------------------------------------------------------------ deleting

    void deleteAsksForTheTypedConfirmation_data()
    {
        QTest::addColumn<QString>("answer");  // "close", "cancel", "confirm"
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("left");
        const QString used = QStringLiteral("该密钥对正在被服务器使用，请先修改这些服务器的登录方式");
        QTest::newRow("closed") << "close" << QString() << QStringList{"a", "b", "c"};
        QTest::newRow("wrong phrase") << "wrong" << QString() << QStringList{"a", "b", "c"};
        QTest::newRow("deleted") << "confirm" << Json::stringify(Map{{"code", 0}, {"msg", ""}})
                                 << QStringList{"a", "c"};
        QTest::newRow("refused") << "confirm" << failure(-1, used) << QStringList{"a", "b", "c"};
    }

    void deleteAsksForTheTypedConfirmation()
    {
        QFETCH(QString, answer);
        QFETCH(QString, reply);
        QFETCH(QStringList, left);
        const QPointer<KeyPairPage> p = openPage({keyPair(1, "a"), keyPair(2, "b"), keyPair(3, "c")});
        QVERIFY(p);
        QVERIFY(pickDelete(p->cards().at(1)));
        QTRY_VERIFY(currentAlert());
        Alert *alert = currentAlert();
        QVERIFY(Ui::findByText(QStringLiteral("该操作将永久删除 密钥「b」，且无法撤销。是否继续该操作？"), alert));

        if (answer == QLatin1String("close")) {
            QVERIFY(answerAlert(alert, AlertAnswer::Close));
        } else if (answer == QLatin1String("wrong")) {
            QVERIFY(answerPermanentDelete(alert, QStringLiteral("删除")));
            QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入确认删除")));
            QCOMPARE(currentAlert(), alert);
            Ui::tapOverlay();
            QVERIFY(Ui::waitForOverlayGone());
            QVERIFY(answerAlert(alert, AlertAnswer::Close));
        } else {
            m_service->replyOnce("ssh.delete", reply);
            m_service->hold("ssh.delete");
            QVERIFY(answerPermanentDelete(alert, QStringLiteral("确认删除")));
            QVERIFY(m_service->waitForRequest("ssh.delete"));
            QCOMPARE(Ui::overlay().kind, Kind::Loading);
            QCOMPARE(Ui::overlay().text, QString());
            QCOMPARE(m_service->last("ssh.delete").names(), (QStringList{"method", "ssh_id"}));
            QCOMPARE(m_service->last("ssh.delete").field("ssh_id"), QStringLiteral("2"));
            m_service->release("ssh.delete");
            const Map decoded = toMap(Json::parse(reply));
            if (decoded.integer("code") == 0)
                QVERIFY(Ui::waitForOverlayGone());
            else
                QVERIFY(Ui::waitForOverlay(Kind::Error, decoded.text("msg")));
        }
        QTRY_VERIFY(!currentAlert());
        QVERIFY(m_service->waitForIdle());
        QTRY_COMPARE(cardNames(p), left);
        if (answer != QLatin1String("confirm"))
            QCOMPARE(m_service->count("ssh.delete"), 0);
    }

    void deletionRemovesByIdWhenTheReplyArrives()
    {
        const QPointer<KeyPairPage> p = openPage({keyPair(1, "a"), keyPair(2, "b"), keyPair(3, "c")});
        QVERIFY(p);
        QVERIFY(pickDelete(p->cards().at(1)));
        QTRY_VERIFY(currentAlert());
        m_service->hold("ssh.delete");
        QVERIFY(answerPermanentDelete(currentAlert(), QStringLiteral("确认删除")));
        QVERIFY(m_service->waitForRequest("ssh.delete"));
        // The list changes order while the deletion is under way.
        m_service->reply("ssh.search", listReply({keyPair(2, "b"), keyPair(1, "a"), keyPair(3, "c")}));
        p->loadKeyPairs();
        QVERIFY(m_service->waitForRequest("ssh.search", 2));
        QTRY_COMPARE(p->keyPairs().first().integer("id"), 2);
        m_service->release("ssh.delete");
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(cardNames(p), (QStringList{"a", "c"}));
    }
};

QTEST_MAIN(TestKeyPairPage)
#include "tst_key_pair_page.moc"
