/*
 * Shows one group's keywords, or a search result when no group is given, as a paged list with
 * batch actions below and a side panel for the tapped row. A load puts rows into the PagedList,
 * whose signals lead to rebuild(), which redraws the rows, the count, the select-all box and the
 * panel from the current state. Ticks live in m_selection and drive the bottom bar, while the
 * tapped row lives in m_selected and drives the panel; the two are independent. Requests are
 * coroutines that may outlive the page, so they hold a QPointer and test it after a wait before
 * touching members. Whether the group is empty is tracked apart from the rows shown, because it
 * becomes the page's pop result.
 */
#include "content/keywords/KeywordListPage.h"

#include "controls/list/ListPageBody.h"
#include "controls/list/PagedList.h"
#include "content/keywords/KeywordOpeners.h"
#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/HeaderSearch.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"
#include "sites/LazyTileGrid.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int RowMaxWidth = 800;
constexpr int RowHeight = 40;
constexpr int RowSpacing = 10;
constexpr int PanelWidth = 280;
constexpr int PageMargin = 15;
constexpr int BottomHeight = 55;
// Upper limit of lines per add request; a longer input is sent as several requests one after
// another.
constexpr qsizetype ChunkSize = 100;
constexpr uint AddIcon = 0xF537;
constexpr uint ChevronIcon = 0xE5CC;
// Dynamic property that ties a built card to its keyword id; buildRow() sets it, and the grid
// calls use it to match cells with records.
const char *const KeywordIdProperty = "keywordId";

const QString IdKey = QStringLiteral("id");
const QString NameKey = QStringLiteral("name");
const QString ArticlesKey = QStringLiteral("articles");

// For display only: the stored name keeps its ASCII bar, so "a|b" is shown as "a｜b" while records
// and requests stay unchanged.
QString shownName(const QString &name)
{
    QString shown = name;
    return shown.replace(QLatin1Char('|'), QStringLiteral("｜"));
}

// Accepts both bar forms, so "a|b｜c" gives a, b and c. Empty parts are kept: "a||b" gives three
// entries, and an empty name gives one empty entry.
QStringList synonymsOf(const QString &name)
{
    static const QRegularExpression separators(QStringLiteral("[|｜]"));
    return name.split(separators);
}

// Shared by the batch links, the panel links and the article count in a row, so they look alike
// and carry their text as the accessible name.
QWidget *panelLink(const QString &text, const QString &objectName, std::function<void()> onTap)
{
    TextOptions options;
    options.color = Theme::Accent;
    options.onTap = std::move(onTap);
    QWidget *link = greyText(text, options);
    link->setObjectName(objectName);
    link->setAccessibleName(text);
    return link;
}

// "新增关键词": the keyword lines go in chunks of 100, each reversed.
class KeywordAddDialog : public Page
{
public:
    explicit KeywordAddDialog(qint64 gid)
        : m_gid(gid)
    {
        setObjectName(QStringLiteral("keywordAddDialog"));
        m_form = new Form(this);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        QToolButton *closeButton = nullptr;
        outer->addLayout(dialogTitleRow(this, str("新增关键词"), QStringLiteral("keywordAddTitle"), &closeButton));
        auto *body = new QWidget(this);
        // The width adds both side paddings to 420, so the content is exactly 420 wide. The height
        // adds only the bottom padding, so the top padding is taken out of the 400.
        body->setFixedSize(420 + dialogContentPadding.left() + dialogContentPadding.right(),
                           400 + dialogContentPadding.bottom());
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(dialogContentPadding);
        column->setSpacing(10);
        outer->addWidget(body);
        const QString hint = str("一行一组关键词;同一组关键词用｜隔开，举例：\nWordpress\nWordpress｜Wordpress教程");
        AppTextFieldOptions options;
        options.hint = hint;
        options.maxLines = 7;
        options.form = m_form;
        // Validation also stores its result: it fills m_lines, which submit() reads afterwards.
        // submit() must therefore validate before it takes the lines, or it would send those of an
        // earlier text.
        options.validator = [this](const QString &text) -> std::optional<QString> {
            if (text.isEmpty())
                return str("请输入关键词");
            m_lines = KeywordListPage::keywordLines(text);
            return std::nullopt;
        };
        m_field = new AppTextField(options, body);
        m_field->setObjectName(QStringLiteral("keywordAddField"));
        m_field->editor()->setAccessibleName(str("新增关键词"));
        m_field->editor()->setAccessibleDescription(hint);
        // Lifting the height limits, together with the expanding policy and the stretch of 1, lets
        // the editor fill the space above the button instead of keeping a height set by its line
        // count.
        m_field->setMinimumHeight(0);
        m_field->setMaximumHeight(QWIDGETSIZE_MAX);
        m_field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        column->addWidget(m_field, 1);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        QPushButton *submit = filledButton(str("提交"), Theme::Accent, body);
        submit->setObjectName(QStringLiteral("keywordAddSubmit"));
        connect(submit, &QPushButton::clicked, this, [this] { this->submit(); });
        buttons->addWidget(submit);
        column->addLayout(buttons);
    }

