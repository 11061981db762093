/*
 * Shows the keyword groups as cards and edits them by sending whole group records to the service.
 * The records in m_groups are the shared state: the poll, the dialogs and the save replies write
 * into them, and rebuild() then brings the cards up to date through buildTile. The coroutines a
 * card starts hold a QPointer to the page and find their group again by id after each wait,
 * because the page may be gone or the list changed by then. Writing settings come first, then
 * publish settings, then the automatic switch, which needs both.
 */
#include "content/keywords/KeywordGroupPage.h"

#include "content/keywords/KeywordApi.h"
#include "content/keywords/KeywordGroupDialog.h"
#include "content/keywords/KeywordOpeners.h"
#include "controls/BusyRing.h"
#include "controls/FormControls.h"
#include "controls/HeaderSearch.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "controls/list/PagedList.h"
#include "service/Json.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr int PageMargin = 15;
const QColor SwitchOn{0x4C, 0xAF, 0x50};

const QString IdKey = QStringLiteral("id");
const QString NameKey = QStringLiteral("name");
const QString ScriptKey = QStringLiteral("script");
const QString PublishKey = QStringLiteral("publish");
const QString AutoWriteKey = QStringLiteral("auto_write");
const QString MsgKey = QStringLiteral("msg");
const QString WrittenKey = QStringLiteral("written");
const QString DayWrittenKey = QStringLiteral("day_written");
const QString ApiIdKey = QStringLiteral("api_id");
const QString CateKeysKey = QStringLiteral("cate_keys");

// A group keeps its publish settings as JSON text under "publish". Empty text means they are unset
// and gives nullopt without being parsed.
std::optional<Map> publishSettings(const Map &group)
{
    const QString text = group.text(PublishKey);
    if (text.isEmpty())
        return std::nullopt;
    return Json::parseObject(text);
}

// An absent value converts to an empty list, so a group without categories gives no texts.
QStringList textsOf(const QVariant &value)
{
    QStringList texts;
    for (const QVariant &item : value.toList())
        texts.append(plainText(item));
    return texts;
}

QWidget *cardLink(const QString &text, const QString &tooltip, const QColor &color, std::function<void()> onTap)
{
    TextOptions options;
    options.color = color;
    options.onTap = std::move(onTap);
    QWidget *link = greyText(text, options);
    link->setToolTip(tooltip);
    link->setAccessibleName(text);
    link->setAccessibleDescription(tooltip);
    return link;
}

GroupTilePage::Shape keywordGroupShape()
{
    GroupTilePage::Shape shape;
    shape.namePrefix = QStringLiteral("keywordGroup");
    shape.tileMaxWidth = 800;
    shape.spacing = 10;
    shape.tileHeight = 90;
    shape.margins = QMargins(PageMargin, 10, PageMargin, PageMargin);
    shape.empty = new EmptyStateView(QStringLiteral("暂无关键词分组，点击右上角创建分组。"));
    shape.empty->setObjectName(QStringLiteral("keywordGroupEmpty"));
    return shape;
}

} // namespace

KeywordGroupPage::KeywordGroupPage(QWidget *parent)
    : GroupTilePage(keywordGroupShape(), parent)
{
    setObjectName(QStringLiteral("keywordGroupPage"));

    HeaderSearchOptions searchOptions;
    searchOptions.hint = QStringLiteral("搜索关键词...");
    // m_keyword follows the field as it is typed in, so search() reads the member and not the
    // widget.
    searchOptions.onChanged = [this](const QString &text) { m_keyword = text; };
    searchOptions.onSearch = [this] { search(); };
    const HeaderSearch searchActions = headerSearch(std::move(searchOptions));
    m_searchField = searchActions.field;
    m_searchField->setObjectName(QStringLiteral("keywordGroupSearch"));
    QToolButton *searchButton = searchActions.button;
    searchButton->setObjectName(QStringLiteral("keywordGroupSearchButton"));

    m_create = createGroupButton(QStringLiteral("keywordGroupCreate"), [this] { showGroupDialog(); });

    // The page uses this list just to run the task poll and to tell whether one is under way.
    m_taskPoll = new PagedList(QString(), 0, this);
    m_timer = new QTimer(this);
    m_timer->setInterval(PollIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] { poll(); });

    PageFrameOptions options;
    options.body = body();
    options.title = QStringLiteral("关键词库");
    options.actions = {m_searchField, searchButton, m_create};
    options.hideBackButton = true;
    m_frame = PageFrame::fill(this, std::move(options));
}

