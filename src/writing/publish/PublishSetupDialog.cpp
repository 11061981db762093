/*
 * Lets the user pick sites, a publish mode, extra options and a daily schedule, and returns them
 * as one settings map. showPublishSetupDialog() prepares that map and opens the page; opened()
 * then loads sites and groups. User actions write to m_settings, and redraw() brings the widgets
 * in line with it, so the map and not the widgets holds the truth. submit() checks the choices and
 * asks for a task name, after which confirmPublishTask() stores the result and closes the page.
 * Coroutines hold a QPointer to the page where they use it after a wait, since it may be gone by
 * then.
 */
#include "writing/publish/PublishSetupDialog.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "sites/SiteApi.h"
#include "writing/accounts/ModelPickers.h"
#include "writing/insertion/InsertRuleDialogs.h"
#include "writing/publish/PublishSettings.h"
#include "writing/publish/PublishSiteList.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

namespace {

const QString WebKey = QStringLiteral("web");
const QString CronKey = QStringLiteral("cron");
const QString TitleKey = QStringLiteral("title");
const QString OpenKey = QStringLiteral("open");
const QSize ContentSize(760, 470);
constexpr int SitesPageSize = 100;
constexpr int SearchIcon = 0xE8B6;

const QString OptionStyle = QStringLiteral(
    "QPushButton { border: 1px solid #E0E0E0; border-radius: 4px; color: #9E9E9E; background: transparent;"
    " padding: 5px 6px; font-size: 13px; }"
    "QPushButton:checked { border: 1px solid #536DFE; color: #536DFE; }"
    "QPushButton:hover { background: rgba(0, 0, 0, 10); }");

QLabel *scheduleText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Theme::uiFont(14, false));
    return label;
}

QLabel *headingText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Theme::uiFont(14, true));
    return label;
}

// A schedule field: short, with its hint also as the field's description.
AppTextField *scheduleField(const QString &hint, const QString &value, std::function<void(const QString &)> onChanged,
                            QWidget *parent)
{
    AppTextFieldOptions options;
    options.hint = hint;
    options.value = value;
    options.contentPadding = QMargins(8, 8, 8, 8);
    options.onChanged = std::move(onChanged);
    auto *field = new AppTextField(options, parent);
    field->setFixedWidth(68);
    field->lineEdit()->setAccessibleDescription(hint);
    return field;
}

qint64 microsecondsNow()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

