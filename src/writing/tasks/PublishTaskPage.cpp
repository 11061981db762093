#include "writing/tasks/PublishTaskPage.h"

#include "controls/list/ListPageBody.h"
#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TabBox.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"
#include "sites/LazyTileGrid.h"
#include "writing/tasks/PublishTaskApi.h"
#include "writing/tasks/PublishTaskCard.h"
#include "writing/tasks/PublishTaskStatus.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int SearchWidth = 270;
constexpr int BottomBarHeight = 55;
constexpr int CardMaxWidth = 800;
constexpr int CardSpacing = 10;
constexpr int PageMargin = 15;

constexpr uint PutBackIcon = 0xF0357;
constexpr uint DeleteIcon = 0xF697;
constexpr uint RetryIcon = 0xF2F7;

qint64 idOf(const Map &row)
{
    return row.integer(QStringLiteral("id"));
}

} // namespace

PublishTaskPage::PublishTaskPage(std::optional<Map> argument, QWidget *parent)
    : Page(parent), m_arguments(argument.value_or(defaultArgument()))
{
    setObjectName(QStringLiteral("publishTaskPage"));
    setRouteArgument(argument);
    m_gid = m_arguments.integer(QStringLiteral("gid"));
    const QString title = m_arguments.contains(QStringLiteral("title")) ? m_arguments.text(QStringLiteral("title"))
                                                                       : QStringLiteral("发布任务");

    m_searchBox = new SearchBox(QStringLiteral("输入关键词、域名..."), QString(),
                                    [this](const QString &text) { m_typed = text; }, [this] { search(); });
    m_searchBox->field()->setFixedWidth(SearchWidth);

    // Body: the tabs with the count line, then the grid or the empty view.
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    // The bottom bar lies over the body: the cards end above it.
    column->setContentsMargins(PageMargin, 10, PageMargin, BottomBarHeight + 5);
    column->setSpacing(8);
    auto *topRow = new QHBoxLayout;
    const QStringList labels{QStringLiteral("待发布"), QStringLiteral("已发布")};
    QFrame *tabBox = buildTabBox(QStringLiteral("publishTabBox"), labels, 80, m_tabs, body);
    for (auto it = m_tabs.cbegin(); it != m_tabs.cend(); ++it) {
        const int tab = it.key();
        connect(it.value(), &QPushButton::clicked, this, [this, tab] { showTab(tab); });
    }
    topRow->addWidget(tabBox);
    topRow->addStretch(1);
    m_countLabel = new QLabel(body);
    m_countLabel->setObjectName(QStringLiteral("publishTaskCount"));
    m_countLabel->setFont(Theme::uiFont(12));
    m_countLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::TextGrey.name()));
    topRow->addWidget(m_countLabel);
    column->addLayout(topRow);

    m_stack = new QStackedWidget(body);
    auto *content = new QWidget;
    content->setAttribute(Qt::WA_StaticContents);
    auto *gridColumn = new QVBoxLayout(content);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    m_grid = new LazyTileGrid(CardMaxWidth, CardSpacing, 1.0);
    m_grid->setObjectName(QStringLiteral("publishTaskGrid"));
    m_grid->setFixedCellHeight(PublishTaskCard::Height);
    m_grid->setAttribute(Qt::WA_StaticContents);
    gridColumn->addWidget(m_grid);
    gridColumn->addStretch(1);
    m_scroll = verticalScrollArea(content, QStringLiteral("publishTaskScroll"));
    m_grid->watch(m_scroll);
    m_stack->addWidget(m_scroll);
    m_emptyView = new EmptyStateView(QStringLiteral("暂无发布任务"));
    m_emptyHolder = emptyStateHolder(m_emptyView);
    m_stack->addWidget(m_emptyHolder);
    column->addWidget(m_stack, 1);

    m_bottom = new QWidget;
    m_bottom->setObjectName(QStringLiteral("publishBottomBar"));
    m_bottom->setFixedHeight(BottomBarHeight);
    m_bottom->setAttribute(Qt::WA_StyledBackground);
    m_bottom->setStyleSheet(QStringLiteral("#publishBottomBar { background-color: #FFFFFF; border-top: 1px solid %1; }")
                                .arg(Theme::LightGrey.name()));
    auto *bottomRow = new QHBoxLayout(m_bottom);
    bottomRow->setContentsMargins(PageMargin, 0, PageMargin, 0);
    bottomRow->setSpacing(16);

    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(PollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, [this] { pollPublishLog(); });

    PageFrameOptions options;
    options.title = title;
    options.actions = {m_searchBox};
    options.body = body;
    options.bottomBar = m_bottom;
    options.hideBackButton = m_arguments.flag(QStringLiteral("hide_back_button"));
    m_frame = PageFrame::fill(this, std::move(options));
    rebuild();
}