// QTimer::start gives its first timeout one full interval later, so the tasks are first asked for
// then and not at the moment of opening.
void KeywordGroupPage::opened()
{
    // The poll runs whether or not the groups came.
    m_timer->start();
    GroupTilePage::opened();
}

QCoro::Task<Map> KeywordGroupPage::requestGroups()
{
    return searchKeywordGroups();
}

QCoro::Task<void> KeywordGroupPage::poll()
{
    PagedList::FetchOther fetch = &getKeywordGroupTasks;
    std::function<void(const Map &)> apply = [this](const Map &reply) { takeTasks(reply); };
    co_await m_taskPoll->pollWith(std::move(fetch), std::move(apply));
}

// Copies the task state from a poll reply into the groups. The reply's map is keyed by decimal
// text, so group 12 looks up "12". A group the map lacks keeps the message and count it had.
void KeywordGroupPage::takeTasks(const Map &reply)
{
    // The reply may come after the page has left the screen; the groups are then left alone.
    if (!isShown())
        return;
    const Map tasks = reply.map(str("task_list"));
    for (Map &group : m_groups) {
        const QString key = QString::number(group.integer(IdKey));
        if (!tasks.contains(key))
            continue;
        const Map task = tasks.map(key);
        // buildTile shows "msg" as the badge and counts "day_written" in the progress text, so
        // both take effect with the rebuild below.
        group.insert(MsgKey, task.value(MsgKey));
        group.insert(DayWrittenKey, task.value(DayWrittenKey));
    }
    rebuild();
}

bool KeywordGroupPage::isPollBusy() const
{
    return m_taskPoll->isPolling();
}

// Without an id the dialog creates a group, with one it renames or deletes that group. The result
// is a saved group, a map with "is_del", or nothing when the dialog was left without a change.
QCoro::Task<void> KeywordGroupPage::showGroupDialog(std::optional<qint64> id)
{
    QPointer<KeywordGroupPage> guard(this);
    std::optional<Map> form;
    std::function<void(const Map &)> onSend;
    if (id) {
        const Map *record = group(*id);
        if (!record)
            co_return;
        // The dialog gets a copy, because record points into m_groups and may dangle once the list
        // changes while the dialog is open.
        form = *record;
        // A rename that is sent puts the typed name on the group, which keeps
        // it when the save fails.
        onSend = [guard, groupId = *id](const Map &sent) {
            // The group is looked up at the time of sending, by id: the page may be closed or the
            // group removed since the dialog opened.
            Map *current = guard ? guard->recordOf(groupId) : nullptr;
            if (!current)
                return;
            current->insert(NameKey, sent.value(NameKey));
            guard->rebuild();
        };
    }
    const QVariant result = co_await showKeywordGroupDialog(std::move(form), std::move(onSend));
    if (!guard || !guard->isShown() || !isMapValue(result))
        co_return;
    const Map saved = toMap(result);
    if (saved.isEmpty())
        co_return;
    // The delete reply has to be tested first: it holds no group, and without this branch it would
    // be appended or merged as one.
    if (saved.contains(str("is_del"))) {
        if (id)
            guard->m_groups.removeIf([id](const Map &g) { return g.integer(IdKey) == *id; });
    } else if (!id) {
        guard->m_groups.append(saved);
    } else if (Map *record = guard->recordOf(*id)) {
        // The dialog saved a copy; the card takes the name the service stored.
        record->insert(NameKey, saved.contains(NameKey) ? saved.value(NameKey) : record->value(NameKey));
    }
    guard->rebuild();
}