PublishSetupDialog::PublishSetupDialog(Map settings, bool scheduleRequired, QWidget *parent)
    : Page(parent), m_settings(std::move(settings)), m_scheduleRequired(scheduleRequired)
{
    setObjectName(QStringLiteral("publishSetupDialog"));
    // The live sites of the selection's group and keyword, newest first.
    m_sites = new PagedList(QStringLiteral("web_list"), SitesPageSize, this);
    // The selection is read at each fetch, not captured once, so a new group or keyword only has
    // to be in m_settings before the list is reloaded.
    m_sites->setFetch([this](int page) {
        const Map selection = web();
        SiteSearch options;
        options.page = page;
        options.status.append(1);
        options.gid = selection.integer(QStringLiteral("gid"));
        options.keyword = selection.text(QStringLiteral("keyword"));
        options.orderBy = QStringLiteral("web.up_time desc");
        return searchSites(SitesPageSize, options);
    });
    connect(m_sites, &PagedList::changed, this, [this] {
        // The sites a reload empties are not drawn: the column keeps them
        // (and the search field) under the loading overlay until page 1 has
        // come or the load failed.
        if (isShown() && !m_sites->isLoading())
            redraw(true);
    });
    // Id 0 is also the group id of the default selection, so this entry can be shown as chosen
    // before the real groups have arrived.
    m_groups.append(Map{{QStringLiteral("id"), qint64(0)}, {QStringLiteral("name"), QStringLiteral("全部网站")}});
    // Has to be set before buildSiteColumn() runs, which takes the search field's first text from
    // it.
    m_searchText = web().text(QStringLiteral("keyword"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(this, QStringLiteral("发布到网站"), QStringLiteral("publishSetupTitle"),
                                    &m_closeButton));
    auto *body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(dialogContentPadding);
    auto *content = new QWidget(body);
    content->setFixedSize(ContentSize);
    bodyLayout->addWidget(content);
    outer->addWidget(body);

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *columns = new QHBoxLayout;
    columns->setSpacing(16);
    columns->addWidget(buildGroupColumn(), 1);
    columns->addWidget(buildSiteColumn(), 2);
    columns->addWidget(buildOptionColumn(), 2);
    column->addLayout(columns, 1);
    column->addWidget(buildBottomRow());
    // The first draw comes last because redraw() touches widgets from all the columns and the
    // bottom row.
    redraw(true);
}

PublishSetupDialog::~PublishSetupDialog() = default;

void PublishSetupDialog::opened()
{
    load();
}

Map PublishSetupDialog::web() const
{
    // This hands out a copy. A change takes effect only once the edited map goes back through
    // setWeb().
    return m_settings.map(WebKey);
}

void PublishSetupDialog::setWeb(const Map &web)
{
    m_settings.insert(WebKey, QVariant::fromValue(web));
}

qint64 PublishSetupDialog::selectedCount() const
{
    // The total belongs to the group and keyword loaded last, so under select-all the count
    // changes with each reload.
    return countSelectedSites(web(), m_sites->total());
}

QPushButton *PublishSetupDialog::optionButton(const QString &label) const
{
    // The visible label is the key that links a button to its mark in redraw(). A label changed in
    // only one of the two places finds no button here, and its mark is then skipped without
    // notice.
    for (QPushButton *button : m_options) {
        if (button->text() == label)
            return button;
    }
    return nullptr;
}

// ------------------------------------------------------------------ building

QWidget *PublishSetupDialog::buildGroupColumn()
{
    auto *area = new QScrollArea;
    area->setObjectName(QStringLiteral("publishGroups"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("publishGroupPanel"));
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, QColor(0xF5, 0xF5, 0xF5));
    panel->setPalette(palette);
    m_groupLayout = new QVBoxLayout(panel);
    m_groupLayout->setContentsMargins(8, 8, 8, 8);
    m_groupLayout->setSpacing(8);
    // The stretch stays the last item and keeps the cards at the top; rebuildGroups() inserts in
    // front of it.
    m_groupLayout->addStretch(1);
    area->setWidget(panel);
    return area;
}

QWidget *PublishSetupDialog::buildSiteColumn()
{
    // The order of the pages matters: redraw() selects them by number, 0 for the empty state and 1
    // for the search row with the list.
    m_middle = new QStackedWidget;
    m_middle->setObjectName(QStringLiteral("publishSiteColumn"));
    m_empty = new EmptyStateView(QStringLiteral("暂无网站，请先创建或导入网站。"));
    m_middle->addWidget(m_empty);

    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    auto *searchCell = new QGridLayout;
    searchCell->setContentsMargins(0, 0, 0, 0);
    AppTextFieldOptions searchOptions;
    searchOptions.hint = QStringLiteral("搜索网站域名、标题...");
    searchOptions.value = m_searchText;
    // The wide right padding leaves room for the search button, which sits in the same grid cell
    // on top of the field.
    searchOptions.contentPadding = QMargins(10, 8, 34, 8);
    // Typing only updates the pending text. It reaches the selection, and with it the fetch, when
    // search() runs.
    searchOptions.onChanged = [this](const QString &text) { m_searchText = text; };
    m_search = new AppTextField(searchOptions, page);
    m_search->lineEdit()->setAccessibleDescription(searchOptions.hint);
    searchCell->addWidget(m_search, 0, 0);
    m_searchButton = iconActionButton(IconSpec{SearchIcon, 20, Theme::Grey}, [this] { search(); },
                                      IconButtonOptions{std::nullopt, QStringLiteral("搜索")});
    m_searchButton->setAccessibleName(QStringLiteral("搜索"));
    searchCell->addWidget(m_searchButton, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    searchCell->setColumnMinimumWidth(0, 0);
    header->addLayout(searchCell, 1);
    m_selectAllLabel = new QLabel(QStringLiteral("全选"), page);
    m_selectAllLabel->setFont(Theme::uiFont(14, false));
    header->addWidget(m_selectAllLabel);
    CheckboxOptions all;
    all.value = isAllSelected(web());
    // Ticking the box while a schedule is required is left out here, because changeSelectAll()
    // applies it after the user has confirmed. The other changes are applied at once.
    all.onChanged = [this](bool value) {
        if (!(m_scheduleRequired && value))
            setAllTicked(value);
    };
    all.guard = [this](bool value) { return changeSelectAll(value); };
    m_selectAll = new LabeledCheckbox(all, page);
    header->addWidget(m_selectAll);
    layout->addLayout(header);

    PublishSiteList::Source source;
    // The list reads the rows of m_sites through this pointer instead of holding a copy, so it has
    // to be told when they change; redraw(true) does that.
    source.rows = &m_sites->rows();
    source.isTicked = [this](qint64 id) { return isSiteTicked(m_settings.map(WebKey), id); };
    source.onTicked = [this](qint64 id, bool ticked) { tickSite(id, ticked); };
    source.hasMore = [this] { return m_sites->hasMore(); };
    source.loadMore = [this] { loadPublishSites(); };
    m_list = new PublishSiteList(source, page);
    layout->addWidget(m_list, 1);
    m_middle->addWidget(page);
    return m_middle;
}

QWidget *PublishSetupDialog::buildOptionColumn()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("publishOptions"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    const auto option = [this, panel](const QString &label, std::function<void()> onPressed) {
        auto *button = new QPushButton(label, panel);
        button->setObjectName(QStringLiteral("publishOption"));
        // A checkable button flips its own mark on every click, even if the user then cancels the
        // dialog it opens. The handlers therefore end in redraw(), which sets the mark again from
        // m_settings.
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(OptionStyle);
        connect(button, &QPushButton::clicked, this, std::move(onPressed));
        m_options.append(button);
        return button;
    };

    layout->addWidget(headingText(QStringLiteral("发布模式"), panel));
    auto *modes = new QHBoxLayout;
    modes->setSpacing(6);
    modes->addWidget(option(QStringLiteral("每篇文章只发1个站"), [this] { setPublishMode(false); }));
    modes->addWidget(option(QStringLiteral("每篇文章发所有站"), [this] { setPublishMode(true); }));
    layout->addLayout(modes);

    layout->addSpacing(6);
    layout->addWidget(headingText(QStringLiteral("更多设置"), panel));
    auto *more = new QHBoxLayout;
    more->setSpacing(6);
    const QList<std::pair<QString, QString>> options{{QStringLiteral("去重"), QStringLiteral("only")},
                                                     {QStringLiteral("翻译"), QStringLiteral("trans")},
                                                     {QStringLiteral("插入图片"), QStringLiteral("insert_img")},
                                                     {QStringLiteral("插入代码"), QStringLiteral("insert_code")}};
    // The key is copied into the handler because the list it comes from ends with this method.
    // toggleOption() takes it by reference and reads it again after a wait, so the copy must live
    // as long as the button's connection.
    for (const auto &[label, key] : options)
        more->addWidget(option(label, [this, key = key] { toggleOption(key); }));
    layout->addLayout(more);

    layout->addSpacing(6);
    const Map cron = m_settings.map(CronKey);
    CheckboxOptions open;
    open.value = cron.flag(OpenKey);
    open.labelText = QStringLiteral("开启定时发布");
    // Switching the schedule on or off is not checked here; submit() checks an enabled schedule
    // before it goes on.
    open.onChanged = [this](bool value) { setCron(OpenKey, value, false); };
    m_schedule = new LabeledCheckbox(open, panel);
    layout->addWidget(m_schedule, 0, Qt::AlignLeft);

    // Labels are picked out by type and remembered, so that redraw() can recolour them with the
    // schedule's state; the input fields are only laid out.
    const auto row = [&](std::initializer_list<QWidget *> parts) {
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        for (QWidget *part : parts) {
            if (auto *label = qobject_cast<QLabel *>(part))
                m_scheduleLabels.append(label);
            line->addWidget(part);
        }
        line->addStretch(1);
        layout->addLayout(line);
    };
    // The time is checked once it has five characters, so that no toast appears while "08:0" is
    // being typed. A shorter valid time such as "8:00" is stored without a check at this point.
    m_start = scheduleField(QStringLiteral("00:00"), cron.text(QStringLiteral("start_time")),
                            [this](const QString &text) { setCron(QStringLiteral("start_time"), text, text.size() == 5); },
                            panel);
    m_end = scheduleField(QStringLiteral("23:59"), cron.text(QStringLiteral("end_time")),
                          [this](const QString &text) { setCron(QStringLiteral("end_time"), text, text.size() == 5); },
                          panel);
    row({scheduleText(QStringLiteral("每天从"), panel), m_start, scheduleText(QStringLiteral(" 至 "), panel), m_end});

    NumberStepperOptions every;
    every.hint = QStringLiteral("3");
    every.value = plainText(cron.value(QStringLiteral("every")));
    every.min = 1;
    // The stepper reports a double; the cast drops any fraction, so the stored interval is a whole
    // number of minutes.
    every.onChanged = [this](double number) { setCron(QStringLiteral("every"), qint64(number), true); };
    m_every = new NumberStepperField(every, panel);
    m_every->setFixedWidth(96);
    m_every->lineEdit()->setAccessibleDescription(every.hint);
    row({scheduleText(QStringLiteral("最少间隔"), panel), m_every, scheduleText(QStringLiteral(" 分钟，发布1篇"), panel)});

    m_max = scheduleField(QStringLiteral("10"), plainText(cron.value(QStringLiteral("max"))),
                          [this](const QString &text) {
                              // Empty counts as 1; a text that is no whole number, or one
                              // below 1, leaves the number as it was.
                              bool ok = text.isEmpty();
                              // toLongLong() sets ok to false for text such as "3a". The previous
                              // number then goes through setCron() again, which still runs the
                              // schedule check.
                              const qint64 number = ok ? 1 : text.toLongLong(&ok);
                              const QVariant kept = m_settings.map(CronKey).value(QStringLiteral("max"));
                              setCron(QStringLiteral("max"), ok && number >= 1 ? QVariant(number) : kept, true);
                          },
                          panel);
    row({scheduleText(QStringLiteral("每天发布"), panel), m_max, scheduleText(QStringLiteral(" 篇"), panel)});
    layout->addStretch(1);
    return panel;
}

QWidget *PublishSetupDialog::buildBottomRow()
{
    auto *rowWidget = new QWidget;
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_count = new QLabel(rowWidget);
    m_count->setObjectName(QStringLiteral("publishSelectedCount"));
    m_count->setFont(Theme::uiFont(14, false));
    row->addWidget(m_count, 1, Qt::AlignVCenter);
    m_cancel = filledButton(QStringLiteral("取消"), CancelGrey, rowWidget);
    // Closing without a value is the cancel path; edits made so far stay in this page's own map
    // and are not stored.
    connect(m_cancel, &QPushButton::clicked, this, [this] { close(); });
    row->addWidget(m_cancel);
    m_submit = filledButton(QStringLiteral("提交"), Theme::Accent, rowWidget);
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    row->addWidget(m_submit);
    return rowWidget;
}

// ------------------------------------------------------------------ drawing

void PublishSetupDialog::rebuildGroups()
{
    const qint64 gid = web().integer(QStringLiteral("gid"));
    // A tap on a card leads through selectGroup() and redraw() to this loop, so the card being
    // removed may still be handling that tap. Hiding it and deleting it later keeps it alive until
    // its handler has returned.
    for (BorderedCard *card : std::as_const(m_groupCards)) {
        card->hide();
        card->deleteLater();
    }
    m_groupCards.clear();
    auto *panel = m_groupLayout->parentWidget();
    for (const Map &group : std::as_const(m_groups)) {
        const qint64 id = group.integer(QStringLiteral("id"));
        // The id is captured by value, as the loop's variables are gone when the tap comes.
        TextOptions text;
        text.onTap = [this, id] { selectGroup(id); };
        const bool chosen = id == gid;
        // The chosen group stands out by a border of 1.8 against 0.5 for the others.
        auto *card = new BorderedCard(boldText(group.text(QStringLiteral("name")), text),
                                      CardOptions{chosen ? 1.8 : 0.5, chosen, QMargins(10, 8, 10, 8)}, panel);
        card->setAutoFillBackground(true);
        QPalette palette = card->palette();
        palette.setColor(QPalette::Window, Theme::Surface);
        card->setPalette(palette);
        m_groupLayout->insertWidget(m_groupLayout->count() - 1, card);
        card->show();
        m_groupCards.append(card);
    }
    // Remembered so that redraw() can tell whether the highlighted card is still the right one.
    m_shownGid = gid;
}

void PublishSetupDialog::redraw(bool sitesChanged)
{
    const Map selection = web();
    // The cards are rebuilt only when the chosen group changed or groups were added. Comparing the
    // sizes is enough because the group list only ever grows; on the first draw there are no cards
    // yet, so they are built.
    if (m_shownGid != selection.integer(QStringLiteral("gid")) || m_groupCards.size() != m_groups.size())
        rebuildGroups();

    m_middle->setCurrentIndex(m_sites->isEmpty() ? 0 : 1);
    // New rows need the list rebuilt, while a changed selection only needs its ticks read again.
    if (sitesChanged)
        m_list->rowsChanged();
    else
        m_list->refreshTicks();
    // One exception is enough to clear this box: select-all with a single site unticked shows the
    // box empty and offers "全选" again.
    const bool all = isAllSelected(selection);
    const QString allText = all ? QStringLiteral("取消全选") : QStringLiteral("全选");
    m_selectAllLabel->setText(allText);
    m_selectAll->rebuild(all);
    m_selectAll->box()->setAccessibleName(allText);

    const bool one2more = m_settings.flag(QStringLiteral("one2more"));
    // The two modes are opposite views of one flag, so exactly one of them is marked. The last
    // three options have no flag of their own: a non-empty map means on.
    const QList<std::pair<QString, bool>> marks{
        {QStringLiteral("每篇文章只发1个站"), !one2more},
        {QStringLiteral("每篇文章发所有站"), one2more},
        {QStringLiteral("去重"), m_settings.flag(QStringLiteral("only"))},
        {QStringLiteral("翻译"), !m_settings.map(QStringLiteral("trans")).isEmpty()},
        {QStringLiteral("插入图片"), !m_settings.map(QStringLiteral("insert_img")).isEmpty()},
        {QStringLiteral("插入代码"), !m_settings.map(QStringLiteral("insert_code")).isEmpty()}};
    for (const auto &[label, marked] : marks) {
        if (QPushButton *button = optionButton(label))
            button->setChecked(marked);
    }

    const bool open = m_settings.map(CronKey).flag(OpenKey);
    m_schedule->rebuild(open);
    const QColor labelColor = open ? Theme::Accent : Theme::TextGrey;
    for (QLabel *label : std::as_const(m_scheduleLabels)) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, labelColor);
        label->setPalette(palette);
    }
    m_count->setText(QStringLiteral("共选中%1个网站").arg(selectedCount()));
}