PublishTaskPage::~PublishTaskPage()
{
    m_pollTimer->stop();
    // Fresh loads waiting for a running one resume and find the page gone.
    wakeWaiters();
}

Map PublishTaskPage::defaultArgument()
{
    return Map{};
}

QList<qint64> PublishTaskPage::statusList() const
{
    return m_tab == 1 ? QList<qint64>{1} : QList<qint64>{-1, 0};
}

void PublishTaskPage::opened()
{
    openPage();
}

QCoro::Task<void> PublishTaskPage::openPage()
{
    QPointer<PublishTaskPage> guard(this);
    showLoadingToast();
    // Side by side: the first page and the messages.
    QCoro::Task<bool> tasks = loadPublishTasks();
    QCoro::Task<bool> log = loadLog();
    const bool tasksLoaded = co_await std::move(tasks);
    co_await std::move(log);
    if (!guard || !guard->isShown())
        co_return;
    // A failed log fetch is silent: only the tasks decide.
    if (tasksLoaded)
        dismissLoadingToast();
    guard->rebuild();
    guard->m_pollTimer->start();
}

QCoro::Task<bool> PublishTaskPage::loadLog()
{
    QPointer<PublishTaskPage> guard(this);
    const Map reply = co_await getPublishLog();
    if (!guard || !ServiceReply::ok(reply))
        co_return false;
    guard->takeMessages(reply);
    co_return true;
}

void PublishTaskPage::takeMessages(const Map &reply)
{
    const Map messages = reply.map(QStringLiteral("cron_msg"));
    m_messages.clear();
    m_messages.reserve(messages.size());
    for (const auto &[key, value] : messages)
        m_messages.insert(key, plainText(value));
}

void PublishTaskPage::wakeWaiters()
{
    const QList<Signal> waiters = std::exchange(m_waiters, {});
    for (Signal waiter : waiters)
        waiter.set();
}

QCoro::Task<bool> PublishTaskPage::loadPublishTasks(std::optional<int> page)
{
    QPointer<PublishTaskPage> guard(this);
    if (page) {
        // What a running load brings is for the filter before this one.
        const quint64 mine = ++m_generation;
        while (guard && guard->m_busy) {
            Signal idle;
            guard->m_waiters.append(idle);
            co_await idle;
            if (guard && guard->m_generation != mine)
                co_return true; // a later fresh load has taken over
        }
        if (!guard)
            co_return false;
        m_keyword = m_typed;
        m_page = 1;
        m_rows.clear();
        m_index.clear();
        m_checkIds.clear();
        m_uncheckIds.clear();
        m_checkAll = false;
        m_exhausted = false;
    } else if (m_busy) {
        co_return true;
    }
    m_busy = true;
    const quint64 generation = m_generation;
    const QList<qint64> status = statusList();
    const Map reply = co_await searchPublishTasks(m_gid, m_keyword, m_page, status);
    if (!guard)
        co_return false;
    guard->m_busy = false;
    guard->wakeWaiters();
    emit guard->loadFinished();
    if (guard->m_generation != generation)
        co_return true; // dropped: a fresh load follows
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    guard->m_page += 1;
    guard->m_total = reply.integer(str("total"));
    int added = 0;
    for (const QVariant &item : reply.list(str("publish_list"))) {
        Map task = toMap(item);
        const qint64 id = idOf(task);
        // A task already shown is not added again (the list moved between pages).
        if (guard->m_index.contains(id))
            continue;
        guard->m_rows.append(std::move(task));
        guard->m_index.insert(id, int(guard->m_rows.size()) - 1);
        ++added;
    }
    // A page that brings nothing new ends the paging until the next fresh load.
    if (added == 0)
        guard->m_exhausted = true;
    if (guard->isShown())
        guard->rebuild();
    co_return true;
}

QCoro::Task<void> PublishTaskPage::pollPublishLog()
{
    if (m_polling)
        co_return;
    m_polling = true;
    QPointer<PublishTaskPage> guard(this);
    const Map reply = co_await getPublishLog();
    if (!guard)
        co_return;
    guard->m_polling = false;
    if (!guard->isShown() || !ServiceReply::ok(reply))
        co_return;
    guard->takeMessages(reply);
    guard->refreshCards();
}

