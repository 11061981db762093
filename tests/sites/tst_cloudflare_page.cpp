// The Cloudflare account page, its dialog and the account picker against the
// scripted service: the load under the overlay, adding, editing and deleting
// accounts, the field checks, the token page link, and the picker's outcomes.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/TreeView.h"
#include "controls/Dialogs.h"
#include "controls/ExtentGrid.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Session.h"
#include "shell/PageFrame.h"
#include "shell/RouteTable.h"
#include "sites/cdn/CdnAccountPicker.h"
#include "sites/cdn/CdnApi.h"
#include "sites/cdn/CloudflareAccountDialog.h"
#include "sites/cdn/CloudflarePage.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

Map account(qint64 id, const QString &name, const QString &email, const QString &key = QStringLiteral("global-key"))
{
    return Map{{"id", id},
               {"base", "Cloudflare"},
               {"name", name},
               {"api", QVariant::fromValue(Map{{"account", email}, {"key", key}})}};
}

// Makes a successful search reply with the records in the order given, which is also the order the
// cards are expected in. An empty list still produces the "account_list" key, unlike Ok, which has
// no list at all.
QString listReply(const QList<Map> &accounts)
{
    QVariantList list;
    for (const Map &record : accounts)
        list.append(QVariant::fromValue(record));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"account_list", list}});
}

// A successful save reply carries the whole stored record under "account". Tests can put values in
// it that were never typed, such as another name or a new id, and so see whether the page takes
// the service's record or its own input.
QString savedReply(const Map &record)
{
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"account", QVariant::fromValue(record)}});
}

// A refusal has a non-zero code and no payload. The message is what the tests then expect to find,
// word for word, in the toast.
QString failure(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

// Success without any payload. It answers a delete, and as a search reply it stands for a missing
// "account_list".
const QString Ok = QStringLiteral(R"({"code":0,"msg":""})");

// A plain page to open the accounts over, so that the back button shows.
Page *buildRoute(const QString &route, const std::optional<Map> &argument)
{
    // These two routes exist for the tests alone. Any other route goes to the application's own
    // table, so pushing "/site/cdn" builds the real page.
    if (route == QLatin1String("/below") || route == QLatin1String("/elsewhere"))
        return new Page;
    return generateRoute(route, argument);
}

// Reads the accounts from the cards themselves, not from the page's records, so a comparison
// checks both content and order on screen. The accessible description is expected to be the
// address, which still identifies a card whose name is empty.
QStringList accountsShown(CloudflarePage *page)
{
    QStringList shown;
    for (QWidget *card : page->cards())
        shown.append(card->accessibleDescription());
    return shown;
}

// The search is confined to one card because the cards all use the same object name for their edit
// button.
QWidget *editButtonOf(QWidget *card)
{
    return Ui::findByName(QStringLiteral("cloudflareCardEdit"), card);
}

} // namespace

// Drives the real page, dialog and picker through their widgets while a scripted service answers
// their requests. A test first scripts the reply, and holds it when the state during the request
// matters; then it acts, waits for the request, checks the overlay, releases the reply and
// compares the sent fields, the widgets and the request counts. The fixture is rebuilt around each
// data row, so request counts start from zero. Functions ending in _data supply the rows, where an
// empty string often selects a different path through the test.
class TestCloudflarePage final : public QObject
{
    Q_OBJECT

private:
    // Has to exist before the application is built and is destroyed after it, because the
    // application sends its requests to this service's address.
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    // Addresses passed to the replacement browser opener. Nothing is launched; a test compares
    // this list with what it expected to be opened.
    QList<QUrl> m_opened;

    // These three accessors ask the application afresh on each call and give null when the topmost
    // page or dialog is of another type or there is none. That makes them fit for polling, both
    // for a dialog to appear and for it to go.
    CloudflarePage *page() const { return qobject_cast<CloudflarePage *>(m_app->topPage()); }
    CloudflareAccountDialog *dialog() const { return qobject_cast<CloudflareAccountDialog *>(m_app->topDialog()); }
    ItemPickerDialog *picker() const { return qobject_cast<ItemPickerDialog *>(m_app->topDialog()); }

    // Opens the page over another one and waits until its load has finished.
    QPointer<CloudflarePage> openPage(const QList<Map> &accounts)
    {
        // Scripted before the push, since the page requests its list as soon as it is opened.
        m_service->reply("cdn.account.search", listReply(accounts));
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/site/cdn"));
        // The request is awaited before the overlay. In the other order the wait could succeed
        // before loading had even begun. A null result means one of the steps did not happen in
        // time, and it becomes a test failure at the caller's QVERIFY.
        if (!page() || !m_service->waitForRequest("cdn.account.search") || !Ui::waitForOverlayGone())
            return nullptr;
        return page();
    }

    CloudflareAccountDialog *openAddDialog(CloudflarePage *p)
    {
        // The dialog is not assumed to be there when the click returns, so it is polled for. The
        // returned pointer is only good while that dialog stays open.
        if (!Ui::click(p->addButton()) || !QTest::qWaitFor([this] { return dialog() != nullptr; }))
            return nullptr;
        return dialog();
    }

    CloudflareAccountDialog *openEditDialog(CloudflarePage *p, int index)
    {
        // value() gives a null card for an index past the end, where at() would assert.
        if (!Ui::click(editButtonOf(p->cards().value(index))) || !QTest::qWaitFor([this] { return dialog() != nullptr; }))
            return nullptr;
        return dialog();
    }

    // The page the picker's caller stands on, and the caller's dialog over it.
    Page *openAskingDialog()
    {
        // The plain page below becomes topPage() in startPick(), while the dialog built here is
        // the widget that asks. The picker is then expected on top of both.
        m_app->open(QStringLiteral("/below"));
        auto *asking = new Page;
        auto *layout = new QVBoxLayout(asking);
        layout->addWidget(new QLabel(QStringLiteral("安装确认"), asking));
        m_app->navigator()->openDialog(asking);
        return asking;
    }