// ------------------------------------------------------------------ loading

QCoro::Task<void> PublishSetupDialog::load()
{
    QPointer<PublishSetupDialog> guard(this);
    showLoadingToast();
    // QCoro tasks start running when they are called, so both requests are under way before the
    // first wait, and the page waits for the slower one instead of for their sum.
    QCoro::Task<PagedList::Outcome> sitesCall = m_sites->reload();
    QCoro::Task<Map> groupsCall = searchSiteGroups();
    const PagedList::Outcome sites = co_await std::move(sitesCall);
    const Map groupsReply = co_await std::move(groupsCall);
    // After the waits the page may have been deleted or closed, so the guard is tested before any
    // member is used.
    if (!guard || !guard->isShown())
        co_return;
    bool ok = sites != PagedList::Outcome::Failed;
    if (ServiceReply::code(groupsReply) == 0) {
        // The groups are appended after the fixed entry without clearing older ones, so this
        // method is meant to run once per page; a second run would list them twice.
        guard->m_groups.append(mapsOf(groupsReply.list(str("group_list"))));
    } else {
        ok = false;
        showErrorToast(ServiceReply::message(groupsReply));
    }
    // A fresh load that took over dismisses the overlay when it ends.
    if (ok && sites == PagedList::Outcome::Done)
        dismissLoadingToast();
    guard->redraw();
}