    // Sends the lines chunk by chunk, waiting for each reply before the next request. A refused
    // chunk is reported but does not stop the later ones, and the dialog closes either way.
    QCoro::Task<void> submit()
    {
        // m_busy is tested first, so a second click during a save neither validates again, which
        // would overwrite m_lines, nor starts a parallel save.
        if (m_busy || !m_form->validate())
            co_return;
        QPointer<KeywordAddDialog> guard(this);
        m_busy = true;
        showLoadingToast(str("正在保存关键词"));
        // A local copy keeps the chunks consistent across the waits even if m_lines is filled
        // again.
        const QStringList lines = m_lines;
        bool failed = false;
        qsizetype from = 0;
        do {
            QStringList chunk = lines.mid(from, ChunkSize);
            std::reverse(chunk.begin(), chunk.end());
            const Map reply = co_await addKeywords(m_gid, chunk);
            // The dialog may have been closed or destroyed during the wait. Leaving here also
            // drops the chunks not yet sent.
            if (!guard || !guard->isShown())
                co_return;
            if (!ServiceReply::ok(reply)) {
                failed = true;
                showErrorToast(ServiceReply::message(reply));
            }
            from += ChunkSize;
        } while (from < lines.size());
        guard->m_busy = false;
        // After a failure the toast is left alone, so that the error message stays as the last one
        // shown.
        if (!failed)
            dismissLoadingToast();
        guard->close();
    }

private:
    qint64 m_gid;
    bool m_busy = false;
    Form *m_form = nullptr;
    AppTextField *m_field = nullptr;
    QStringList m_lines;
};

} // namespace