    using PickOutcome = Ui::Outcome<CdnAccountPick>;
    // Starts the pick and returns at once, so that a test can act while it is still running. The
    // outcome is shared with the tracking code, which can therefore still write to it after the
    // test function has returned early on a failed check. The current value is the id to mark in
    // the list; tests with no accounts pass 0 or -1.
    std::shared_ptr<PickOutcome> startPick(Page *asking, qint64 current)
    {
        auto out = std::make_shared<PickOutcome>();
        Ui::track(pickCdnAccount(asking, m_app->topPage(), current), out);
        return out;
    }

private Q_SLOTS:
    void init()
    {
        // The service comes first because its address has to be stored before the application is
        // built. The session is reset at the same stage, so nothing carries over from the previous
        // row.
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        m_opened.clear();
        // Returning true reports that the browser was opened, which leads the link to its success
        // toast.
        setBrowserOpener([this](const QUrl &url) {
            m_opened.append(url);
            return true;
        });
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
    }

    void cleanup()
    {
        // The application goes before the service it talks to. The opener is taken out because its
        // lambda captures this object, and deferred deletions are run here so that no widget of
        // this test lingers into the next.
        m_app.reset();
        m_service.reset();
        setBrowserOpener(nullptr);
        Ui::flushDeletes();
    }

    // ------------------------------------------------------------ the page

    void loadsTheCardsUnderTheOverlay()
    {
        // The records cover the edges of the layout: an empty name, a name and an address too long
        // for a card, and five accounts so that the cards need a second row.
        const QList<Map> accounts{account(3, "主账号", "main@example.com"), account(5, "备用", "spare@example.com"),
                                  account(8, "", "no-name@example.com"),
                                  account(9, "一个名字很长很长很长很长很长很长很长很长很长很长很长很长很长很长的账号",
                                          "a-very-long-address-of-an-operator@some-company.example.com"),
                                  account(12, "第五个", "fifth@example.com")};
        m_service->reply("cdn.account.search", listReply(accounts));
        // Without the hold the reply could arrive before the overlay is looked at, and the loading
        // state would be missed.
        m_service->hold("cdn.account.search");
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/site/cdn"));
        QTRY_VERIFY(page());
        const QPointer<CloudflarePage> p = page();
        QVERIFY(m_service->waitForRequest("cdn.account.search"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QString());
        m_service->release("cdn.account.search");
        QVERIFY(Ui::waitForOverlayGone());
        const RecordedRequest sent = m_service->last("cdn.account.search");
        QCOMPARE(sent.names(), (QStringList{"method", "base"}));
        // The fallback tells a field that was sent empty from one that was not sent: an absent
        // "base" would read "missing" and fail.
        QCOMPARE(sent.field("base", QStringLiteral("missing")), QString());

        QCOMPARE(accountsShown(p), (QStringList{"main@example.com", "spare@example.com", "no-name@example.com",
                                                "a-very-long-address-of-an-operator@some-company.example.com",
                                                "fifth@example.com"}));
        QVERIFY(!p->emptyView()->isVisible());
        const QList<QWidget *> cards = p->cards();
        for (QWidget *card : cards) {
            auto *bordered = qobject_cast<BorderedCard *>(card);
            QVERIFY(bordered);
            QCOMPARE(bordered->borderWidth(), 0.5);
            QVERIFY2(card->width() <= 300, qPrintable(QString::number(card->width())));
            // A card is three times as wide as it is high, give or take 3 pixels. At a width of
            // 300, heights from 99 to 101 pass: 3 x 99 is 297 and 3 x 101 is 303.
            QVERIFY2(qAbs(card->width() - 3 * card->height()) <= 3,
                     qPrintable(QStringLiteral("%1x%2").arg(card->width()).arg(card->height())));
            QWidget *edit = editButtonOf(card);
            QVERIFY(Ui::isReachable(edit));
            QCOMPARE(edit->size(), QSize(18, 18));
            // In the top right corner.
            const QPoint corner = edit->mapTo(card, QPoint(edit->width(), 0));
            // The mapped point is the button's own top right corner in card coordinates. On a card
            // 300 wide it has to lie at x 292 or beyond and no lower than y 8.
            QVERIFY(card->width() - corner.x() <= 8 && corner.y() <= 8);
        }
        QVERIFY(Ui::findByText(QStringLiteral("主账号"), cards[0]));
        QVERIFY(Ui::findByText(QStringLiteral("main@example.com"), cards[0]));
        // Rows of cards in list order.
        QCOMPARE(cards[1]->y(), cards[0]->y());
        // The first two cards share a row from left to right, and the last one lies lower, which
        // shows that the grid has wrapped.
        QVERIFY(cards[1]->x() > cards[0]->x());
        QVERIFY(cards.last()->y() > cards.first()->y());

        QCOMPARE(p->frame()->title(), QStringLiteral("Cloudflare"));
        QVERIFY(p->frame()->backButton());
        // Compares the whole list, so an additional action in the frame fails as well.
        QCOMPARE(p->frame()->actions(), QList<QWidget *>{p->addButton()});
        QCOMPARE(p->addButton()->text(), QStringLiteral("新增"));
        QCOMPARE(p->addButton()->toolTip(), QStringLiteral("新增Api"));
        QCOMPARE(p->addButton()->accessibleName(), QStringLiteral("新增"));
        QVERIFY(p->addButton()->font().bold());
        QCOMPARE(p->addButton()->font().pixelSize(), 13);
        Ui::saveShot(m_app->window(), QStringLiteral("cloudflare-page"));
    }

    // A reply without a list counts as an empty list, not as an error. The two failures have
    // different codes, -2 and 101, but both are expected to show their message and then the same
    // empty state.
    void emptyOrFailedLoadShowsTheEmptyState_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("toast"); // "" = loaded
        QTest::newRow("empty list") << listReply({}) << QString();
        QTest::newRow("no list") << Ok << QString();
        QTest::newRow("refused") << failure(-2, QStringLiteral("请先登录")) << QStringLiteral("请先登录");
        QTest::newRow("unreachable") << failure(101, QStringLiteral("网络连接失败01:连接被拒绝 cdn.account.search"))
                                     << QStringLiteral("网络连接失败01:连接被拒绝 cdn.account.search");
    }

