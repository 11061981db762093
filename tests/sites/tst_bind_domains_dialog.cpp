// The bind-domains dialog and its batch input against the scripted service:
// the group load under the overlay, the rows and their controls, the checks
// of "提交" (form, normalising, wildcard, repeats, domains bound already), the
// scrolls to a row, the batch text both ways, and the rows it completes with.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "sites/install/BatchSiteInputDialog.h"
#include "sites/install/BindDomainsDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;
using Rows = QList<Map>;

namespace {

// The server handed to the dialog by open(). row() repeats its id as "host_id" and its name as
// "host_name", so a change here has to be made there and in the expected summary texts too.
const Map Server{{"id", qint64(7)}, {"name", "10.0.0.9"}, {"alias", "web-1"}, {"port", qint64(22)}};

Map group(qint64 id, const QString &name)
{
    return Map{{"id", id}, {"name", name}, {"total_web", qint64(0)}};
}

// The ids 1, 5 and 8 leave gaps, so an id taken for a position in the list shows up as a wrong
// group. Id 42, used for the batch text, is deliberately absent.
QString groupReply()
{
    QVariantList list{QVariant::fromValue(group(1, "默认站点")), QVariant::fromValue(group(5, "博客")),
                      QVariant::fromValue(group(8, "商城"))};
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"group_list", list}});
}

// As the answer to "web.get", code 0 says that a site with the domain exists, while -1 says there
// is none and the domain is free.
QString reply(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

// Serves both as a row handed in and as a row expected back. The default gid 1 is the group that a
// dialog opened without rows gives its first row.
Map row(const QString &domain, const QString &title = {}, qint64 gid = 1)
{
    return Map{{"domain", domain}, {"title", title}, {"gid", gid}, {"host_id", qint64(7)}, {"host_name", "10.0.0.9"}};
}

Rows rowsOf(const QStringList &domains)
{
    Rows rows;
    for (const QString &domain : domains)
        rows.append(row(domain));
    return rows;
}

QStringList domainsOf(const Rows &rows)
{
    QStringList out;
    for (const Map &r : rows)
        out.append(r.text(QStringLiteral("domain")));
    return out;
}

} // namespace

// Qt Test runs init() before and cleanup() after each test function and each of its data rows, so
// no test sees the requests, replies or dialogs of another.
class TestBindDomainsDialog final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    // Tells three states apart: not done while the dialog is open, done without a value after a
    // cancel, and done with the rows after an accepted submit. Check "done" before reading the
    // value.
    std::shared_ptr<Ui::Outcome<std::optional<Rows>>> m_outcome;

    // The cast gives null when the topmost dialog is of another class. While the batch input lies
    // on top this returns null, so comparing it with the dialog tells whether the batch input has
    // gone.
    BindDomainsDialog *dialog() const { return qobject_cast<BindDomainsDialog *>(m_app->topDialog()); }
    BatchSiteInputDialog *batchDialog() const { return qobject_cast<BatchSiteInputDialog *>(m_app->topDialog()); }

    // Opens the dialog and waits until its group load has ended.
    QPointer<BindDomainsDialog> open(const Rows &rows = {}, Kind after = Kind::None)
    {
        // A fresh outcome for each opening keeps the result of an earlier dialog from being read
        // as this one's.
        m_outcome = std::make_shared<Ui::Outcome<std::optional<Rows>>>();
        // Counted before the dialog opens, so that the wait below needs one more request than
        // there was: with 0 so far it waits for the first, and an older request cannot satisfy it.
        const int loads = m_service->count(QStringLiteral("web.group.search"));
        Ui::track(showBindDomainsDialog(m_app->window(), Server, rows), m_outcome);
        QPointer<BindDomainsDialog> d = dialog();
        // The wait also ends when the dialog disappears, so the lambda does not call into a
        // deleted object. The pointer returned is then null, which is why callers verify it first.
        if (!d || !m_service->waitForRequest(QStringLiteral("web.group.search"), loads + 1)
            || !QTest::qWaitFor([d] { return !d || d->isGroupListLoaded(); }))
            return nullptr;
        // The loading overlay keeps clicks from the dialog, so a test may go on only once it has
        // gone. A test that expects a failed load passes Kind::Error and waits for the toast
        // instead.
        if (after == Kind::None ? !Ui::waitForOverlayGone() : !Ui::waitForOverlay(after))
            return nullptr;
        return d;
    }

    // Presses "提交" and waits until the checks have ended: the dialog closed,
    // or a message shows.
    bool submit(BindDomainsDialog *d)
    {
        // An accepted submit closes the dialog during the wait below; the guard turns null once it
        // is deleted, where the plain pointer would dangle.
        QPointer<BindDomainsDialog> guard(d);
        if (!Ui::click(d->submitButton()))
            return false;
        // True means only that the checks ended, whether accepted or refused, so callers look at
        // m_outcome->done. A loading overlay keeps the wait going. A message left over from an
        // earlier submit would end it at once and has to be tapped away first.
        return QTest::qWaitFor([this, guard] {
            const Kind kind = Ui::overlay().kind;
            return m_outcome->done || (guard && (kind == Kind::Info || kind == Kind::Error));
        });
    }

    // Opens "批量输入" from the dialog.
    QPointer<BatchSiteInputDialog> openBatch(BindDomainsDialog *d)
    {
        // The batch input is looked up directly after the click, without waiting. The result is
        // null if the click failed or something else is on top.
        if (!Ui::click(d->batchButton()))
            return nullptr;
        QPointer<BatchSiteInputDialog> batch = batchDialog();
        return batch;
    }

    // A row without a label adds an empty text, so the list keeps one entry per row and a missing
    // label fails the comparison rather than crashing the test.
    static QStringList labelsOf(BindDomainsDialog *d)
    {
        QStringList out;
        for (int i = 0; i < d->rows().size(); ++i) {
            const QLabel *label = d->rowItem(i)->findChild<QLabel *>();
            out.append(label ? label->text() : QString());
        }
        return out;
    }