QCoro::Task<bool> PublishSetupDialog::loadPublishSites(std::optional<int> page)
{
    // Only the presence of a page matters, not its number: with one the list starts over, without
    // one it fetches the next page.
    QCoro::Task<PagedList::Outcome> load = page ? m_sites->reload() : m_sites->loadMore();
    const PagedList::Outcome outcome = co_await std::move(load);
    // A load that did not finish but did not fail either, such as one replaced by a newer load,
    // also counts as success.
    co_return outcome != PagedList::Outcome::Failed;
}

QCoro::Task<void> PublishSetupDialog::reloadUnderOverlay()
{
    // The caller must have put the new group or keyword into m_settings already, since the fetch
    // reads them from there.
    QPointer<PublishSetupDialog> guard(this);
    showLoadingToast();
    const PagedList::Outcome outcome = co_await m_sites->reload();
    if (!guard || !guard->isShown())
        co_return;
    // A finished load removes the overlay, and a failed one draws the list as it now stands. With
    // the remaining outcome nothing is done, because a newer load is then in charge of the
    // overlay.
    if (outcome == PagedList::Outcome::Done)
        dismissLoadingToast();
    else if (outcome == PagedList::Outcome::Failed)
        guard->redraw(true);
}

// ------------------------------------------------------------------ actions