    void emptyOrFailedLoadShowsTheEmptyState()
    {
        QFETCH(QString, reply);
        QFETCH(QString, toast);
        m_service->reply("cdn.account.search", reply);
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/site/cdn"));
        QTRY_VERIFY(page());
        QVERIFY(m_service->waitForRequest("cdn.account.search"));
        if (toast.isEmpty()) {
            QVERIFY(Ui::waitForOverlayGone());
        } else {
            QVERIFY(Ui::waitForOverlay(Kind::Error, toast));
            // The page has rebuilt; its failure's toast is not dismissed.
            QVERIFY(m_service->waitForIdle());
            // The overlay is read a second time after a short pause, so that a late dismissal at
            // the end of the load would be noticed.
            QTest::qWait(50);
            QCOMPARE(Ui::overlay().kind, Kind::Error);
            QCOMPARE(Ui::overlay().text, toast);
            // The error toast is dismissed by a tap here, which brings both paths to the same
            // point before the empty state is checked.
            Ui::tapOverlay();
            QVERIFY(Ui::waitForOverlayGone());
        }
        const QPointer<CloudflarePage> p = page();
        QVERIFY(p->cards().isEmpty());
        QVERIFY(p->emptyView()->isVisible());
        QVERIFY(Ui::findByText(QStringLiteral("暂无API，点击右上角新增。"), p));
        // A failed load must not block adding an account.
        QVERIFY(Ui::isReachable(p->addButton()));
        // currentDataTag() returns a C string. Wrapping the other side in a QByteArray compares
        // the characters instead of the two pointers.
        if (QTest::currentDataTag() == QByteArray("empty list"))
            Ui::saveShot(m_app->window(), QStringLiteral("cloudflare-page-empty"));
    }

    // ------------------------------------------------------------ adding

    void addPutsTheNewAccountFirst_data()
    {
        // Two columns choose the path together. The cancelled row leaves both empty, so the test
        // has to look at the reply first; an empty toast means saved only when there is a reply.
        QTest::addColumn<QString>("reply");   // "" = closed without saving
        QTest::addColumn<QString>("toast");   // "" = saved
        QTest::addColumn<QStringList>("shown");
        const QStringList before{"main@example.com"};
        QTest::newRow("saved") << savedReply(account(21, "new@example.com", "new@example.com", "NEW-KEY")) << QString()
                               << QStringList{"new@example.com", "main@example.com"};
        QTest::newRow("refused") << failure(-1, QStringLiteral("API密钥验证失败"))
                                 << QStringLiteral("API密钥验证失败") << before;
        QTest::newRow("cancelled") << QString() << QString() << before;
    }