// An empty group makes this a plain search page: gid() is then 0, the add button is missing and
// the title falls back to the search result text. The widgets must all exist before the closing
// rebuild(), which uses them without null checks.
KeywordListPage::KeywordListPage(Map group, QString keyword, QWidget *parent)
    : Page(parent)
    , m_group(std::move(group))
    , m_keyword(std::move(keyword))
{
    setObjectName(QStringLiteral("keywordListPage"));
    // Built from the members, because the parameters have already been moved from.
    setRouteArgument(Map{{QStringLiteral("group"), QVariant::fromValue(m_group)},
                         {QStringLiteral("keyword"), m_keyword}});

    // The rows shown stay until page 1 of a new load replaces them.
    m_list = new PagedList(QStringLiteral("keyword_list"), KeywordPageSize, this);
    m_list->setKeepRowsUntilReply(true);
    // The words are read at each fetch, and they come from the text of the last started load, so
    // later pages continue the same search even if the field has been edited since.
    m_list->setFetch([this](int page) { return searchKeywords(gid(), page, words()); });
    m_list->setFailureReport([this](const QString &message) {
        if (isShown())
            showErrorToast(message);
    });
    // Every built row is built anew: its tick and highlight follow the state.
    connect(m_list, &PagedList::changed, this, &KeywordListPage::rebuild);
    connect(m_list, &PagedList::rowChanged, this, &KeywordListPage::rebuild);

    HeaderSearchOptions searchOptions;
    searchOptions.hint = str("搜索关键词...");
    searchOptions.value = m_keyword;
    // Typing only records the text. The list, the later pages and the batch actions keep the
    // former text until a load of page 1 takes this one over.
    searchOptions.onChanged = [this](const QString &text) { m_keyword = text; };
    searchOptions.onSearch = [this] { search(); };
    const HeaderSearch searchActions = headerSearch(std::move(searchOptions));
    m_searchField = searchActions.field;
    m_searchField->setObjectName(QStringLiteral("keywordListSearch"));
    QToolButton *searchButton = searchActions.button;
    searchButton->setObjectName(QStringLiteral("keywordListSearchButton"));
    QList<QWidget *> actions{m_searchField, searchButton};
    if (!m_group.isEmpty()) {
        m_add = primaryButton(str("新增"), [this] { showAddKeywordsDialog(); });
        m_add->setObjectName(QStringLiteral("keywordListAdd"));
        m_add->setToolTip(str("新增关键词"));
        IconSpec addIcon;
        addIcon.code = AddIcon;
        addIcon.color = Theme::Surface;
        m_add->setIcon(glyphIcon(addIcon));
        m_add->setIconSize(QSize(18, 18));
        actions.append(m_add);
    }

    m_stack = new QStackedWidget;
    m_empty = new EmptyStateView(str("暂无关键词"));
    m_empty->setObjectName(QStringLiteral("keywordListEmpty"));
    // The order of adding matters: rebuild() switches by index, with 0 for the empty state and 1
    // for the list area.
    m_stack->addWidget(emptyStateHolder(m_empty));

    auto *listArea = new QWidget;
    auto *listRow = new QHBoxLayout(listArea);
    listRow->setContentsMargins(PageMargin, 10, 0, BottomHeight);
    listRow->setSpacing(10);
    auto *column = new QVBoxLayout;
    column->setSpacing(5);
    // The cast expects an ElidedLabel for these one-line options; the result is used right away
    // and again in every rebuild().
    m_count = qobject_cast<ElidedLabel *>(smallText(QString(), TextOptions{std::nullopt, 1, {}}));
    m_count->setObjectName(QStringLiteral("keywordListCount"));
    column->addWidget(m_count);
    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 10, 10);
    m_grid = new LazyTileGrid(RowMaxWidth, RowSpacing, 1.0, content);
    m_grid->setObjectName(QStringLiteral("keywordListGrid"));
    // Each row gets the same height whatever it contains.
    m_grid->setFixedCellHeight(RowHeight);
    contentLayout->addWidget(m_grid);
    contentLayout->addStretch(1);
    m_scroll = verticalScrollArea(content, QStringLiteral("keywordListScroll"));
    // The grid needs the scroll area to know which rows are in reach, since only those are built.
    m_grid->watch(m_scroll);
    column->addWidget(m_scroll, 1);
    listRow->addLayout(column, 1);
    m_panel = new QWidget;
    m_panel->setObjectName(QStringLiteral("keywordListPanel"));
    m_panel->setFixedWidth(PanelWidth);
    // Makes the style sheet background paint on a plain QWidget; the id selector in the sheet
    // keeps the colour off the child widgets.
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setStyleSheet(QStringLiteral("#keywordListPanel { background: rgba(158, 158, 158, 40); }"));
    // The layout installs itself on the panel. rebuildPanel() casts it back to QVBoxLayout without
    // a check, so the type has to stay the same there.
    new QVBoxLayout(m_panel);
    m_panel->hide();
    listRow->addWidget(m_panel);
    m_stack->addWidget(listArea);

    auto *bottom = new QWidget;
    bottom->setObjectName(QStringLiteral("keywordListBottom"));
    bottom->setFixedHeight(BottomHeight);
    bottom->setAttribute(Qt::WA_StyledBackground);
    bottom->setStyleSheet(QStringLiteral("#keywordListBottom { background: white; border-top: 0.5px solid %1; }")
                              .arg(Theme::LightGrey.name()));
    auto *bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(15, 0, 15, 0);
    bottomRow->setSpacing(20);
    CheckboxOptions allOptions;
    allOptions.labelText = str("全选");
    allOptions.onChanged = [this](bool checked) { setCheckAll(checked); };
    m_selectAll = new LabeledCheckbox(allOptions);
    m_selectAll->setObjectName(QStringLiteral("keywordListSelectAll"));
    bottomRow->addWidget(m_selectAll);
    const auto addBatchLink = [&](const QString &text, const QString &tooltip, const QString &name,
                                  std::function<void()> onTap) {
        QWidget *link = panelLink(text, name, std::move(onTap));
        link->setToolTip(tooltip);
        link->setAccessibleDescription(tooltip);
        bottomRow->addWidget(link);
    };
    addBatchLink(str("写文章"), str("通过所选关键词写文章"), QStringLiteral("keywordBatchWrite"), [this] { writeSelected(); });
    addBatchLink(str("统计"), str("统计文章数量"), QStringLiteral("keywordBatchCount"), [this] { countSelected(); });
    addBatchLink(str("删除"), str("删除所选关键词"), QStringLiteral("keywordBatchDelete"), [this] { deleteSelected(); });
    bottomRow->addStretch(1);

    PageFrameOptions options;
    options.body = m_stack;
    const QString name = m_group.text(NameKey);
    options.title = name.isEmpty() ? str("搜索结果") : name;
    options.actions = actions;
    options.bottomBar = bottom;
    // Until a check has found the group empty, leaving the page returns false.
    options.popResult = false;
    m_frame = PageFrame::fill(this, std::move(options));
    rebuild();
}