QCoro::Task<void> PublishSetupDialog::selectGroup(qint64 groupId)
{
    // Only the group and keyword are replaced. Sites ticked in another group stay in "check_ids"
    // and still count, and under select-all the choice now refers to the new group.
    Map selection = web();
    selection.insert(str("gid"), groupId);
    selection.insert(str("keyword"), QString());
    setWeb(selection);
    m_search->setText(QString());
    m_searchText.clear();
    // Moves the highlight to the tapped group before the reload starts, so the tap is answered
    // without waiting for the sites.
    redraw();
    co_await reloadUnderOverlay();
}

QCoro::Task<void> PublishSetupDialog::search()
{
    // An empty search is refused, so the way back to the unfiltered list is to tap a group, even
    // the one already chosen, which clears the keyword.
    if (m_searchText.isEmpty()) {
        showInfoToast(str("请输入网站域名或标题"));
        co_return;
    }
    Map selection = web();
    selection.insert(str("keyword"), m_searchText);
    setWeb(selection);
    co_await reloadUnderOverlay();
}

void PublishSetupDialog::tickSite(qint64 siteId, bool ticked)
{
    // The leading "::" in the call below is needed: without it the name would resolve to this
    // method, which does not take a map. The change is made on a copy and then stored back.
    Map selection = web();
    ::tickSite(selection, siteId, ticked);
    setWeb(selection);
    redraw();
}