QCoro::Task<void> PublishTaskPage::showTab(int tab)
{
    m_tab = tab;
    rebuild();
    QPointer<PublishTaskPage> guard(this);
    showLoadingToast();
    const bool loaded = co_await loadPublishTasks(1);
    if (loaded && guard && guard->isShown())
        dismissLoadingToast();
}

QCoro::Task<void> PublishTaskPage::search()
{
    QPointer<PublishTaskPage> guard(this);
    showLoadingToast();
    const bool loaded = co_await loadPublishTasks(1);
    if (loaded && guard && guard->isShown())
        dismissLoadingToast();
}

QCoro::Task<void> PublishTaskPage::retryAll()
{
    QPointer<PublishTaskPage> guard(this);
    showLoadingToast();
    const Map reply = co_await retryPublishTask(0);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    // The old messages go before the reload draws: a retried task shows what
    // the service says of it now, not its last failure.
    guard->m_messages.clear();
    const bool loaded = co_await guard->loadPublishTasks(1);
    if (!guard || !guard->isShown())
        co_return;
    if (loaded)
        dismissLoadingToast();
    guard->rebuild();
}

bool PublishTaskPage::normaliseSelection()
{
    if (m_checkAll && m_uncheckIds.isEmpty())
        m_checkIds.clear();
    return m_checkAll || !m_checkIds.isEmpty() || !m_uncheckIds.isEmpty();
}

QCoro::Task<void> PublishTaskPage::deleteSelected(bool draft)
{
    if (m_checkIds.isEmpty() && m_uncheckIds.isEmpty() && !m_checkAll) {
        showInfoToast(str("请选择任务"));
        co_return;
    }
    normaliseSelection();
    const bool log = m_tab == 1;
    QString title;
    ConfirmDialogOptions options;
    if (draft) {
        title = str("放回草稿");
        options.desc = str("删除发布任务并将文章放回草稿");
    } else {
        title = log ? str("删除日志") : str("删除任务");
        options.desc = str("此操作无法撤销，是否确认删除选中") + (log ? str("日志") : str("任务")) + str("？");
    }
    const QPointer<PublishTaskPage> page(this);
    const std::function<void(Alert *)> onConfirm = [page, draft](Alert *alert) {
        // Closing the alert may free this handler: its captures first.
        const QPointer<PublishTaskPage> target = page;
        const bool putBack = draft;
        alert->close();
        if (target)
            target->deleteConfirmed(putBack);
    };
    co_await showConfirmDialog(this, onConfirm, title, options);
}

QCoro::Task<void> PublishTaskPage::deleteConfirmed(bool draft)
{
    if (!normaliseSelection()) {
        showErrorToast(str("请选择文章"));
        co_return;
    }
    PublishTaskDeletion deletion;
    deletion.checkAll = m_checkAll;
    deletion.checkIds = m_checkIds;
    deletion.uncheckIds = m_uncheckIds;
    deletion.gid = m_gid;
    deletion.keyword = m_keyword;
    deletion.status = statusList();
    deletion.draft = draft;
    QPointer<PublishTaskPage> guard(this);
    showLoadingToast();
    const Map reply = co_await deletePublishTasks(deletion);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    const int removed = guard->removeRows([&deletion](qint64 id) {
        return (deletion.checkAll && !deletion.uncheckIds.contains(id)) || deletion.checkIds.contains(id);
    });
    guard->m_total -= removed;
    guard->rebuild();
    dismissLoadingToast();
}

QCoro::Task<void> PublishTaskPage::retryTask(qint64 taskId)
{
    QPointer<PublishTaskPage> guard(this);
    showLoadingToast();
    const Map reply = co_await retryPublishTask(taskId);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    const int index = guard->indexOf(taskId);
    if (index < 0)
        co_return;
    Map &task = guard->m_rows[index];
    guard->m_messages.remove(taskMessageKey(task));
    task.insert(str("status"), qint64(0));
    task.insert(str("msg"), QString());
    guard->refreshCards();
}

QCoro::Task<void> PublishTaskPage::putBackTask(qint64 taskId)
{
    co_await removeOne(taskId, true);
}

QCoro::Task<void> PublishTaskPage::deleteTask(qint64 taskId)
{
    co_await removeOne(taskId, false);
}