private Q_SLOTS:
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        setServiceConfig(Map{{"site_url", "https://tarnwick.example/"}});
        m_service->reply("web.group.search", groupReply());
        // The standing answer: every domain is free. Tests that need a bound domain or a failing
        // lookup queue their own replies, which are used up before this one.
        m_service->reply("web.get", reply(-1, "网站不存在"));
        m_app = std::make_unique<Ui::TestApp>(Ui::blankPage);
        m_app->open(QStringLiteral("/install"));
    }

    // The app goes first, so that its pages and dialogs do not outlive the service they send
    // requests to.
    void cleanup()
    {
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // Does not use open(), which waits until the load has ended: this test has to look at the
    // dialog while the reply is still held.
    void opensWithOneRowAndLoadsGroupsUnderOverlay()
    {
        // Held before the dialog opens; otherwise the reply could arrive before the overlay has
        // been looked at.
        m_service->hold(QStringLiteral("web.group.search"));
        m_outcome = std::make_shared<Ui::Outcome<std::optional<Rows>>>();
        Ui::track(showBindDomainsDialog(m_app->window(), Server, {}), m_outcome);
        QPointer<BindDomainsDialog> d = dialog();
        QVERIFY(d);
        QVERIFY(m_service->waitForRequest(QStringLiteral("web.group.search")));
        QVERIFY(Ui::waitForOverlay(Kind::Loading, QString()));
        QVERIFY(!Ui::isReachable(d->submitButton()));
        m_service->release(QStringLiteral("web.group.search"));
        QVERIFY(Ui::waitForOverlayGone());

        QCOMPARE(m_service->last(QStringLiteral("web.group.search")).names(), QStringList({"method"}));
        // Opened with no rows, the dialog starts with one blank row, which already carries the
        // group and the server.
        QCOMPARE(d->rows(), Rows({row(QString())}));
        QCOMPARE(labelsOf(d), QStringList({"网站1"}));
        QVERIFY(d->domainField(0)->isVisible());
        QCOMPARE(d->domainField(0)->text(), QString());
        QCOMPARE(d->domainField(0)->lineEdit()->placeholderText(), QStringLiteral("输入网站域名,多个域名用;隔开"));
        QCOMPARE(d->titleField(0)->lineEdit()->placeholderText(), QStringLiteral("网站标题-副标题，用-隔开"));
        QCOMPARE(d->titleField(0)->width(), 200);
        // A lone row has no remove button, so the list cannot be emptied by hand. Only a batch
        // text without any filled line leaves no rows.
        QVERIFY(!d->removeButton(0));
        QCOMPARE(d->rowItem(0)->height(), BindDomainsDialog::RowHeight);
        // The loaded groups, the row showing group 1.
        SelectField *groups = d->groupField(0);
        QCOMPARE(groups->comboBox()->placeholderText(), QStringLiteral("默认分组"));
        QCOMPARE(groups->entries().size(), 3);
        QCOMPARE(groups->shownText(), QStringLiteral("默认站点"));
        QCOMPARE(d->summaryLabel()->text(), QStringLiteral("*将在服务器 10.0.0.9 上安装 1 个网站"));
        QVERIFY(Ui::findByText(QStringLiteral("绑定域名"), d));
        QVERIFY(Ui::findByText(QStringLiteral("批量输入"), d));
        QVERIFY(Ui::findByText(QStringLiteral("+ 继续增加站点"), d));
    }

    void failedGroupLoadKeepsItsToast()
    {
        // Replaces the good group reply that init() scripted.
        m_service->reply("web.group.search", reply(-1, "分组读取失败"));
        QPointer<BindDomainsDialog> d = open(rowsOf({"a.com", "b.com"}), Kind::Error);
        QVERIFY(d);
        QVERIFY(m_service->waitForIdle());
        // Gives a late dismissal of the overlay time to happen, so that a toast that is wrongly
        // cleared at the end of the load is caught.
        QTest::qWait(50);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QCOMPARE(Ui::overlay().text, QStringLiteral("分组读取失败"));
        // Without groups the fields fall back to their placeholder, although both rows still carry
        // gid 1.
        QVERIFY(d->groups().isEmpty());
        for (int i = 0; i < 2; ++i) {
            QVERIFY(d->groupField(i)->entries().isEmpty());
            QCOMPARE(d->groupField(i)->shownText(), QString());
            QCOMPARE(d->groupField(i)->comboBox()->placeholderText(), QStringLiteral("默认分组"));
        }
        // The handed-in rows stand as they were.
        QCOMPARE(d->domainField(1)->text(), QStringLiteral("b.com"));
    }

    void closingGivesNoResult_data()
    {
        QTest::addColumn<bool>("closeButton");
        QTest::newRow("取消") << false;
        QTest::newRow("close button") << true;
    }

    void closingGivesNoResult()
    {
        QFETCH(bool, closeButton);
        QPointer<BindDomainsDialog> d = open(rowsOf({"a.com"}));
        QVERIFY(d);
        // The edit makes sure that there is something to lose: closing has to discard it and give
        // no value, not the changed rows.
        QVERIFY(Ui::typeText(d->domainField(0), QStringLiteral("b.com")));
        // The cast makes both arms a QWidget *, as ?: needs one common type when the two buttons
        // are of different classes.
        QVERIFY(Ui::click(closeButton ? static_cast<QWidget *>(d->closeButton()) : d->cancelButton()));
        QVERIFY(QTest::qWaitFor([this] { return m_outcome->done; }));
        QVERIFY(!m_outcome->value.has_value());
        QCOMPARE(m_service->count(QStringLiteral("web.get")), 0);
    }

    void removeButtonsFromTwoRowsOn()
    {
        QPointer<BindDomainsDialog> d = open();
        QVERIFY(d);
        QVERIFY(Ui::typeText(d->domainField(0), QStringLiteral("first.com")));
        QVERIFY(Ui::typeText(d->titleField(0), QStringLiteral("First-One")));
        QVERIFY(Ui::click(d->addButton()));
        QCOMPARE(d->rows().size(), 2);
        QVERIFY(d->removeButton(0) && d->removeButton(0)->isVisible());
        QVERIFY(d->removeButton(1) && d->removeButton(1)->isVisible());
        QCOMPARE(d->removeButton(1)->accessibleName(), QStringLiteral("删除网站2"));
        QVERIFY(Ui::typeText(d->domainField(1), QStringLiteral("second.com")));
        QCOMPARE(d->summaryLabel()->text(), QStringLiteral("*将在服务器 10.0.0.9 上安装 2 个网站"));

        // Removing the first row: the second moves up with its own texts.
        QVERIFY(Ui::click(d->removeButton(0)));
        QCOMPARE(domainsOf(d->rows()), QStringList({"second.com"}));
        // The number in the label is the row's position, not a fixed name: the row that was "网站2"
        // is now "网站1".
        QCOMPARE(labelsOf(d), QStringList({"网站1"}));
        QCOMPARE(d->domainField(0)->text(), QStringLiteral("second.com"));
        // The blank title shows that "First-One" went away with its own row instead of staying in
        // the field at position 0.
        QCOMPARE(d->titleField(0)->text(), QString());
        QVERIFY(!d->removeButton(0));
        QCOMPARE(d->summaryLabel()->text(), QStringLiteral("*将在服务器 10.0.0.9 上安装 1 个网站"));
    }

    void chosenGroupIsTheDefaultOfNewRows()
    {
        QPointer<BindDomainsDialog> d = open(rowsOf({"a.com", "b.com"}));
        QVERIFY(d);
        // The field is set by the id as text, while the row stores it as a number. The choice also
        // becomes the default for rows added later, but leaves existing rows alone.
        d->groupField(1)->choose(QStringLiteral("5"));
        QCOMPARE(d->rows().at(1).value(QStringLiteral("gid")), QVariant(qint64(5)));
        QCOMPARE(d->defaultGroupId(), qint64(5));
        QCOMPARE(d->groupField(1)->shownText(), QStringLiteral("博客"));
        QVERIFY(Ui::click(d->addButton()));
        QCOMPARE(d->rows().size(), 3);
        QCOMPARE(d->rows().at(2), row(QString(), QString(), 5));
        QCOMPARE(d->groupField(2)->shownText(), QStringLiteral("博客"));
        // The first row keeps its own group.
        QCOMPARE(d->rows().at(0).integer(QStringLiteral("gid")), qint64(1));
        QCOMPARE(d->groupField(0)->shownText(), QStringLiteral("默认站点"));
    }

    // One row's domain text as "提交" checks it: what is looked up and
    // returned, or the message shown.
    void checksOneDomainText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("domain");   // returned; "" when refused
        QTest::addColumn<QString>("message");  // shown when refused
        QTest::newRow("one") << "example.com" << "example.com" << "";
        QTest::newRow("comma and blank") << "a.com, b.com" << "a.com;b.com" << "";
        QTest::newRow("full-width separators") << "a.com，b.com；c.com" << "a.com;b.com;c.com" << "";
        QTest::newRow("blanks and line breaks") << "  a.com ;\r\n b.com \n" << "a.com;b.com" << "";
        QTest::newRow("trailing separator") << "a.com;" << "a.com" << "";
        QTest::newRow("capitals kept") << "Shop.Example.COM" << "Shop.Example.COM" << "";
        QTest::newRow("wildcard second") << "a.com;*.a.com" << "a.com;*.a.com" << "";
        // A wildcard is refused only as the first entry, which is the site's main domain; the row
        // before this one passes with the same two domains in the other order.
        QTest::newRow("wildcard first") << "*.a.com, a.com" << ""
                                        << "网站1：主域名不能为泛解析，请将*.a.com域名置后";
        QTest::newRow("star inside") << "a.com;www.*.a.com" << "" << "网站1：域名 www.*.a.com 格式不正确";
        QTest::newRow("hyphen first") << "-a.com" << "" << "网站1：域名 -a.com 格式不正确";
        QTest::newRow("digit in last label") << "a.c0m" << "" << "网站1：域名 a.c0m 格式不正确";
        // The message names just the offending entry, not the whole text of the row.
        QTest::newRow("second bad") << "a.com，b" << "" << "网站1：域名 b 格式不正确";
        QTest::newRow("empty") << "" << "" << "请输入网站域名";
        QTest::newRow("blanks") << "   " << "" << "请输入网站域名";
        QTest::newRow("separator only") << ";" << "" << "请输入网站域名";
        // Empty entries are dropped after splitting, so ",," leaves nothing and gets the same
        // message as an empty field.
        QTest::newRow("commas only") << ",," << "" << "请输入网站域名";
        QTest::newRow("line break only") << "\n" << "" << "请输入网站域名";
    }

    void checksOneDomainText()
    {
        QFETCH(QString, text);
        QFETCH(QString, domain);
        QFETCH(QString, message);
        // The text comes in with the row instead of being typed, which allows line breaks in it.
        // typedDomainIsChecked() covers the way through the field.
        QPointer<BindDomainsDialog> d = open({row(text, QStringLiteral("标题"))});
        QVERIFY(d);
        QVERIFY(submit(d));
        if (domain.isEmpty()) {
            QCOMPARE(Ui::overlay().kind, Kind::Info);
            QCOMPARE(Ui::overlay().text, message);
            QVERIFY(!m_outcome->done);
            // The form checks come before any lookup, so a refused text costs no request.
            QCOMPARE(m_service->count(QStringLiteral("web.get")), 0);
            return;
        }
        QVERIFY(m_outcome->done && m_outcome->value);
        QCOMPARE(*m_outcome->value, Rows({row(domain, QStringLiteral("标题"))}));
        const RecordedRequest lookup = m_service->last(QStringLiteral("web.get"));
        // The lookup is in lower case while the returned row keeps the letters as entered:
        // "Shop.Example.COM" is asked for as "shop.example.com". All domains of a row go out in
        // one request, joined by ";".
        QCOMPARE(lookup.fieldLines(), QStringList({"method=web.get", "web_id=0", "host_id=7",
                                                   "domain=" + domain.toLower()}));
        QCOMPARE(m_service->count(QStringLiteral("web.get")), 1);
        QVERIFY(Ui::waitForOverlayGone());
    }

    void typedDomainIsChecked()
    {
        QPointer<BindDomainsDialog> d = open();
        QVERIFY(d);
        QVERIFY(Ui::typeText(d->domainField(0), QStringLiteral("a.com，*.a.com")));
        QVERIFY(Ui::click(d->addButton()));
        QVERIFY(Ui::typeText(d->domainField(1), QStringLiteral("*.b.com")));
        QVERIFY(submit(d));
        QCOMPARE(Ui::overlay().text, QStringLiteral("网站2：主域名不能为泛解析，请将*.b.com域名置后"));
        // The first row passed and keeps its normalised text.
        QCOMPARE(domainsOf(d->rows()), QStringList({"a.com;*.a.com", "*.b.com"}));
    }

    void repeatedDomains_data()
    {
        QTest::addColumn<QStringList>("domains");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("after"); // the rows' domain texts after the check
        // The third row is refused before its text is written back, so " a.com" keeps its leading
        // blank, while the message shows the trimmed domain.
        QTest::newRow("same text") << QStringList{"a.com", "x.com", " a.com"} << "域名「a.com」重复输入。"
                                   << QStringList{"a.com", "x.com", " a.com"};
        QTest::newRow("other letter case") << QStringList{"Shop.com", "shop.COM"} << "域名「shop.COM」重复输入。"
                                           << QStringList{"Shop.com", "shop.COM"};
        // Comparison goes entry by entry and ignores letter case: "B.com" of row 2 meets "b.com"
        // of row 1. Only row 1 has passed by then, so only its ", " has become ";".
        QTest::newRow("one of several") << QStringList{"a.com, b.com", "c.com;B.com"} << "域名「B.com」重复输入。"
                                        << QStringList{"a.com;b.com", "c.com;B.com"};
        QTest::newRow("wildcard of an earlier row") << QStringList{"a.com;*.a.com", "b.com;*.A.com"}
                                                    << "域名「*.A.com」重复输入。"
                                                    << QStringList{"a.com;*.a.com", "b.com;*.A.com"};
    }

    void repeatedDomains()
    {
        QFETCH(QStringList, domains);
        QFETCH(QString, message);
        QFETCH(QStringList, after);
        QPointer<BindDomainsDialog> d = open(rowsOf(domains));
        QVERIFY(d);
        QVERIFY(submit(d));
        QCOMPARE(Ui::overlay().kind, Kind::Info);
        QCOMPARE(Ui::overlay().text, message);
        QCOMPARE(domainsOf(d->rows()), after);
        // Repeats are found locally, before the first lookup is sent.
        QCOMPARE(m_service->count(QStringLiteral("web.get")), 0);
    }

    void differentDomainsOfOneSiteEachPass()
    {
        QPointer<BindDomainsDialog> d = open(rowsOf({"a.com;www.a.com", "b.com", "a.co"}));
        QVERIFY(d);
        QVERIFY(submit(d));
        QVERIFY(m_outcome->done && m_outcome->value);
        QCOMPARE(domainsOf(*m_outcome->value), QStringList({"a.com;www.a.com", "b.com", "a.co"}));
    }

    void boundDomainStopsTheSubmit()
    {
        // The first lookup fails (counts as free), the second finds a site:
        // the third row is never looked up.
        m_service->replyOnce("web.get", ScriptedReply::httpStatus(502));
        m_service->replyOnce("web.get", reply(0, ""));
        QPointer<BindDomainsDialog> d = open(rowsOf({"a.com", "Shop.COM, www.shop.com", "c.com"}));
        QVERIFY(d);
        QVERIFY(submit(d));
        QCOMPARE(Ui::overlay().kind, Kind::Info);
        QCOMPARE(Ui::overlay().text, QStringLiteral("域名「shop.com;www.shop.com」已存在，请不要重复绑定。"));
        QVERIFY(!m_outcome->done);
        const QList<RecordedRequest> lookups = m_service->requests(QStringLiteral("web.get"));
        // Rows are looked up one after another and the first hit ends the run, so the third row
        // causes no request.
        QCOMPARE(lookups.size(), 2);
        QCOMPARE(lookups.at(0).field(QStringLiteral("domain")), QStringLiteral("a.com"));
        QCOMPARE(lookups.at(1).fieldLines(), QStringList({"method=web.get", "web_id=0", "host_id=7",
                                                          "domain=shop.com;www.shop.com"}));
        // Every row passed the local checks and carries its normalised text.
        QCOMPARE(domainsOf(d->rows()), QStringList({"a.com", "Shop.COM;www.shop.com", "c.com"}));

        // Submitted again once the site is gone: the rows go out.
        Ui::tapOverlay();
        // The old message has to be gone before submitting again, since submit() would take it for
        // the outcome of the new checks.
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(submit(d));
        QVERIFY(m_outcome->done && m_outcome->value);
        // Two lookups from the first submit and three from the second: earlier answers are not
        // reused, so "a.com" is asked for again. The queued replies are spent, and every row now
        // gets the standing "not found".
        QCOMPARE(m_service->count(QStringLiteral("web.get")), 5);
    }

    void resultRowsCarryTheServer()
    {
        QPointer<BindDomainsDialog> d = open();
        QVERIFY(d);
        QVERIFY(Ui::typeText(d->domainField(0), QStringLiteral("Blog.com")));
        QVERIFY(Ui::typeText(d->titleField(0), QStringLiteral("博客-副标题")));
        d->groupField(0)->choose(QStringLiteral("8"));
        // Added after group 8 was chosen, so the second row is expected to have gid 8 without a
        // choice of its own.
        QVERIFY(Ui::click(d->addButton()));
        QVERIFY(Ui::typeText(d->domainField(1), QStringLiteral("shop.com")));
        QVERIFY(submit(d));
        QVERIFY(m_outcome->done && m_outcome->value);
        const Rows expected{row(QStringLiteral("Blog.com"), QStringLiteral("博客-副标题"), 8),
                            row(QStringLiteral("shop.com"), QString(), 8)};
        QCOMPARE(*m_outcome->value, expected);
        // The rows handed back hold these five keys and no others, so nothing the dialog keeps for
        // itself may end up in them.
        for (const Map &r : *m_outcome->value)
            QCOMPARE(r.keys(), QStringList({"domain", "title", "gid", "host_id", "host_name"}));
        QCOMPARE(m_service->methods().filter(QStringLiteral("web.get")).size(), 2);
    }

    void failedRowScrollsIntoView()
    {
        QStringList domains;
        for (int i = 1; i <= 8; ++i)
            domains.append(QStringLiteral("site%1.com").arg(i));
        // Index 5 is the sixth row: the message counts from 1, and five rows lie above it, which
        // gives the scroll target of 5 * RowHeight.
        domains[5] = QStringLiteral("bad");
        QPointer<BindDomainsDialog> d = open(rowsOf(domains));
        QVERIFY(d);
        QScrollBar *bar = d->rowList()->verticalScrollBar();
        // The list must be able to scroll past the target. With a smaller maximum the bar would
        // stop early and the row could not reach the top.
        QVERIFY(bar->maximum() > 5 * BindDomainsDialog::RowHeight);
        QVERIFY(submit(d));
        QCOMPARE(Ui::overlay().text, QStringLiteral("网站6：域名 bad 格式不正确"));
        // Held by QPointer because the animation is deleted when it ends; the pointer turning null
        // is how the test below knows that scrolling is over.
        QPointer<QPropertyAnimation> animation = d->scrollAnimation();
        QVERIFY(animation);
        QCOMPARE(animation->duration(), 1000);
        QCOMPARE(animation->endValue().toInt(), 5 * BindDomainsDialog::RowHeight);
        // The control points of the "ease" timing curve known from CSS. The segment has to end at
        // (1, 1) for the curve to cover the whole way.
        QEasingCurve ease(QEasingCurve::BezierSpline);
        ease.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
        QCOMPARE(animation->easingCurve(), ease);
        QVERIFY(QTest::qWaitFor([&] { return !animation; }, 3000));
        QCOMPARE(bar->value(), 5 * BindDomainsDialog::RowHeight);
        QCOMPARE(d->rowItem(5)->mapTo(d->rowList()->viewport(), QPoint()).y(), 0);
    }

    void shortListOnlyShowsTheMessage()
    {
        QPointer<BindDomainsDialog> d = open(rowsOf({"a.com", "bad"}));
        QVERIFY(d);
        // With everything in view there is nowhere to scroll, so the refusal must not start an
        // animation.
        QCOMPARE(d->rowList()->verticalScrollBar()->maximum(), 0);
        QVERIFY(submit(d));
        QCOMPARE(Ui::overlay().text, QStringLiteral("网站2：域名 bad 格式不正确"));
        QVERIFY(!d->scrollAnimation());
    }

    void newRowJumpsIntoView()
    {
        QPointer<BindDomainsDialog> d = open();
        QVERIFY(d);
        QScrollBar *bar = d->rowList()->verticalScrollBar();
        // While the list cannot scroll, nothing moves.
        QVERIFY(Ui::click(d->addButton()));
        QVERIFY(Ui::click(d->addButton()));
        QCOMPARE(bar->value(), 0);
        // How many rows fit depends on the window, so rows are added until the bar first has a
        // range. From there one more row must lengthen the range by exactly one RowHeight.
        while (bar->maximum() == 0)
            QVERIFY(Ui::click(d->addButton()));
        const int before = bar->maximum();
        QVERIFY(Ui::click(d->addButton()));
        // A new row is shown by a direct jump to the end of the list, unlike the animated scroll
        // to a refused row.
        QVERIFY(!d->scrollAnimation());
        QCOMPARE(bar->maximum(), before + BindDomainsDialog::RowHeight);
        QCOMPARE(bar->value(), before + BindDomainsDialog::RowHeight);
        // The new row and the buttons under it are in view.
        const int last = int(d->rows().size()) - 1;
        const int top = d->rowItem(last)->mapTo(d->rowList()->viewport(), QPoint()).y();
        QVERIFY(top >= 0 && top + BindDomainsDialog::RowHeight <= d->rowList()->viewport()->height());
        QVERIFY(Ui::isReachable(d->addButton()));
    }

    void batchTextOfTheRows()
    {
        // One row for each case of the text: complete, without a domain (left out), without a
        // title (the placeholder "网站标题" stands in), and with a group id that is not loaded (the
        // last part stays empty).
        Rows rows{row(QStringLiteral("a.com;www.a.com"), QStringLiteral("甲-乙"), 5), row(QString()),
                  row(QStringLiteral("b.com"), QString(), 1), row(QStringLiteral("c.com"), QStringLiteral("丙"), 42)};
        QPointer<BindDomainsDialog> d = open(rows);
        QVERIFY(d);
        QPointer<BatchSiteInputDialog> batch = openBatch(d);
        QVERIFY(batch);
        QCOMPARE(batch->textField()->text(), QStringLiteral("a.com;www.a.com｜甲-乙｜博客\n"
                                                           "b.com｜网站标题｜默认站点\n"
                                                           "c.com｜丙｜\n"));
        QCOMPARE(batch->textField()->textEdit()->placeholderText(),
                 QStringLiteral("example.com｜网站标题｜网站分组\nexample.com,www.example.com｜网站标题｜网站分组"));
        QVERIFY(Ui::findByText(QStringLiteral("批量输入"), batch));
        // Cancelled: the rows stay as they were.
        QVERIFY(Ui::click(batch->cancelButton()));
        QVERIFY(QTest::qWaitFor([&] { return !batch; }));
        // The blank second row is still there although the batch text left it out: only submitting
        // the batch input replaces the rows.
        QCOMPARE(d->rows(), rows);
        QVERIFY(openBatch(d));
        QVERIFY(Ui::click(batchDialog()->closeButton()));
        QVERIFY(QTest::qWaitFor([&] { return dialog() == d; }));
        QCOMPARE(d->rows(), rows);
    }

    void batchLinesBecomeRows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Rows>("rows");
        // Letters are lowered but the comma stays: the separators of a domain part are normalised
        // only by the checks of "提交".
        QTest::newRow("all parts") << "A.com,www.A.com｜甲-乙｜博客" << Rows{row("a.com,www.a.com", "甲-乙", 5)};
        // The counterpart of writing an empty title as "网站标题": read back, the placeholder means no
        // title, so rows survive the way through the text and back.
        QTest::newRow("title placeholder") << "a.com｜网站标题｜商城" << Rows{row("a.com", "", 8)};
        QTest::newRow("blanks around parts") << "  a.com | 标题 |  博客  " << Rows{row("a.com", "标题", 5)};
        // An unknown group name falls back to group 1, as does a line without a group part.
        QTest::newRow("unknown group") << "a.com|t|无此分组" << Rows{row("a.com", "t", 1)};
        QTest::newRow("empty title, then only a domain")
            << "a.com｜｜商城\nb.com" << Rows{row("a.com", "", 8), row("b.com", "", 1)};
        QTest::newRow("two parts") << "a.com｜标题" << Rows{row("a.com", "标题", 1)};
        QTest::newRow("more parts") << "a.com|t|博客|x|y" << Rows{row("a.com", "t", 5)};
        QTest::newRow("line breaks") << "a.com\r\nb.com\rc.com\n\n" << Rows{row("a.com"), row("b.com"), row("c.com")};
        // The line is not empty, so it becomes a row; the missing domain is left for the checks of
        // "提交" to refuse.
        QTest::newRow("no domain part") << "｜标题｜博客" << Rows{row("", "标题", 5)};
        // Line breaks alone are accepted and leave the dialog with no rows, whereas a text that is
        // empty or only spaces is refused.
        QTest::newRow("empty lines only") << "\n\n" << Rows{};
    }

    void batchLinesBecomeRows()
    {
        QFETCH(QString, text);
        QFETCH(Rows, rows);
        // Two rows that differ from every data set, so that rows merely appended to the old ones
        // fail the comparison.
        QPointer<BindDomainsDialog> d = open(rowsOf({"old.com", "older.com"}));
        QVERIFY(d);
        QPointer<BatchSiteInputDialog> batch = openBatch(d);
        QVERIFY(batch);
        batch->textField()->setText(text);
        QVERIFY(Ui::click(batch->submitButton()));
        QVERIFY(QTest::qWaitFor([&] { return !batch && dialog() == d; }));
        QCOMPARE(d->rows(), rows);
        QCOMPARE(d->summaryLabel()->text(),
                 QStringLiteral("*将在服务器 10.0.0.9 上安装 %1 个网站").arg(rows.size()));
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(d->domainField(i)->text(), rows.at(i).text(QStringLiteral("domain")));
    }

    void emptyBatchTextIsRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "   ";
    }

    void emptyBatchTextIsRefused()
    {
        QFETCH(QString, text);
        QPointer<BindDomainsDialog> d = open(rowsOf({"a.com"}));
        QVERIFY(d);
        QPointer<BatchSiteInputDialog> batch = openBatch(d);
        QVERIFY(batch);
        batch->textField()->setText(text);
        QVERIFY(Ui::click(batch->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入内容")));
        // A refusal leaves the batch input open and the dialog's rows untouched.
        QCOMPARE(batchDialog(), batch.data());
        QCOMPARE(domainsOf(d->rows()), QStringList({"a.com"}));
    }

    void longBatchScrollsNearTheEnd()
    {
        QPointer<BindDomainsDialog> d = open();
        QVERIFY(d);
        QPointer<BatchSiteInputDialog> batch = openBatch(d);
        QVERIFY(batch);
        QString text;
        for (int i = 1; i <= 12; ++i)
            text += QStringLiteral("site%1.com\n").arg(i);
        batch->textField()->setText(text);
        QVERIFY(Ui::click(batch->submitButton()));
        QVERIFY(QTest::qWaitFor([&] { return !batch && dialog() == d; }));
        QCOMPARE(d->rows().size(), 12);
        QScrollBar *bar = d->rowList()->verticalScrollBar();
        // Ensures that the target, 80 pixels before the end, is greater than 0; otherwise the bar
        // would have nowhere to move.
        QVERIFY(bar->maximum() > 80);
        QCOMPARE(bar->value(), 0);
        // The scroll starts only some time after the batch input has closed, so at this point the
        // bar is still at 0, and the next line waits for the animation to appear.
        QVERIFY(!d->scrollAnimation());
        QVERIFY(QTest::qWaitFor([&] { return d->scrollAnimation() != nullptr; }, 2000));
        QCOMPARE(d->scrollAnimation()->endValue().toInt(), bar->maximum() - 80);
        QVERIFY(QTest::qWaitFor([&] { return !d->scrollAnimation(); }, 3000));
        QCOMPARE(bar->value(), bar->maximum() - 80);
    }

    // Saves pictures for looking at and compares nothing; it fails only when a dialog does not
    // open or a wait runs out.
    void screenshots()
    {
        Rows rows{row(QStringLiteral("a.com;www.a.com"), QStringLiteral("甲-乙"), 5),
                  row(QStringLiteral("b.com"), QString(), 1), row(QStringLiteral("c.com"), QStringLiteral("丙"), 8)};
        QPointer<BindDomainsDialog> d = open(rows);
        QVERIFY(d);
        Ui::saveShot(m_app->window(), QStringLiteral("bind-domains"));
        QPointer<BatchSiteInputDialog> batch = openBatch(d);
        QVERIFY(batch);
        // The text area settles its scroll bar from the event loop.
        QScrollBar *bar = batch->textField()->textEdit()->verticalScrollBar();
        QVERIFY(QTest::qWaitFor([bar] { return !bar->isVisible(); }));
        Ui::saveShot(m_app->window(), QStringLiteral("bind-domains-batch"));
        // Emptied so that the picture shows the placeholder with the line format.
        batch->textField()->setText(QString());
        Ui::saveShot(m_app->window(), QStringLiteral("bind-domains-batch-hint"));
        QVERIFY(Ui::click(batch->cancelButton()));
    }
};

QTEST_MAIN(TestBindDomainsDialog)
#include "tst_bind_domains_dialog.moc"