// First loads page 1, then settles whether the group is empty; the second step is skipped when the
// load failed or the page is gone. The rebuild handed over as the last argument passes the
// emptiness on to the frame, which updateEmptyOnLeave() does not do itself when there is no search
// text.
void KeywordListPage::opened()
{
    loadUnderOverlay(
        this,
        [this]() -> QCoro::Task<bool> {
            QPointer<KeywordListPage> guard(this);
            const bool loaded = co_await loadKeywordPage(1);
            if (!loaded || !guard)
                co_return false;
            co_await guard->updateEmptyOnLeave();
            co_return true;
        },
        [this] { rebuild(); });
}

qint64 KeywordListPage::gid() const
{
    return m_group.integer(IdKey, 0);
}

// Uses the loaded text, not the one in the field: a batch action must apply to the list the user
// sees. If "abc" was loaded and "abcd" typed without searching, the words still come from "abc".
QStringList KeywordListPage::words() const
{
    return keywordSearchWords(m_loadedKeyword);
}

// Page 1 starts a new load; any other number just asks the list for its next page, and the number
// itself is not passed on. The result is true also when the list skipped the call, so callers
// treat only the remaining outcomes as failure. No member is touched after the wait, hence no
// guard.
QCoro::Task<bool> KeywordListPage::loadKeywordPage(qint64 page)
{
    PagedList::Outcome outcome = PagedList::Outcome::Skipped;
    if (page == 1) {
        // The batch actions and the later pages go with this text.
        m_loadedKeyword = m_keyword;
        outcome = co_await m_list->reload();
    } else {
        outcome = co_await m_list->loadMore();
    }
    co_return outcome == PagedList::Outcome::Done || outcome == PagedList::Outcome::Skipped;
}

// Callers have to hand m_emptyOnLeave to the frame afterwards, by rebuild() or setPopResult(),
// because the branch without search text only sets the field.
QCoro::Task<void> KeywordListPage::updateEmptyOnLeave()
{
    if (m_loadedKeyword.isEmpty()) {
        m_emptyOnLeave = m_list->total() < 1;
        co_return;
    }
    // Under a search the list's total counts the matches only: the group's own
    // total decides whether it is empty.
    QPointer<KeywordListPage> guard(this);
    // Asks for the unfiltered list just to read its total. If a search finds 0 matches in a group
    // of 12 keywords, the list's total is 0 but this one is 12, so the group is not empty.
    const Map reply = co_await searchKeywords(gid(), 1, keywordSearchWords(QString()));
    // When the check fails, the former value stays rather than a guess.
    if (!guard || !ServiceReply::ok(reply))
        co_return;
    guard->m_emptyOnLeave = reply.integer(str("total")) < 1;
    guard->m_frame->setPopResult(guard->m_emptyOnLeave);
}

// The rows arrive through the list's signals, so nothing is drawn here. On failure the toast is
// not dismissed, since the list's failure report has put an error there. Emptiness is not checked
// again because searching does not change the group.
QCoro::Task<void> KeywordListPage::search()
{
    QPointer<KeywordListPage> guard(this);
    showLoadingToast();
    const bool loaded = co_await loadKeywordPage(1);
    if (guard && guard->isShown() && loaded)
        dismissLoadingToast();
}