QCoro::Task<void> PublishTaskPage::removeOne(qint64 taskId, bool draft)
{
    PublishTaskDeletion deletion;
    deletion.checkIds = {taskId};
    deletion.status = statusList();
    deletion.draft = draft;
    QPointer<PublishTaskPage> guard(this);
    if (draft)
        showLoadingToast();
    else
        showLoadingToast(str("删除任务"));
    const Map reply = co_await deletePublishTasks(deletion);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    const int removed = guard->removeRows([taskId](qint64 id) { return id == taskId; });
    guard->m_total -= removed;
    guard->rebuild();
    dismissLoadingToast();
}

void PublishTaskPage::copyFailure(qint64 taskId)
{
    const std::optional<Map> task = row(taskId);
    if (!task)
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(task->text(QStringLiteral("msg")));
    showSuccessToast(QStringLiteral("已复制到粘贴板"));
}

void PublishTaskPage::openEditor(qint64 taskId)
{
    const std::optional<Map> task = row(taskId);
    if (!task)
        return;
    if (Navigator *nav = Navigator::current())
        nav->push(QStringLiteral("/article/edit"),
                  Map{{QStringLiteral("article_id"), task->integer(QStringLiteral("article_id"))}});
}

void PublishTaskPage::openBatch(qint64 taskId)
{
    const std::optional<Map> task = row(taskId);
    if (!task)
        return;
    if (Navigator *nav = Navigator::current())
        nav->push(QStringLiteral("/article/publish"),
                  Map{{QStringLiteral("gid"), task->integer(QStringLiteral("gid"))},
                      {QStringLiteral("title"), task->text(QStringLiteral("title"))}});
}

bool PublishTaskPage::isTicked(qint64 taskId) const
{
    return (m_checkAll || m_checkIds.contains(taskId)) && !m_uncheckIds.contains(taskId);
}

void PublishTaskPage::setTicked(qint64 taskId, bool ticked)
{
    if (ticked) {
        if (!m_checkIds.contains(taskId))
            m_checkIds.append(taskId);
        m_uncheckIds.removeAll(taskId);
        if (m_checkAll)
            m_checkIds.clear();
    } else {
        m_checkIds.removeAll(taskId);
        if (m_checkAll && !m_uncheckIds.contains(taskId))
            m_uncheckIds.append(taskId);
    }
    refreshCards();
    rebuildBottomBar();
}

void PublishTaskPage::setSelectAll(bool on)
{
    m_checkAll = on;
    m_checkIds.clear();
    m_uncheckIds.clear();
    refreshCards();
    rebuildBottomBar();
}

std::optional<Map> PublishTaskPage::row(qint64 taskId) const
{
    const int index = indexOf(taskId);
    if (index < 0)
        return std::nullopt;
    return m_rows.at(index);
}

int PublishTaskPage::indexOf(qint64 taskId) const
{
    return m_index.value(taskId, -1);
}

void PublishTaskPage::reindex()
{
    m_index.clear();
    m_index.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        m_index.insert(idOf(m_rows.at(i)), i);
}

int PublishTaskPage::removeRows(const std::function<bool(qint64)> &leaves)
{
    const qsizetype before = m_rows.size();
    m_rows.removeIf([&leaves](const Map &task) { return leaves(idOf(task)); });
    const int removed = int(before - m_rows.size());
    if (removed > 0)
        reindex();
    return removed;
}

QWidget *PublishTaskPage::bottomLink(const QString &label) const
{
    return m_bottomLinks.value(label);
}

QList<PublishTaskCard *> PublishTaskPage::cards() const
{
    QList<PublishTaskCard *> out;
    for (QWidget *cell : m_grid->builtCells()) {
        if (auto *card = qobject_cast<PublishTaskCard *>(cell))
            out.append(card);
    }
    return out;
}

PublishTaskCard *PublishTaskPage::card(qint64 taskId) const
{
    const int index = indexOf(taskId);
    return index < 0 ? nullptr : qobject_cast<PublishTaskCard *>(m_grid->cellAt(index));
}