    // Runs all three ways out of the add dialog, saved, refused and cancelled, and joins them at
    // the end, where the cards and the number of requests are compared.
    void addPutsTheNewAccountFirst()
    {
        QFETCH(QString, reply);
        QFETCH(QString, toast);
        QFETCH(QStringList, shown);
        const QPointer<CloudflarePage> p = openPage({account(3, "主账号", "main@example.com")});
        QVERIFY(p);
        CloudflareAccountDialog *d = openAddDialog(p);
        QVERIFY(d);
        QVERIFY(!d->isEditing());
        QCOMPARE(d->title(), QStringLiteral("新增Cloudflare"));
        QVERIFY(Ui::findByText(QStringLiteral("新增Cloudflare"), d));
        QCOMPARE(d->contentArea()->size(), QSize(400, 150));
        QCOMPARE(d->accountField()->text(), QString());
        QCOMPARE(d->keyField()->text(), QString());
        QVERIFY(d->cancelButton() && Ui::isReachable(d->cancelButton()));
        // An account that is not stored yet has nothing to delete, so adding offers cancel and no
        // delete. The edit test checks the reverse.
        QVERIFY(!d->deleteButton());
        QVERIFY(!Ui::findByText(QStringLiteral("删除"), d));
        // The labels are kept as C strings so that they can also serve as the QVERIFY2 message;
        // the lookup needs them decoded from UTF-8.
        for (const char *label : {"账号", "API密钥"}) {
            QWidget *shownLabel = Ui::findByText(QString::fromUtf8(label), d);
            QVERIFY2(shownLabel, label);
            QCOMPARE(shownLabel->width(), 70);
        }
        // The entries are named by their hints and described by their labels.
        QCOMPARE(Ui::findByHint(QStringLiteral("请输入Cloudflare邮箱账号"), d), d->accountField()->lineEdit());
        QCOMPARE(Ui::findByHint(QStringLiteral("请输入Global API Key"), d), d->keyField()->lineEdit());
        QCOMPARE(d->accountField()->lineEdit()->accessibleName(), QStringLiteral("请输入Cloudflare邮箱账号"));
        QCOMPARE(d->accountField()->lineEdit()->accessibleDescription(), QStringLiteral("账号"));
        QCOMPARE(d->keyField()->lineEdit()->accessibleName(), QStringLiteral("请输入Global API Key"));
        QCOMPARE(d->keyField()->lineEdit()->accessibleDescription(), QStringLiteral("API密钥"));
        QCOMPARE(d->accountField()->lineEdit()->echoMode(), QLineEdit::Normal);
        // The key is masked while the account stays readable.
        QCOMPARE(d->keyField()->lineEdit()->echoMode(), QLineEdit::Password);
        // The token link stands 15 pixels right of the title.
        QWidget *title = Ui::findByName(QStringLiteral("cloudflareAccountTitle"), d);
        QVERIFY(title && Ui::isReachable(d->tokenLink()));
        // Both positions are mapped into the dialog, because the widgets may have different
        // parents. The gap runs from the title's right edge to the link's left edge: a title from
        // x 20 with a width of 110 ends at 130, so the link has to start at 145.
        QCOMPARE(d->tokenLink()->mapTo(d, QPoint(0, 0)).x() - title->mapTo(d, QPoint(title->width(), 0)).x(), 15);
        QCOMPARE(d->tokenLink()->accessibleName(), QStringLiteral("没有API密钥？去获取"));

        QVERIFY(Ui::typeText(d->accountField(), QStringLiteral("new@example.com")));
        QVERIFY(Ui::typeText(d->keyField(), QStringLiteral("NEW-KEY")));
        if (reply.isEmpty()) {
            Ui::saveShot(m_app->window(), QStringLiteral("cloudflare-dialog-add"));
            QVERIFY(Ui::click(d->cancelButton()));
        } else {
            m_service->replyOnce("cdn.account.save", reply);
            // Holding the reply keeps the save in progress long enough to check the overlay and to
            // submit a second time.
            m_service->hold("cdn.account.save");
            QVERIFY(Ui::click(d->submitButton()));
            QVERIFY(m_service->waitForRequest("cdn.account.save"));
            QCOMPARE(Ui::overlay().kind, Kind::Loading);
            QCOMPARE(Ui::overlay().text, QStringLiteral("正在保存令牌"));
            // A second press while the save runs sends nothing more.
            d->submitAccountForm();
            m_service->release("cdn.account.save");
            const RecordedRequest sent = m_service->last("cdn.account.save");
            // The form is sent with id 0 for a new account and with a name that is present but
            // empty. The address and key travel together as one JSON string in "api".
            QCOMPARE(sent.names(), (QStringList{"method", "id", "base", "name", "api"}));
            QCOMPARE(sent.field("id"), QStringLiteral("0"));
            QCOMPARE(sent.field("base"), QStringLiteral("Cloudflare"));
            QCOMPARE(sent.field("name", QStringLiteral("missing")), QString());
            QCOMPARE(sent.field("api"), QStringLiteral(R"({"account":"new@example.com","key":"NEW-KEY"})"));
            if (toast.isEmpty()) {
                QVERIFY(Ui::waitForOverlayGone());
            } else {
                QVERIFY(Ui::waitForOverlay(Kind::Error, toast));
                // A refusal leaves the same dialog open with the typed text still in it, so the
                // operator can correct it and try again.
                QCOMPARE(dialog(), d);
                QCOMPARE(d->accountField()->text(), QStringLiteral("new@example.com"));
                Ui::tapOverlay();
                QVERIFY(Ui::waitForOverlayGone());
                QVERIFY(Ui::click(d->closeButton()));
            }
        }
        // A successful save closes the dialog by itself. The other two paths have already closed
        // it with a button.
        QTRY_VERIFY(!dialog());
        QTRY_COMPARE(accountsShown(p), shown);
        QCOMPARE(p->emptyView()->isVisible(), false);
        QVERIFY(m_service->waitForIdle());
        // The service must be idle before its requests are counted, or one still on its way would
        // be missed. Exactly one save shows that the second submission was dropped.
        QCOMPARE(m_service->count("cdn.account.save"), reply.isEmpty() ? 0 : 1);
        // The one search is the initial load, so the new card comes from the save reply and not
        // from a reload.
        QCOMPARE(m_service->count("cdn.account.search"), 1);
        // The id was never typed. Finding 21 at the front shows that the service's record was
        // stored and put first.
        if (toast.isEmpty() && !reply.isEmpty())
            QCOMPARE(p->accounts().first().integer("id"), 21);
    }

    // The page has to change from the empty view to its first card without a reload. The edit
    // button being reachable shows that the new card is really laid out and usable.
    void addToAnEmptyListHidesTheEmptyState()
    {
        const QPointer<CloudflarePage> p = openPage({});
        QVERIFY(p->emptyView()->isVisible());
        CloudflareAccountDialog *d = openAddDialog(p);
        QVERIFY(d);
        QVERIFY(Ui::typeText(d->accountField(), QStringLiteral("first@example.com")));
        QVERIFY(Ui::typeText(d->keyField(), QStringLiteral("K1")));
        m_service->replyOnce("cdn.account.save", savedReply(account(1, "first", "first@example.com", "K1")));
        QVERIFY(Ui::click(d->submitButton()));
        QTRY_VERIFY(!dialog());
        QTRY_COMPARE(accountsShown(p), QStringList{"first@example.com"});
        QVERIFY(!p->emptyView()->isVisible());
        QVERIFY(Ui::isReachable(editButtonOf(p->cards().first())));
    }