// The dialog gives back no result, so page 1 is loaded again after it closes, whether or not
// anything was added.
QCoro::Task<void> KeywordListPage::showAddKeywordsDialog()
{
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return;
    QPointer<KeywordListPage> guard(this);
    co_await nav->openDialog(new KeywordAddDialog(gid()));
    if (!guard || !guard->isShown())
        co_return;
    // The guard is tested again after the load, since the page can vanish during that wait too.
    if (co_await guard->loadKeywordPage(1) && guard)
        co_await guard->updateEmptyOnLeave();
    if (guard)
        guard->m_frame->setPopResult(guard->m_emptyOnLeave);
}

// Splits at commas of both widths and at line breaks, and drops empty pieces: "a，b\nc,,d" gives a,
// b, c and d. Bars are left in place, so "a｜b" remains one entry with its synonyms. Spaces are not
// trimmed, so a line holding only a space counts as an entry.
QStringList KeywordListPage::keywordLines(const QString &text)
{
    QString all = text;
    all.replace(QStringLiteral("，"), QStringLiteral(","));
    QStringList lines;
    // "\r\n" stands first so that it matches as one break rather than two.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    for (const QString &piece : all.split(QLatin1Char(','))) {
        for (const QString &line : piece.split(lineBreak)) {
            if (!line.isEmpty())
                lines.append(line);
        }
    }
    return lines;
}

// The selection, group id and words are read only after the settings dialog has returned. When it
// returns no settings, nothing is sent.
QCoro::Task<void> KeywordListPage::writeSelected()
{
    if (m_selection.isEmpty()) {
        showInfoToast(str("请选择关键词"));
        co_return;
    }
    QPointer<KeywordListPage> guard(this);
    const std::optional<Map> settings = co_await keywordDialogOpeners().instruction(this, str("关键词写文章"), GptInstructionPreset());
    if (!guard || !guard->isShown() || !settings)
        co_return;
    showLoadingToast(str("正在添加写作任务"));
    const Map reply = co_await addKeywordWritingTasks(
        guard->m_selection, settings->integer(str("api_id")), settings->text(str("script")), guard->gid(),
        guard->words(), settings->list(str("cate_keys")), settings->text(str("publish")));
    if (!guard || !guard->isShown())
        co_return;
    if (ServiceReply::ok(reply))
        showInfoToast(str("已成功添加") + plainText(reply.value(str("total"))) + str("个写作任务"));
    else
        showInfoToast(ServiceReply::message(reply));
}

// The service counts first and the list is loaded afterwards; the other way round the rows would
// still carry the old counts.
QCoro::Task<void> KeywordListPage::countSelected()
{
    if (m_selection.isEmpty()) {
        showInfoToast(str("请选择关键词"));
        co_return;
    }
    QPointer<KeywordListPage> guard(this);
    showLoadingToast(str("统计文章"));
    const Map reply = co_await countKeywordArticles(m_selection, gid(), words());
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    // The counts come with the list: it loads again with the search text of
    // its last start, whatever the search field holds now.
    guard->m_list->reload();
}

// Nothing is sent until the user confirms; the request then runs in a coroutine started by the
// confirm callback.
QCoro::Task<void> KeywordListPage::deleteSelected()
{
    if (m_selection.isEmpty()) {
        showInfoToast(str("请选择关键词"));
        co_return;
    }
    QPointer<KeywordListPage> guard(this);
    std::function<void(Alert *)> onConfirm = [guard](Alert *alert) {
        alert->close();
        // This lambda captures nothing on purpose: a coroutine's captures belong to the closure
        // object, which is gone after the first suspension, whereas parameters are copied into the
        // coroutine frame and live as long as it does.
        [](QPointer<KeywordListPage> page) -> QCoro::Task<void> {
            if (!page || !page->isShown())
                co_return;
            // The copy is used for both the request and the removal of rows, so ticks changed
            // during the wait cannot make the list drop other rows than those named to the
            // service.
            const KeywordSelection selection = page->m_selection;
            showLoadingToast();
            const Map reply = co_await deleteKeywords(selection, page->gid(), page->words());
            if (!page || !page->isShown())
                co_return;
            if (!ServiceReply::ok(reply)) {
                showErrorToast(ServiceReply::message(reply));
                co_return;
            }
            page->removeSelected(selection);
            page->m_selection = KeywordSelection();
            page->m_selected = Map();
            // Has to follow removeSelected(), because without a search text it reads the total
            // that the removal has just lowered. The rebuild() below then hands the result to the
            // frame.
            co_await page->updateEmptyOnLeave();
            if (!page)
                co_return;
            page->rebuild();
            dismissLoadingToast();
        }(guard);
    };
    ConfirmDialogOptions options;
    options.desc = str("此操作无法撤销，是否确认删除选中关键词？");
    co_await showConfirmDialog(this, onConfirm, str("删除关键词"), options);
}