QWidget *PublishTaskPage::buildCell(int index)
{
    if (index >= m_rows.size()) {
        auto *more = new PublishTaskMoreCell;
        const bool wanted = !m_exhausted && m_rows.size() < m_total;
        more->setLoading(wanted);
        if (wanted)
            loadPublishTasks();
        return more;
    }
    PublishTaskCardActions actions;
    actions.onTicked = [this](qint64 id, bool ticked) { setTicked(id, ticked); };
    actions.onOpen = [this](qint64 id) { openEditor(id); };
    actions.onOpenBatch = [this](qint64 id) { openBatch(id); };
    actions.onCopy = [this](qint64 id) { copyFailure(id); };
    actions.onRetry = [this](qint64 id) { retryTask(id); };
    actions.onPutBack = [this](qint64 id) { putBackTask(id); };
    actions.onDelete = [this](qint64 id) { deleteTask(id); };
    auto *card = new PublishTaskCard(actions);
    Map &task = m_rows[index];
    const TaskStatusLine line = workOutStatusLine(task, m_messages, QDateTime::currentDateTime());
    card->setTask(task, line, isTicked(idOf(task)));
    return card;
}

void PublishTaskPage::refreshCards()
{
    const QDateTime now = QDateTime::currentDateTime();
    for (QWidget *cell : m_grid->builtCells()) {
        auto *card = qobject_cast<PublishTaskCard *>(cell);
        if (!card)
            continue;
        const int index = indexOf(card->taskId());
        if (index < 0)
            continue;
        Map &task = m_rows[index];
        const TaskStatusLine line = workOutStatusLine(task, m_messages, now);
        card->setTask(task, line, isTicked(card->taskId()));
    }
}

void PublishTaskPage::rebuild()
{
    markCurrentTab(m_tabs, m_tab);
    const QString count = QStringLiteral("共发现 %1/%2 个任务").arg(m_rows.size()).arg(m_total);
    m_countLabel->setText(count);
    m_countLabel->setAccessibleName(count);
    m_stack->setCurrentWidget(m_rows.isEmpty() ? m_emptyHolder : static_cast<QWidget *>(m_scroll));

    // A built card keeps its place by its task's id; the extra cell is built
    // anew (building it asks for the next page).
    LazyTileGrid::Relocation relocate = [this](QWidget *cell, int) {
        auto *card = qobject_cast<PublishTaskCard *>(cell);
        return card ? indexOf(card->taskId()) : -1;
    };
    m_grid->setCells(int(m_rows.size()) + 1, [this](int index) { return buildCell(index); }, std::move(relocate));
    refreshCards();
    rebuildBottomBar();
}

void PublishTaskPage::rebuildBottomBar()
{
    if (m_bottomTab != m_tab) {
        m_bottomTab = m_tab;
        QLayout *layout = m_bottom->layout();
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        m_bottomLinks.clear();
        auto *row = static_cast<QHBoxLayout *>(layout);

        m_selectAllLabel = new QLabel(QStringLiteral("全选"));
        m_selectAllLabel->setFont(Theme::uiFont(14));
        CheckboxOptions selectAll;
        selectAll.label = m_selectAllLabel;
        selectAll.onChanged = [this](bool on) { setSelectAll(on); };
        m_selectAll = new LabeledCheckbox(selectAll, m_bottom);
        m_selectAll->setObjectName(QStringLiteral("publishSelectAll"));
        row->addWidget(m_selectAll);

        const auto addLink = [this, row](uint code, const QString &label, const QString &tooltip,
                                         std::function<void()> action) {
            IconSpec icon;
            icon.code = code;
            icon.size = 18;
            icon.color = Theme::Grey;
            auto *text = new QLabel(label);
            text->setFont(Theme::uiFont(14));
            IconLinkOptions options;
            options.gap = 3;
            options.tooltip = tooltip;
            QWidget *link = iconLabelLink(icon, std::move(action), text, options);
            link->setParent(m_bottom);
            row->addWidget(link);
            m_bottomLinks.insert(label, link);
        };
        addLink(PutBackIcon, QStringLiteral("放回草稿"), QString(), [this] { deleteSelected(true); });
        addLink(DeleteIcon, m_tab == 1 ? QStringLiteral("删除日志") : QStringLiteral("删除任务"), QString(),
                [this] { deleteSelected(false); });
        if (m_tab == 0)
            addLink(RetryIcon, QStringLiteral("全部重试"), QStringLiteral("一键重试所有失败任务"), [this] { retryAll(); });
        row->addStretch(1);
    }
    const bool allTicked = m_checkAll && m_uncheckIds.isEmpty();
    m_selectAll->rebuild(allTicked);
    m_selectAllLabel->setText(allTicked ? QStringLiteral("取消全选") : QStringLiteral("全选"));
    m_selectAll->box()->setAccessibleName(m_selectAllLabel->text());
}