void PublishSetupDialog::setAllTicked(bool value)
{
    Map selection = web();
    // Both directions also drop the single ticks and exceptions made before, so ticking the box
    // and unticking it again leaves no site selected.
    setCheckAll(selection, value);
    setWeb(selection);
    redraw();
}

QCoro::Task<QVariant> PublishSetupDialog::changeSelectAll(bool value)
{
    // Without a required schedule, or when unticking, the change is done.
    if (!(m_scheduleRequired && value))
        co_return QVariant();
    QPointer<PublishSetupDialog> guard(this);
    // The handler below sets this by reference. It lives in this coroutine's frame, which stays in
    // place while the confirmation is awaited.
    bool confirmed = false;
    // The box is only a request until this runs: setAllTicked() changes the settings here, on
    // confirmation. An empty result accepts the box as it is.
    const std::function<void(Alert *)> onConfirm = [this, guard, &confirmed](Alert *alert) {
        confirmed = true;
        if (guard)
            setAllTicked(true);
        alert->close();
    };
    ConfirmDialogOptions options;
    options.desc = str("后续新创建的网站如果满足当前分组或搜索条件的将自动加入定时写发");
    options.confirmLabel = str("继续");
    co_await showConfirmDialog(this, onConfirm, str("发布到当前所有网站"), options);
    // A cancelled confirmation puts the box back.
    co_return confirmed ? QVariant() : QVariant(true);
}