// Mirrors the selection's two modes on the loaded rows. With rows 1, 2 and 3, select-all with 2
// unticked removes 1 and 3; without select-all, ticking only 2 removes 2.
void KeywordListPage::removeSelected(const KeywordSelection &selection)
{
    if (selection.checkAll)
        removeRows([&selection](qint64 id) { return !selection.uncheckIds.contains(id); });
    else
        removeRows([&selection](qint64 id) { return selection.checkIds.contains(id); });
}

// Spares a reload by editing a copy of the rows and lowering the total by the number really taken
// out: 100 loaded rows of 250, with 3 removed, become 97 of 247.
void KeywordListPage::removeRows(const std::function<bool(qint64)> &removed)
{
    QList<Map> kept = m_list->rows();
    const qsizetype before = kept.size();
    kept.removeIf([&](const Map &row) { return removed(row.integer(IdKey)); });
    m_list->setRows(kept, m_list->total() - (before - kept.size()));
}

// Keeps a copy of the record, so the panel still has its data when a reload replaces the rows. An
// id that is not among the loaded rows is ignored.
void KeywordListPage::select(qint64 id)
{
    const Map *record = m_list->find(id);
    if (!record)
        return;
    m_selected = *record;
    rebuild();
}

// Without select-all, checkIds names the ticked rows; with it, uncheckIds names the exceptions,
// and the list not in use stays empty. Under select-all, unticking 5 gives uncheckIds {5}; ticking
// it again empties that list, and the 5 briefly added to checkIds is cleared, since select-all
// already covers it.
void KeywordListPage::setTicked(qint64 id, bool ticked)
{
    if (ticked) {
        if (!m_selection.checkIds.contains(id))
            m_selection.checkIds.append(id);
        m_selection.uncheckIds.removeAll(id);
        if (m_selection.checkAll)
            m_selection.checkIds.clear();
    } else {
        m_selection.checkIds.removeAll(id);
        if (m_selection.checkAll && !m_selection.uncheckIds.contains(id))
            m_selection.uncheckIds.append(id);
    }
    rebuild();
}

// Starts from a fresh selection, so single ticks and exceptions are forgotten in both directions.
void KeywordListPage::setCheckAll(bool checkAll)
{
    m_selection = KeywordSelection();
    m_selection.checkAll = checkAll;
    rebuild();
}

// Under select-all, rows of pages loaded later count as ticked at once, because only exceptions
// are stored.
bool KeywordListPage::isTicked(qint64 id) const
{
    return (m_selection.checkAll || m_selection.checkIds.contains(id)) && !m_selection.uncheckIds.contains(id);
}

void KeywordListPage::openArticles(qint64 id)
{
    const Map *record = m_list->find(id);
    Navigator *nav = Navigator::current();
    if (!record || !nav)
        return;
    nav->push(str("/article"), Map{{str("title"), str("关键词：") + record->text(NameKey)}, {str("keyword_id"), id}});
}

// Works on the row shown in the panel, not on the ticks. Its synonyms go to the dialog as separate
// keywords: "a|b" arrives as a and b.
QCoro::Task<void> KeywordListPage::writeSelectedKeyword()
{
    const QStringList synonyms = synonymsOf(m_selected.text(NameKey));
    QVariantList keywords;
    for (const QString &word : synonyms)
        keywords.append(word);
    Map arguments;
    arguments.insert(str("keywords"), keywords);
    co_await keywordDialogOpeners().writeArticles(this, arguments);
}