    void emptyFieldsAreRefused_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("key");
        QTest::newRow("no account") << QString() << QStringLiteral("KEY");
        QTest::newRow("no key") << QStringLiteral("a@example.com") << QString();
        QTest::newRow("neither") << QString() << QString();
    }

    // Either field being empty is enough to refuse the form, with the same notice in all three
    // rows. The check comes before any request is made.
    void emptyFieldsAreRefused()
    {
        QFETCH(QString, email);
        QFETCH(QString, key);
        // Editing: the fields are emptied by the operator.
        const QPointer<CloudflarePage> p = openPage({account(4, "旧", "old@example.com", "OLD")});
        CloudflareAccountDialog *d = openEditDialog(p, 0);
        QVERIFY(d);
        // typeText() replaces what the field holds, so an empty string clears the stored value
        // that the dialog was filled with.
        QVERIFY(Ui::typeText(d->accountField(), email));
        QVERIFY(Ui::typeText(d->keyField(), key));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入API令牌")));
        // Waiting for the service to go idle first means that a request sent in spite of the check
        // would be counted.
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(m_service->count("cdn.account.save"), 0);
        QCOMPARE(dialog(), d);
        QCOMPARE(d->accountField()->text(), email);
        QCOMPARE(d->keyField()->text(), key);
    }

    // ------------------------------------------------------------ editing

    void editSendsTheApiAsOneJsonField_data()
    {
        QTest::addColumn<QString>("reply");   // "" = closed without saving
        QTest::addColumn<QString>("toast");   // "" = saved
        QTest::addColumn<QString>("shown");   // the edited card's account afterwards
        QTest::newRow("saved") << savedReply(account(7, "service-name", "changed@example.com", "KEY-7")) << QString()
                               << QStringLiteral("changed@example.com");
        QTest::newRow("refused") << failure(-1, QStringLiteral("账号不存在")) << QStringLiteral("账号不存在")
                                 << QStringLiteral("second@example.com");
        QTest::newRow("cancelled") << QString() << QString() << QStringLiteral("second@example.com");
    }

    // Edits the second of two cards and leaves by saving, by refusal or by closing. Only a save
    // may change the page's record, and the first card must not be touched in any of the three
    // cases.
    void editSendsTheApiAsOneJsonField()
    {
        QFETCH(QString, reply);
        QFETCH(QString, toast);
        QFETCH(QString, shown);
        // The stored "api" holds its keys the other way round.
        Map stored{{"id", 7},
                   {"base", "Cloudflare"},
                   {"name", "第二个"},
                   {"api", QVariant::fromValue(Map{{"key", "KEY-7"}, {"account", "second@example.com"}})}};
        const QPointer<CloudflarePage> p = openPage({account(3, "主账号", "main@example.com"), stored});
        QVERIFY(p);
        // The guarded pointer turns null if the card is destroyed. This matters for the later
        // comparison, since a rebuilt card could by chance be allocated at the same address.
        const QPointer<QWidget> firstCard = p->cards().at(0);
        CloudflareAccountDialog *d = openEditDialog(p, 1);
        QVERIFY(d);
        QVERIFY(d->isEditing());
        QCOMPARE(d->title(), QStringLiteral("修改Cloudflare"));
        QVERIFY(Ui::findByText(QStringLiteral("修改Cloudflare"), d));
        QCOMPARE(d->accountField()->text(), QStringLiteral("second@example.com"));
        QCOMPARE(d->keyField()->text(), QStringLiteral("KEY-7"));
        QCOMPARE(d->keyField()->lineEdit()->echoMode(), QLineEdit::Password);
        QVERIFY(d->deleteButton() && Ui::isReachable(d->deleteButton()));
        QVERIFY(!d->cancelButton());
        QVERIFY(!Ui::findByText(QStringLiteral("取消"), d));
        if (reply.isEmpty())
            Ui::saveShot(m_app->window(), QStringLiteral("cloudflare-dialog-edit"));

        // Only the address is changed. The key has to be sent along unchanged, since the two make
        // up one field.
        QVERIFY(Ui::typeText(d->accountField(), QStringLiteral("changed@example.com")));
        if (reply.isEmpty()) {
            QVERIFY(Ui::click(d->closeButton()));
        } else {
            m_service->replyOnce("cdn.account.save", reply);
            QVERIFY(Ui::click(d->submitButton()));
            QVERIFY(m_service->waitForRequest("cdn.account.save"));
            const RecordedRequest sent = m_service->last("cdn.account.save");
            QCOMPARE(sent.names(), (QStringList{"method", "id", "base", "name", "api"}));
            QCOMPARE(sent.field("id"), QStringLiteral("7"));
            QCOMPARE(sent.field("base"), QStringLiteral("Cloudflare"));
            // The dialog offers no entry for the name, so the stored one has to be sent back with
            // the edit. A new account sends an empty name here.
            QCOMPARE(sent.field("name"), QStringLiteral("第二个"));
            // The JSON has account before key even though the record holds them in the opposite
            // order. fields() returns each value sent under this name, so comparing it with a
            // one-element list also rules out a second "api" field.
            QCOMPARE(sent.fields("api"),
                     QStringList{QStringLiteral(R"({"account":"changed@example.com","key":"KEY-7"})")});
            if (!toast.isEmpty()) {
                QVERIFY(Ui::waitForOverlay(Kind::Error, toast));
                QCOMPARE(dialog(), d);
                // Not saved: the page's record is untouched.
                QCOMPARE(p->accounts().at(1).map("api").text("account"), QStringLiteral("second@example.com"));
                Ui::tapOverlay();
                QVERIFY(Ui::waitForOverlayGone());
                QVERIFY(Ui::click(d->closeButton()));
            }
        }
        QTRY_VERIFY(!dialog());
        QVERIFY(Ui::waitForOverlayGone());
        // The edited account keeps its place in the list, unlike a new one, which goes to the
        // front.
        QTRY_COMPARE(accountsShown(p), (QStringList{"main@example.com", shown}));
        QCOMPARE(p->accounts().at(1).integer("id"), 7);
        // The other card is kept as it was built.
        QVERIFY(firstCard);
        QCOMPARE(p->cards().at(0), firstCard.data());
        // After a refusal or a plain close the whole record must still equal the original, not
        // merely the address that the card shows.
        if (reply.isEmpty() || !toast.isEmpty()) {
            QVERIFY(p->accounts().at(1) == stored);
        } else {
            // The card takes the service's record, name included.
            QCOMPARE(p->accounts().at(1).text("name"), QStringLiteral("service-name"));
            QVERIFY(Ui::findByText(QStringLiteral("service-name"), p->cards().at(1)));
        }
        QCOMPARE(m_service->count("cdn.account.search"), 1);
    }

    // ------------------------------------------------------------ deleting

    void deleteAsksForTheTypedConfirmation_data()
    {
        // The reply column is used for "confirm" alone. Closing the question sends nothing, so
        // that row leaves it empty.
        QTest::addColumn<QString>("answer"); // "close", "confirm"
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("left");
        const QStringList all{"a@example.com", "b@example.com", "c@example.com"};
        QTest::newRow("closed") << "close" << QString() << all;
        QTest::newRow("deleted") << "confirm" << Ok << QStringList{"a@example.com", "c@example.com"};
        QTest::newRow("refused") << "confirm" << failure(-1, QStringLiteral("该账号正在被网站使用")) << all;
    }

    // Deletes the middle one of three accounts, so that both neighbours must survive in their
    // order. The confirmation opens over the edit dialog, and backing out of it leads back there.
    void deleteAsksForTheTypedConfirmation()
    {
        QFETCH(QString, answer);
        QFETCH(QString, reply);
        QFETCH(QStringList, left);
        const QPointer<CloudflarePage> p = openPage(
            {account(1, "a", "a@example.com"), account(2, "b", "b@example.com"), account(3, "c", "c@example.com")});
        QVERIFY(p);
        CloudflareAccountDialog *d = openEditDialog(p, 1);
        QVERIFY(d);
        QVERIFY(Ui::click(d->deleteButton()));
        // The question may open after the click has returned, so it is polled for before the
        // pointer is taken.
        QTRY_VERIFY(currentAlert());
        Alert *alert = currentAlert();
        QVERIFY(Ui::findByText(QStringLiteral("该操作将永久删除 当前Cloudflare账号，且无法撤销。是否继续该操作？"), alert));

        if (answer == QLatin1String("close")) {
            QVERIFY(answerAlert(alert, AlertAnswer::Close));
            QTRY_VERIFY(!currentAlert());
            QCOMPARE(dialog(), d);
            QVERIFY(Ui::click(d->closeButton()));
        } else {
            m_service->replyOnce("cdn.account.delete", reply);
            m_service->hold("cdn.account.delete");
            // A plain yes is not enough for this question: the phrase has to be entered as well.
            QVERIFY(answerPermanentDelete(alert, QStringLiteral("确认删除")));
            QVERIFY(m_service->waitForRequest("cdn.account.delete"));
            QCOMPARE(Ui::overlay().kind, Kind::Loading);
            // Deleting shows the loading overlay without text, while saving names what is going
            // on.
            QCOMPARE(Ui::overlay().text, QString());
            const RecordedRequest sent = m_service->last("cdn.account.delete");
            QCOMPARE(sent.names(), (QStringList{"method", "id"}));
            QCOMPARE(sent.field("id"), QStringLiteral("2"));
            m_service->release("cdn.account.delete");
            // The expected course is read from the scripted reply itself. Ok decodes to code 0,
            // while the refusal has code -1 and its message is the toast to wait for.
            const Map decoded = toMap(Json::parse(reply));
            if (decoded.integer("code") == 0) {
                QVERIFY(Ui::waitForOverlayGone());
            } else {
                QVERIFY(Ui::waitForOverlay(Kind::Error, decoded.text("msg")));
                QCOMPARE(dialog(), d);
                Ui::tapOverlay();
                QVERIFY(Ui::waitForOverlayGone());
                QVERIFY(Ui::click(d->closeButton()));
            }
        }
        // After a successful delete the dialog closes by itself; in the other rows the test has
        // closed it.
        QTRY_VERIFY(!dialog());
        QVERIFY(m_service->waitForIdle());
        QTRY_COMPARE(accountsShown(p), left);
        // Removed without a reload.
        QCOMPARE(m_service->count("cdn.account.search"), 1);
        QCOMPARE(m_service->count("cdn.account.delete"), answer == QLatin1String("confirm") ? 1 : 0);
    }

    // ------------------------------------------------------------ the token page

    void tokenLinkOpensTheDashboard_data()
    {
        QTest::addColumn<QString>("setting"); // "" = none stored
        QTest::addColumn<QString>("opened");  // "" = refused
        QTest::newRow("default") << QString() << QStringLiteral("https://dash.cloudflare.com/profile/api-tokens");
        QTest::newRow("setting") << QStringLiteral("https://dash.example.net/profile/api-tokens")
                                 << QStringLiteral("https://dash.example.net/profile/api-tokens");
        // An address that is well formed but not for the web must be refused before it reaches the
        // browser opener.
        QTest::newRow("not a web address") << QStringLiteral("file:///etc/passwd") << QString();
    }

    void tokenLinkOpensTheDashboard()
    {
        QFETCH(QString, setting);
        QFETCH(QString, opened);
        {
            // QSettings writes pending changes when it is destroyed, so the block makes sure the
            // value is stored before the dialog is opened.
            QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tarnwick"),
                               QStringLiteral("tarnwick"));
            // The default row removes the key instead of storing an empty text, so the built-in
            // address is used because no setting exists.
            if (setting.isEmpty())
                settings.remove(QStringLiteral("cdn/token_page"));
            else
                settings.setValue(QStringLiteral("cdn/token_page"), setting);
        }
        const QPointer<CloudflarePage> p = openPage({});
        CloudflareAccountDialog *d = openAddDialog(p);
        QVERIFY(d);
        QVERIFY(Ui::click(d->tokenLink()));
        if (opened.isEmpty()) {
            QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("链接无效")));
            // The refusal is more than a message: the opener must not have been called.
            QVERIFY(m_opened.isEmpty());
        } else {
            QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已在浏览器打开")));
            QCOMPARE(m_opened, QList<QUrl>{QUrl(opened)});
        }
        // Following the link leaves the dialog open, so the key can be entered after it has been
        // fetched.
        QCOMPARE(dialog(), d);
        // The settings file outlives the test, so the value is removed before it can affect a
        // later run.
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tarnwick"), QStringLiteral("tarnwick"))
            .remove(QStringLiteral("cdn/token_page"));
    }

    // ------------------------------------------------------------ the picker

    void pickerOverAccountsMarksTheCurrentOne_data()
    {
        // The value is the row key to press, which is the account's id as text.
        QTest::addColumn<QString>("tap"); // "" = closed without a choice
        QTest::newRow("picked") << QStringLiteral("9");
        QTest::newRow("closed") << QString();
    }

    // With accounts available the picker is a plain list with the current account marked. It ends
    // either with a pressed row or with the close button, and in both cases the asking dialog must
    // be on top again.
    void pickerOverAccountsMarksTheCurrentOne()
    {
        QFETCH(QString, tap);
        Page *asking = openAskingDialog();
        m_service->reply("cdn.account.search",
                         listReply({account(7, "七号", "seven@example.com"), account(9, "九号", "nine@example.com")}));
        m_service->hold("cdn.account.search");
        const auto out = startPick(asking, 7);
        QVERIFY(m_service->waitForRequest("cdn.account.search"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QString());
        QCOMPARE(m_service->last("cdn.account.search").names(), (QStringList{"method", "base"}));
        m_service->release("cdn.account.search");
        QTRY_VERIFY(picker());
        QVERIFY(Ui::waitForOverlayGone());
        // Taken only after the picker has appeared, because the list is loaded first and the
        // dialog opens on the reply.
        ItemPickerDialog *d = picker();
        // Over the asking dialog.
        QCOMPARE(m_app->navigator()->dialogs(), (QList<Page *>{asking, d}));
        QVERIFY(Ui::findByText(QStringLiteral("选择Cloudflare"), d));
        // The empty view and the add form belong to the case without accounts. With a list there
        // is a tree in their place.
        QVERIFY(!d->emptyView());
        QVERIFY(!Ui::findByHint(QStringLiteral("请输入Cloudflare邮箱账号"), d));
        QVERIFY(d->treeView());
        QCOMPARE(d->treeView()->shownKeys(), (QStringList{"7", "9"}));
        // The id 7 passed to startPick() has become the text key of the selected row.
        QCOMPARE(d->treeView()->model().selectedKey, QStringLiteral("7"));
        if (!tap.isEmpty())
            Ui::saveShot(m_app->window(), QStringLiteral("cloudflare-picker"));

        if (tap.isEmpty())
            QVERIFY(Ui::click(d->closeButton()));
        else
            QVERIFY(Ui::click(d->treeView()->rowOf(tap)));
        QTRY_VERIFY(out->done);
        QCOMPARE(m_app->topDialog(), asking);
        if (tap.isEmpty()) {
            // Closing counts as a normal outcome with an empty record, separate from a failed
            // load.
            QCOMPARE(out->value.outcome, CdnAccountPick::NothingPicked);
            QVERIFY(out->value.account.isEmpty());
        } else {
            QCOMPARE(out->value.outcome, CdnAccountPick::Picked);
            // The picker returns the complete record, nested "api" included, so the caller need
            // not look the account up again.
            QCOMPARE(out->value.account.integer("id"), 9);
            QCOMPARE(out->value.account.map("api").text("account"), QStringLiteral("nine@example.com"));
        }
    }

    void pickerAddFormChecksBothEntries_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("key");
        QTest::newRow("neither") << QString() << QString();
        QTest::newRow("no key") << QStringLiteral("a@example.com") << QString();
        QTest::newRow("no account") << QString() << QStringLiteral("KEY");
    }

    // An empty account list makes the picker show its add form. Leaving out either entry must
    // neither send a request nor end the pick.
    void pickerAddFormChecksBothEntries()
    {
        QFETCH(QString, email);
        QFETCH(QString, key);
        Page *asking = openAskingDialog();
        m_service->reply("cdn.account.search", listReply({}));
        const auto out = startPick(asking, 0);
        QTRY_VERIFY(picker());
        QVERIFY(Ui::waitForOverlayGone());
        ItemPickerDialog *d = picker();
        // The entries start out empty, so only the ones with text are typed into.
        if (!email.isEmpty())
            QVERIFY(Ui::typeText(Ui::findByHint(QStringLiteral("请输入Cloudflare邮箱账号"), d), email));
        if (!key.isEmpty())
            QVERIFY(Ui::typeText(Ui::findByHint(QStringLiteral("请输入Global API Key"), d), key));
        QVERIFY(Ui::clickText(QStringLiteral("提交"), d));
        // The picker uses its own wording here, different from the notice in the account dialog.
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入账号和密钥")));
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(m_service->count("cdn.account.save"), 0);
        QCOMPARE(picker(), d);
        // The pick is still pending after the notice; it ends only once the dialog is closed
        // further down.
        QVERIFY(!out->done);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(d->closeButton()));
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value.outcome, CdnAccountPick::NothingPicked);
    }

    // Adds an account through the picker in two attempts, the first refused and the second saved.
    // The saved account is picked straight away, without a second choice from a list.
    void pickerAddFormSavesAndPicks()
    {
        Page *asking = openAskingDialog();
        m_service->reply("cdn.account.search", listReply({}));
        const auto out = startPick(asking, -1);
        QTRY_VERIFY(picker());
        QVERIFY(Ui::waitForOverlayGone());
        ItemPickerDialog *d = picker();
        QVERIFY(Ui::findByText(QStringLiteral("设置Cloudflare"), d));
        QVERIFY(!d->treeView());
        QVERIFY(d->emptyView() && d->emptyView()->isVisible());
        // The lookup returns a general widget, and the cast is needed to read the echo mode. It
        // gives null for any other type, which the check below catches.
        auto *accountEntry = qobject_cast<QLineEdit *>(Ui::findByHint(QStringLiteral("请输入Cloudflare邮箱账号"), d));
        auto *keyEntry = qobject_cast<QLineEdit *>(Ui::findByHint(QStringLiteral("请输入Global API Key"), d));
        QVERIFY(accountEntry && keyEntry);
        QCOMPARE(accountEntry->accessibleName(), QStringLiteral("请输入Cloudflare邮箱账号"));
        QCOMPARE(accountEntry->accessibleDescription(), QStringLiteral("账号"));
        QCOMPARE(keyEntry->accessibleName(), QStringLiteral("请输入Global API Key"));
        QCOMPARE(keyEntry->accessibleDescription(), QStringLiteral("API密钥"));
        QCOMPARE(keyEntry->echoMode(), QLineEdit::Password);
        QCOMPARE(Ui::findByText(QStringLiteral("账号"), d)->width(), 70);
        QVERIFY(Ui::isReachable(Ui::findByText(QStringLiteral("没有API密钥？去获取"), d)));
        QVERIFY(Ui::isReachable(Ui::findByText(QStringLiteral("提交"), d)));
        Ui::saveShot(m_app->window(), QStringLiteral("cloudflare-picker-empty"));

        QVERIFY(Ui::typeText(accountEntry, QStringLiteral("added@example.com")));
        QVERIFY(Ui::typeText(keyEntry, QStringLiteral("ADDED-KEY")));
        // A refused save keeps the picker open.
        m_service->replyOnce("cdn.account.save", failure(-1, QStringLiteral("API密钥验证失败")));
        QVERIFY(Ui::clickText(QStringLiteral("提交"), d));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("API密钥验证失败")));
        QCOMPARE(picker(), d);
        QVERIFY(!out->done);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // The second attempt is made without typing again, so the fields compared below also show
        // that the refusal left the entries as they were.
        m_service->replyOnce("cdn.account.save", savedReply(account(31, "added", "added@example.com", "ADDED-KEY")));
        m_service->hold("cdn.account.save");
        QVERIFY(Ui::clickText(QStringLiteral("提交"), d));
        // The refused attempt was already the first save request, so the count of 2 makes the wait
        // apply to the new one.
        QVERIFY(m_service->waitForRequest("cdn.account.save", 2));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QStringLiteral("正在保存令牌"));
        m_service->release("cdn.account.save");
        const RecordedRequest sent = m_service->last("cdn.account.save");
        QCOMPARE(sent.names(), (QStringList{"method", "id", "base", "name", "api"}));
        QCOMPARE(sent.field("id"), QStringLiteral("0"));
        QCOMPARE(sent.field("base"), QStringLiteral("Cloudflare"));
        QCOMPARE(sent.field("name", QStringLiteral("missing")), QString());
        QCOMPARE(sent.field("api"), QStringLiteral(R"({"account":"added@example.com","key":"ADDED-KEY"})"));
        QTRY_VERIFY(out->done);
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(out->value.outcome, CdnAccountPick::Picked);
        // The id comes from the service's reply, as the form itself sent 0.
        QCOMPARE(out->value.account.integer("id"), 31);
        QCOMPARE(m_app->topDialog(), asking);
    }

    // When the list cannot be loaded the pick ends as failed, and the asking dialog remains on
    // top.
    void pickerLoadFailureShowsTheInformationToast()
    {
        Page *asking = openAskingDialog();
        m_service->reply("cdn.account.search", failure(-1, QStringLiteral("读取失败")));
        const auto out = startPick(asking, 5);
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value.outcome, CdnAccountPick::Failed);
        // The picker reports a failed load with an information toast, where the page uses an error
        // toast for the same request.
        QCOMPARE(Ui::overlay().kind, Kind::Info);
        QCOMPARE(Ui::overlay().text, QStringLiteral("读取失败"));
        QCOMPARE(m_app->topDialog(), asking);
    }

    // The caller's page is left while the list is still loading. The late reply is a good one with
    // an account in it, yet it must not open a picker over a page that never asked.
    void pickerOverAPageThatIsGoneShowsNothing()
    {
        Page *asking = openAskingDialog();
        m_service->reply("cdn.account.search", listReply({account(7, "七号", "seven@example.com")}));
        m_service->hold("cdn.account.search");
        const auto out = startPick(asking, 7);
        QVERIFY(m_service->waitForRequest("cdn.account.search"));
        m_app->open(QStringLiteral("/elsewhere"));
        // The reply is released only after the asking dialog has gone, which fixes the order of
        // events this test is about. The asking pointer is not used from here on.
        QTRY_VERIFY(!m_app->topDialog());
        m_service->release("cdn.account.search");
        QTRY_VERIFY(out->done);
        // Losing the caller counts as nothing picked, not as a failure, and the pick still
        // completes so that whoever awaits it is not left hanging.
        QCOMPARE(out->value.outcome, CdnAccountPick::NothingPicked);
        QVERIFY(!m_app->topDialog());
        // The loading overlay belongs to the abandoned pick and has to disappear with it.
        QVERIFY(Ui::waitForOverlayGone());
    }
};

// Creates the QApplication that the widgets need and runs the slots. The moc output is included
// below because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestCloudflarePage)
#include "tst_cloudflare_page.moc"