void PublishSetupDialog::setPublishMode(bool one2more)
{
    m_settings.insert(QStringLiteral("one2more"), one2more);
    redraw();
}

QCoro::Task<void> PublishSetupDialog::toggleOption(const QString &key)
{
    QPointer<PublishSetupDialog> guard(this);
    if (key == str("only")) {
        // Removing duplicates is switched off at once but switched on only after a confirmation.
        // If that is cancelled the flag stays false, and the redraw after the wait clears the mark
        // the click had set.
        if (m_settings.flag(key)) {
            m_settings.insert(key, false);
            showInfoToast(str("已取消文章去重"));
        } else {
            const std::function<void(Alert *)> onConfirm = [this, guard](Alert *alert) {
                alert->close();
                if (guard)
                    m_settings.insert(str("only"), true);
            };
            ConfirmDialogOptions options;
            options.desc = str("开启去重，自动识别检测重复文章。");
            co_await showConfirmDialog(this, onConfirm, str("开启文章去重"), options);
        }
        if (guard)
            guard->redraw();
        co_return;
    }
    // A non-empty map means the option is on, so this click turns it off by emptying the map. Its
    // details are lost with that; turning it on again goes through its dialog once more.
    if (!m_settings.map(key).isEmpty()) {
        m_settings.insert(key, QVariant::fromValue(Map()));
        if (key == str("trans"))
            showInfoToast(str("已取消翻译"));
        else if (key == str("insert_img"))
            showInfoToast(str("已取消插入图片"));
        else
            showInfoToast(str("已取消插入代码"));
        redraw();
        co_return;
    }
    // Each dialog's answer is brought to one form here. The translation dialog returns a variant
    // that may hold something other than a map, which then counts as no choice.
    std::optional<Map> chosen;
    if (key == str("trans")) {
        const QVariant result = co_await showTranslateDialog(this);
        if (isMapValue(result))
            chosen = toMap(result);
    } else if (key == str("insert_img")) {
        chosen = co_await showImageInsertDialog(this);
    } else {
        chosen = co_await showCodeInsertDialog(this);
    }
    if (!guard || !guard->isShown())
        co_return;
    // An empty map would mean "off", so it is treated like a cancelled dialog and the setting is
    // left alone. The redraw that follows takes back the mark the click had set.
    if (chosen && !chosen->isEmpty())
        m_settings.insert(key, QVariant::fromValue(*chosen));
    redraw();
}

void PublishSetupDialog::setCron(const QString &key, const QVariant &value, bool check)
{
    Map cron = m_settings.map(CronKey);
    cron.insert(key, value);
    // The check has to come before the map is stored, because it may lower "max" in this copy.
    const bool holds = check && validatePublishCron(cron);
    // The value is stored even if the check fails, so the settings follow what was typed; submit()
    // repeats the check for an enabled schedule. A failed check skips the redraw.
    m_settings.insert(CronKey, QVariant::fromValue(cron));
    if (!check || holds)
        redraw();
}