// Counts for the panel's keyword alone and puts the new number into its row, so no reload is
// needed. The search words are empty because the single id already names the target.
QCoro::Task<void> KeywordListPage::countSelectedKeyword()
{
    const qint64 id = m_selected.integer(IdKey);
    QPointer<KeywordListPage> guard(this);
    KeywordSelection one;
    one.checkIds = {id};
    showLoadingToast(str("统计文章"));
    const Map reply = co_await countKeywordArticles(one, gid(), keywordSearchWords(QString()));
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    Map counted;
    counted.insert(ArticlesKey, reply.value(str("total")));
    guard->m_list->update(id, counted);
    // Another row may have been tapped during the wait; its record must not receive this keyword's
    // count.
    if (guard->m_selected.integer(IdKey) == id)
        guard->m_selected.insert(ArticlesKey, reply.value(str("total")));
    guard->rebuild();
    dismissLoadingToast();
}

QCoro::Task<void> KeywordListPage::deleteSelectedKeyword()
{
    // Fixed before the dialog opens, so the keyword deleted is the one named in the question even
    // if another row is selected later.
    const qint64 id = m_selected.integer(IdKey);
    QPointer<KeywordListPage> guard(this);
    std::function<void(Alert *)> onConfirm = [guard, id](Alert *alert) {
        alert->close();
        [](QPointer<KeywordListPage> page, qint64 id) -> QCoro::Task<void> {
            if (!page || !page->isShown())
                co_return;
            KeywordSelection one;
            one.checkIds = {id};
            showLoadingToast();
            const Map reply = co_await deleteKeywords(one, page->gid(), keywordSearchWords(QString()));
            if (!page || !page->isShown())
                co_return;
            if (!ServiceReply::ok(reply)) {
                showErrorToast(ServiceReply::message(reply));
                co_return;
            }
            page->removeRows([id](qint64 rowId) { return rowId == id; });
            page->m_selected = Map();
            co_await page->updateEmptyOnLeave();
            if (!page)
                co_return;
            page->rebuild();
            dismissLoadingToast();
        }(guard, id);
    };
    ConfirmDialogOptions options;
    options.desc = str("是否删除关键词「") + m_selected.text(NameKey) + str("」？");
    co_await showConfirmDialog(this, onConfirm, str("删除关键词"), options);
}

// Looks the cell up by the id property that buildRow() puts on the card.
QWidget *KeywordListPage::rowWidget(qint64 id) const
{
    return m_grid->cellOfId(*m_list, KeywordIdProperty, id);
}

// The callbacks hold a QPointer and the id rather than the record, whose storage in the list may
// be replaced while the row still exists.
QWidget *KeywordListPage::buildRow(const Map &record)
{
    const qint64 id = record.integer(IdKey);
    const QString name = shownName(record.text(NameKey));
    QPointer<KeywordListPage> page(this);

    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    CheckboxOptions boxOptions;
    boxOptions.value = isTicked(id);
    boxOptions.onChanged = [page, id](bool ticked) {
        // Ticking leads to rebuild(), which replaces the rows including the checkbox now reporting
        // its change. Waiting for the next event loop turn lets its handler finish first. With the
        // page as context object, the call is dropped if the page is destroyed before that.
        if (page)
            QTimer::singleShot(0, page, [page, id, ticked] { page->setTicked(id, ticked); });
    };
    auto *box = new LabeledCheckbox(boxOptions);
    box->setObjectName(QStringLiteral("keywordRowBox"));
    box->box()->setAccessibleName(name);
    row->addWidget(box);
    TextOptions nameOptions;
    nameOptions.onTap = [page, id] {
        if (page)
            page->select(id);
    };
    QWidget *nameText = boldText(name, nameOptions);
    nameText->setObjectName(QStringLiteral("keywordRowName"));
    nameText->setAccessibleName(name);
    // The name takes the row's free width: the row is tappable up to the
    // count, and the count and chevron keep to the right.
    nameText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(nameText, 1);
    const qint64 articles = record.integer(ArticlesKey);
    // A count of zero or a missing one shows no link.
    if (articles > 0) {
        QWidget *count = panelLink(QString::number(articles), QStringLiteral("keywordRowArticles"), [page, id] {
            if (page)
                page->openArticles(id);
        });
        count->setToolTip(QString::number(articles) + str(" 篇文章"));
        row->addWidget(count);
    }
    row->addWidget(new IconGlyph(ChevronIcon, 18, Theme::TextGrey));

    CardOptions cardOptions;
    // The default of -1 and the test for an empty record keep a row from being highlighted while
    // nothing is selected.
    cardOptions.highlighted = m_selected.integer(IdKey, -1) == id && !m_selected.isEmpty();
    auto *card = new BorderedCard(inner, cardOptions);
    card->setObjectName(QStringLiteral("keywordRow"));
    card->setAccessibleName(name);
    card->setProperty(KeywordIdProperty, id);
    return card;
}