// Lets the operator pick the instruction settings, puts them on the group and saves the whole
// group. After a good reply the three writing keys are taken from the group the service returns,
// so the card holds what was stored and not just what was picked.
QCoro::Task<void> KeywordGroupPage::editWritingSettings(qint64 id)
{
    const Map *record = group(id);
    if (!record)
        co_return;
    QPointer<KeywordGroupPage> guard(this);
    // All that the dialog needs is read from record before the first wait; record must not be used
    // after it.
    GptInstructionPreset preset;
    preset.apiId = record->integer(ApiIdKey, 0);
    preset.cateKeys = textsOf(record->value(CateKeysKey));
    preset.script = record->text(ScriptKey);
    const std::optional<Map> settings =
        co_await keywordDialogOpeners().instruction(this, str("写作设置"), std::move(preset));
    if (!guard || !guard->isShown() || !settings)
        co_return;
    Map *current = guard->recordOf(id);
    if (!current)
        co_return;
    // The group takes the chosen settings at once and keeps them when the
    // save fails.
    current->insert(ApiIdKey, settings->value(ApiIdKey));
    current->insert(CateKeysKey, settings->value(CateKeysKey));
    current->insert(ScriptKey, settings->value(ScriptKey));
    // The save sends a snapshot, so a poll or another dialog that changes the group meanwhile does
    // not alter the request.
    const Map copy = *current;
    showLoadingToast(str("正在保存设置"));
    const Map reply = co_await saveKeywordGroup(copy);
    if (!guard || !guard->isShown())
        co_return;
    // The new script stays on the group after a failure too, so the card is rebuilt to give its
    // link the matching colour.
    if (!ServiceReply::ok(reply)) {
        guard->rebuild();
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    if (Map *saved = guard->recordOf(id)) {
        // Just the writing keys are copied over. Replacing the whole record would lose what the
        // poll wrote into it during the save, such as "msg" and "day_written".
        const Map stored = reply.map(str("group"));
        saved->insert(ApiIdKey, stored.value(ApiIdKey));
        saved->insert(CateKeysKey, stored.value(CateKeysKey));
        saved->insert(ScriptKey, stored.value(ScriptKey));
    }
    showSuccessToast(str("写作设置成功"));
    guard->rebuild();
}

// Lets the operator pick the publish settings and saves them with the group. Two conditions stop
// it before anything is changed: a group without a script, and settings whose "cron" is not open.
QCoro::Task<void> KeywordGroupPage::editPublishSettings(qint64 id)
{
    const Map *record = group(id);
    if (!record)
        co_return;
    if (record->text(ScriptKey).isEmpty()) {
        showInfoToast(str("请先配置写作设置"));
        co_return;
    }
    QPointer<KeywordGroupPage> guard(this);
    const std::optional<Map> settings = co_await keywordDialogOpeners().publish(this, publishSettings(*record), true);
    if (!guard || !guard->isShown() || !settings)
        co_return;
    const Map cron = settings->map(str("cron"));
    if (!cron.flag(str("open"))) {
        showInfoToast(str("请开启定时发布"));
        co_return;
    }
    // The lookup has to follow the dialog's wait; the record read at the top may no longer be
    // valid.
    Map *current = guard->recordOf(id);
    if (!current)
        co_return;
    // The group takes the chosen settings at once and keeps them when the
    // save fails, unless the service says it dropped them.
    current->insert(str("day_total"), cron.value(str("max")));
    // The settings go back in as JSON text, the form publishSettings reads. With a cron of open
    // true and max 20, "day_total" becomes 20 and the card's progress text later ends in
    // "/20个关键词".
    current->insert(PublishKey, Json::stringify(*settings));
    const Map copy = *current;
    showLoadingToast(str("正在保存设置"));
    const Map reply = co_await saveKeywordGroup(copy);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        const QString message = ServiceReply::message(reply);
        // The service dropped the settings: the card shows them unset.
        if (message.contains(str("重置"))) {
            // Empty text makes publishSettings give nullopt, turns the card's link grey and makes
            // toggleAutoWrite ask for the settings again.
            if (Map *saved = guard->recordOf(id))
                saved->insert(PublishKey, QString());
        }
        guard->rebuild();
        showErrorToast(message);
        co_return;
    }
    showSuccessToast(str("发布设置成功"));
    guard->rebuild();
}