QCoro::Task<void> PublishSetupDialog::submit()
{
    Map selection = web();
    // Select-all is enough by itself, even though both lists are empty right after it is ticked.
    if (selection.list(str("check_ids")).isEmpty() && selection.list(str("uncheck_ids")).isEmpty()
        && !selection.flag(str("check_all"))) {
        showInfoToast(str("请选择网站"));
        co_return;
    }
    Map cron = m_settings.map(CronKey);
    // Times and numbers are checked only for an enabled schedule, so a half-typed time does not
    // hold up a task without one. The map is stored back before the result is looked at, to keep a
    // lowered "max".
    if (cron.flag(OpenKey)) {
        const bool holds = validatePublishCron(cron);
        m_settings.insert(CronKey, QVariant::fromValue(cron));
        if (!holds)
            co_return;
    }
    if (m_scheduleRequired && !cron.flag(OpenKey)) {
        showInfoToast(str("请开启并设置定时发布"));
        co_return;
    }
    if (m_settings.text(TitleKey).isEmpty()) {
        // bounded(8999) yields 0 to 8998, so the suggested number has four digits, from 1000 to
        // 9998. A name that is already there is kept.
        const int number = int(QRandomGenerator::global()->bounded(8999)) + 1000;
        m_settings.insert(TitleKey, str("任务_") + QString::number(number));
    }
    // Ticked ids name the sites completely, and the group and keyword were then only a way of
    // browsing to them, so they are reset. Under select-all they stay, because they define which
    // sites "all" covers.
    if (!selection.flag(str("check_all"))) {
        selection.insert(str("gid"), qint64(0));
        selection.insert(str("keyword"), QString());
        setWeb(selection);
    }

    auto *nameRow = new QWidget;
    auto *line = new QHBoxLayout(nameRow);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(boldText(str("任务名")));
    AppTextFieldOptions nameOptions;
    nameOptions.hint = str("请输入任务名称");
    nameOptions.value = m_settings.text(TitleKey);
    QPointer<PublishSetupDialog> guard(this);
    // Each keystroke writes the name to the settings, so confirmPublishTask() reads it from there
    // and needs no access to the field.
    nameOptions.onChanged = [guard](const QString &text) {
        if (guard)
            guard->m_settings.insert(TitleKey, text);
    };
    auto *nameField = new AppTextField(nameOptions, nameRow);
    nameField->lineEdit()->setAccessibleDescription(nameOptions.hint);
    nameField->setMinimumWidth(260);
    line->addWidget(nameField, 1);
    ConfirmDialogOptions options;
    options.content = nameRow;
    // The alert is passed on instead of being closed here, so that a rejected name can leave it
    // open.
    const std::function<void(Alert *)> onConfirm = [guard](Alert *alert) {
        if (guard)
            guard->confirmPublishTask(alert);
    };
    co_await showConfirmDialog(this, onConfirm, str("确认发布任务"), options);
}

void PublishSetupDialog::confirmPublishTask(Alert *alert)
{
    // The suggested name can be deleted in the field, so it is tested again. Returning without
    // closing the alert lets the user type another one.
    if (m_settings.text(TitleKey).isEmpty()) {
        showErrorToast(QStringLiteral("请输入任务名"));
        return;
    }
    // The schedule gets a preference of its own, which storedPublishCron() reads back so that the
    // next dialog starts with it.
    appPreferences().setText(QStringLiteral("publish_article_cron2"), Json::stringify(m_settings.map(CronKey)));
    // This is the top-level "gid", not the group id inside "web". It takes the current time in
    // microseconds and has to be set before the settings are written, so that the stored text and
    // the returned map carry the same number.
    m_settings.insert(QStringLiteral("gid"), microsecondsNow());
    appPreferences().setText(QStringLiteral("article_publish_setup"), Json::stringify(m_settings));
    if (isShown()) {
        // The alert lies over this page and goes first; the page then closes with the settings as
        // its result, which ends the wait in showPublishSetupDialog().
        alert->close();
        close(QVariant::fromValue(m_settings));
    }
}

// ------------------------------------------------------------------ opening

QCoro::Task<std::optional<Map>> showPublishSetupDialog(QWidget *context, std::optional<Map> values,
                                                       bool scheduleRequired)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    // Without a navigator there is nowhere to open the page, and the caller gets the same answer
    // as for a cancelled dialog.
    if (!nav)
        co_return std::nullopt;
    const std::optional<Map> storedCron = storedPublishCron();
    // The stored schedule only replaces the default one. Values from the caller win over it, and
    // an empty map from the caller is treated like none.
    const Map base = storedCron ? defaultPublishSettings(*storedCron) : defaultPublishSettings();
    const Map settings = values && !values->isEmpty() ? publishSettingsFrom(*values, base) : base;
    auto *dialog = new PublishSetupDialog(settings, scheduleRequired);
    const QVariant result = co_await nav->openDialog(dialog);
    const Map chosen = toMap(result);
    // Settings that were submitted hold at least their title, so an empty map can only mean that
    // the page closed without a result.
    if (chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen;
}