// Goes through loadKeywordPage(), where a page number other than 1 leads to the list's next page
// under the loaded search text.
QWidget *KeywordListPage::buildMoreCell()
{
    return listMoreCell(*m_list, QStringLiteral("keywordList"), this, [this] {
        if (isShown())
            loadKeywordPage(m_list->nextPage());
    });
}

// Redraws everything from the state and changes none of it, so it can be called after any change.
void KeywordListPage::rebuild()
{
    m_frame->setPopResult(m_emptyOnLeave);
    // One exception is enough to show the box unticked. Tapping it then selects all again and
    // clears the exceptions, as setCheckAll() starts afresh.
    const bool all = m_selection.checkAll && m_selection.uncheckIds.isEmpty();
    m_selectAll->rebuild(all);
    if (auto *label = qobject_cast<QLabel *>(m_selectAll->label()))
        label->setText(all ? str("取消全选") : str("全选"));
    m_selectAll->setAccessibleName(all ? str("取消全选") : str("全选"));
    m_selectAll->box()->setAccessibleName(all ? str("取消全选") : str("全选"));
    // Loaded rows against the total: with 100 of 250 loaded it reads "共发现 100/250 个关键词".
    const QString count = str("共发现 ") + QString::number(m_list->size()) + str("/")
                          + QString::number(m_list->total()) + str(" 个关键词");
    m_count->setText(count);
    m_count->setAccessibleName(count);
    rebuildPanel();
    if (m_list->isEmpty()) {
        // Drops the old cells as well, so none of them remains behind the empty state.
        m_grid->setCells(0, {});
        m_stack->setCurrentIndex(0);
        return;
    }
    m_stack->setCurrentIndex(1);
    // Every built row is built anew (its tick and highlight follow the state);
    // only rows in reach are built.
    m_grid->setListCells(*m_list, KeywordIdProperty, [this](const Map &record) { return buildRow(record); },
                         [this] { return buildMoreCell(); }, false);
}

// Empties the panel and fills it again from m_selected; without a selected record it stays hidden.
void KeywordListPage::rebuildPanel()
{
    auto *layout = static_cast<QVBoxLayout *>(m_panel->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Deleting a layout item does not delete its widget. The widget is hidden at once,
            // because deleteLater() waits for the event loop and the old links would otherwise
            // overlap the new ones until then. The stretch item has no widget, hence the test
            // above.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (m_selected.isEmpty()) {
        m_panel->hide();
        return;
    }
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(12);
    TextOptions nameOptions;
    nameOptions.maxLines = 10;
    const QString name = shownName(m_selected.text(NameKey));
    QWidget *nameText = boldText(name, nameOptions);
    nameText->setObjectName(QStringLiteral("keywordPanelName"));
    nameText->setAccessibleName(name);
    layout->addWidget(nameText);
    const qint64 id = m_selected.integer(IdKey);
    QPointer<KeywordListPage> page(this);
    layout->addWidget(panelLink(str("所有文章"), QStringLiteral("keywordPanelArticles"), [page, id] {
        if (page)
            page->openArticles(id);
    }));
    layout->addWidget(panelLink(str("写文章"), QStringLiteral("keywordPanelWrite"), [page] {
        if (page)
            page->writeSelectedKeyword();
    }));
    layout->addWidget(panelLink(str("统计文章数量"), QStringLiteral("keywordPanelCount"), [page] {
        if (page)
            page->countSelectedKeyword();
    }));
    layout->addWidget(panelLink(str("删除"), QStringLiteral("keywordPanelDelete"), [page] {
        if (page)
            page->deleteSelectedKeyword();
    }));
    layout->addStretch(1);
    m_panel->show();
}