// Flips the automatic switch. Unlike the two settings editors it changes a copy and touches the
// group only after the service accepts, so a failed save needs no undoing.
QCoro::Task<void> KeywordGroupPage::toggleAutoWrite(qint64 id)
{
    const Map *record = group(id);
    // A second tap while the first save is still under way is dropped; otherwise two requests
    // would be built from the same old value.
    if (!record || m_switching.contains(id))
        co_return;
    if (record->text(ScriptKey).isEmpty()) {
        showInfoToast(str("请先配置写作设置"));
        co_return;
    }
    if (record->text(PublishKey).isEmpty()) {
        showInfoToast(str("请先配置发布设置"));
        co_return;
    }
    QPointer<KeywordGroupPage> guard(this);
    Map copy = *record;
    const bool on = !record->flag(AutoWriteKey);
    copy.insert(AutoWriteKey, on);
    m_switching.insert(id);
    const Map reply = co_await saveKeywordGroup(copy);
    if (!guard)
        co_return;
    // This must come before the isShown() test: an id left in the set would make the switch ignore
    // taps from then on.
    guard->m_switching.remove(id);
    if (!guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        // The switch keeps the value it had before the tap.
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    if (Map *saved = guard->recordOf(id)) {
        saved->insert(AutoWriteKey, on);
        // Switched on, the card shows a waiting message until a poll brings another; switched off,
        // the empty text removes the badge.
        saved->insert(MsgKey, on ? str("等待执行任务") : QString());
    }
    guard->rebuild();
}

// Opens the group's keyword list and waits for it to close. A result of true means the list was
// emptied; if automatic writing was on, the page then marks it off on its own record and sends no
// save for it.
QCoro::Task<void> KeywordGroupPage::openKeywordList(qint64 id)
{
    const Map *record = group(id);
    Navigator *nav = Navigator::current();
    if (!record || !nav)
        co_return;
    QPointer<KeywordGroupPage> guard(this);
    Map argument;
    // The list page receives a copy of the record, so what it does to that copy does not reach
    // m_groups.
    argument.insert(str("group"), QVariant::fromValue(*record));
    const QVariant result = co_await nav->push(str("/article/keyword/list"), argument);
    if (!guard || !guard->isShown())
        co_return;
    Map *current = guard->recordOf(id);
    // The type is tested as well as the value, because toBool() would also accept other types,
    // such as a nonzero number.
    if (!current || result.userType() != QMetaType::Bool || !result.toBool() || !current->flag(AutoWriteKey))
        co_return;
    current->insert(AutoWriteKey, false);
    current->insert(MsgKey, QString());
    showInfoToast(current->text(NameKey) + str(" 关键词库已清空，自动停止定时写发。"));
    guard->rebuild();
}

// Opens the keyword list with the typed text, even when it is empty. Nothing is awaited, as this
// page uses no result from a search.
void KeywordGroupPage::search()
{
    if (Navigator *nav = Navigator::current()) {
        Map argument;
        argument.insert(str("keyword"), m_keyword);
        nav->push(str("/article/keyword/list"), argument);
    }
}

// Gives a pointer into m_groups, or null for an unknown id. It holds only until the list changes,
// so callers copy what they need before a co_await.
const Map *KeywordGroupPage::group(qint64 id) const
{
    for (const Map &g : m_groups) {
        if (g.integer(IdKey) == id)
            return &g;
    }
    return nullptr;
}

// The writable twin of group(), called again after each wait. Its pointer too is good only until
// the list next changes.
Map *KeywordGroupPage::recordOf(qint64 id)
{
    for (Map &g : m_groups) {
        if (g.integer(IdKey) == id)
            return &g;
    }
    return nullptr;
}

// Builds the card of one group: a tap area over the whole card, the action links at the right and,
// when there is a message, a badge in the top corner. The group is taken by non-const reference
// because the progress text is written into it.
QWidget *KeywordGroupPage::buildTile(Map &group)
{
    const qint64 id = group.integer(IdKey);
    const QString name = group.text(NameKey);
    if (group.flag(AutoWriteKey)) {
        if (const std::optional<Map> settings = publishSettings(group)) {
            // With "day_written" 3 and a cron "max" of 20 the text reads 今日已完成3/20个关键词; a missing
            // "day_written" counts as 0. Groups that are not on automatic writing, or have no
            // publish settings, show whatever text they already hold.
            const QVariant max = settings->map(str("cron")).value(str("max"));
            group.insert(WrittenKey, str("今日已完成") + plainText(group.value(DayWrittenKey, qint64(0))) + str("/")
                                         + plainText(max) + str("个关键词"));
        }
    }
    // The handlers keep this guard and the id, not the group reference, since they run later, when
    // the record may have moved.
    QPointer<KeywordGroupPage> page(this);

    auto *inner = new QWidget;
    auto *grid = new QGridLayout(inner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    TileTextOptions textOptions;
    textOptions.detailLines = 0;
    const TileTexts texts = tileTexts(name, group.text(WrittenKey), textOptions);
    texts.name->setObjectName(QStringLiteral("keywordGroupName"));
    if (texts.detail)
        texts.detail->setObjectName(QStringLiteral("keywordGroupWritten"));
    const auto open = [page, id] {
        if (page)
            page->openKeywordList(id);
    };
    TapArea *tap = tileTapArea(texts.widget, open, QMargins(15, 10, 15, 10), QStringLiteral("keywordGroupTap"), name);
    // The tap area, the links and the badge all share cell (0, 0) and so overlap. The tap area is
    // added first to lie underneath; added later, it would cover the links and take their taps.
    grid->addWidget(tap, 0, 0);

    auto *links = new QHBoxLayout;
    links->setContentsMargins(0, 0, 15, 0);
    links->setSpacing(15);
    links->addStretch(1);
    // Groups with an id of 1 or less get no edit link, and so no rename or delete from their card;
    // the other three links are there for them too.
    if (id > 1) {
        QWidget *edit = cardLink(str("编辑"), str("修改分组名称"), Theme::Accent, [page, id] {
            if (page)
                page->showGroupDialog(id);
        });
        edit->setObjectName(QStringLiteral("keywordGroupEdit"));
        links->addWidget(edit);
    }
    // Grey marks settings still to be made, the accent colour settings already there; the publish
    // link below follows the same rule.
    QWidget *writing = cardLink(str("写作设置"), str("设置GPT指令"),
                                group.text(ScriptKey).isEmpty() ? Theme::TextGrey : Theme::Accent, [page, id] {
                                    if (page)
                                        page->editWritingSettings(id);
                                });
    writing->setObjectName(QStringLiteral("keywordGroupWriting"));
    links->addWidget(writing);
    QWidget *publish = cardLink(str("发布设置"), str("自动发布到网站"),
                                group.text(PublishKey).isEmpty() ? Theme::TextGrey : Theme::Accent, [page, id] {
                                    if (page)
                                        page->editPublishSettings(id);
                                });
    publish->setObjectName(QStringLiteral("keywordGroupPublish"));
    links->addWidget(publish);
    const bool on = group.flag(AutoWriteKey);
    // The colour tells the present state, green for on and red for off, while the tooltip tells
    // what a tap will do.
    QWidget *toggle = cardLink(str("定时写发"), on ? str("关闭每天定时写作并发布文章") : str("开启每天定时写作并发布文章"),
                               on ? SwitchOn : Theme::Red, [page, id] {
                                   if (page)
                                       page->toggleAutoWrite(id);
                               });
    toggle->setObjectName(QStringLiteral("keywordGroupSwitch"));
    links->addWidget(toggle);
    grid->addLayout(links, 0, 0, Qt::AlignRight | Qt::AlignVCenter);

    const QString msg = group.text(MsgKey);
    if (!msg.isEmpty()) {
        auto *badgeContent = new QWidget;
        auto *badgeRow = new QHBoxLayout(badgeContent);
        badgeRow->setContentsMargins(0, 0, 0, 0);
        badgeRow->setSpacing(4);
        auto *ring = new BusyRing(14, Theme::Surface);
        ring->setObjectName(QStringLiteral("keywordGroupBusy"));
        badgeRow->addWidget(ring);
        auto *label = new QLabel(msg);
        label->setStyleSheet(QStringLiteral("color: white; font-size: 12px;"));
        badgeRow->addWidget(label);
        // The message is captured by value, so a tap copies the text this badge shows even if a
        // poll has changed the group's message since.
        auto *badge = new TapArea(badgeContent, [msg] {
            QApplication::clipboard()->setText(msg);
            showSuccessToast(str("已成功复制到粘贴板"));
        }, QMargins(8, 2, 8, 2));
        badge->setObjectName(QStringLiteral("keywordGroupBadge"));
        badge->setAccessibleName(msg);
        badge->setAutoFillBackground(true);
        badge->setStyleSheet(QStringLiteral("background: %1; border-top-right-radius: 4px;").arg(Theme::Accent.name()));
        grid->addWidget(badge, 0, 0, Qt::AlignRight | Qt::AlignTop);
        // Keeps the badge above the tap area and the links, so that a tap on it copies the message
        // and does not open the list.
        badge->raise();
    }

    QWidget *card = tileCard(inner, QStringLiteral("keywordGroupCard"), name);
    // The cards share one object name; this property tells which group a card belongs to.
    card->setProperty("groupId", id);
    return card;
}
