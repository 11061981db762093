/*
 * Shows code snippets as editable tiles and sends each change to the service before it touches the
 * list. PagedList holds the records, and its changed signal leads to rebuild(), so the methods
 * that save, pin, delete or import change the list and leave the tiles alone. Unsaved typing is
 * kept apart in m_drafts, because a tile can be built again. A page can be closed or destroyed
 * while a request runs, so these methods hold it by QPointer, check it after the wait and copy
 * what they need later before it.
 */
#include "code/library/CodeListPage.h"

#include "code/library/CodeApi.h"
#include "code/library/CodeImportDialog.h"
#include "code/library/CodeLibraryControls.h"
#include "controls/list/ListPageBody.h"
#include "controls/list/PagedList.h"
#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/PageFrame.h"
#include "sites/LazyTileGrid.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int TileMaxWidth = 800;
constexpr int TileHeight = 120;
constexpr int TileSpacing = 10;
constexpr int CountLineOffset = 10;
// The box counts as ticked only at exactly this value. Unticking writes 0, so a "sort" the record
// had before it was pinned does not come back.
constexpr qint64 PinnedSort = 9999;
constexpr int CornerInset = 6;
constexpr int ButtonGap = 10;
constexpr uint ImportIcon = 0xE86F;
constexpr uint DeleteIcon = 0xF697;
constexpr uint SaveIcon = 0xE161;
// buildTile() writes the record's id to the card under this name, and the grid is given the same
// name to find a snippet's tile. Both sides must use one name and the same id.
const char *const SnippetIdProperty = "snippetId";

const QString IdKey = QStringLiteral("id");
const QString ContentKey = QStringLiteral("content");
const QString SortKey = QStringLiteral("sort");

// The number is the list's total, which can be larger than the count of rows loaded so far.
QString countText(qint64 total)
{
    return QStringLiteral("共发现 ") + QString::number(total) + QStringLiteral(" 条代码");
}

// The box's guard: the page pins, and the box goes back when it answers a value.
QCoro::Task<QVariant> pinFromBox(QPointer<CodeListPage> page, qint64 id, bool pinned)
{
    // The box may outlive the page's pointer, so this is tested before the call. Any valid value
    // makes the box go back, and true is just such a value. The arguments are taken by value,
    // since a coroutine keeps its own copy of those while it waits.
    if (!page)
        co_return QVariant(true);
    co_return co_await page->pinSnippet(id, pinned);
}

} // namespace

CodeListPage::CodeListPage(Map group, QString keyword, QWidget *parent)
    : Page(parent)
    , m_group(std::move(group))
    , m_keyword(std::move(keyword))
{
    setObjectName(QStringLiteral("codeListPage"));
    // Taken once from the values given at the start. Text typed into the search box later changes
    // m_keyword but not the route argument.
    setRouteArgument(Map{{QStringLiteral("group"), QVariant::fromValue(m_group)},
                         {QStringLiteral("keyword"), m_keyword}});

    // The service chooses the page size: an empty page or the total ends the paging.
    m_list = new PagedList(QStringLiteral("code_list"), 0, this);
    // The keyword is read at each fetch, not when the function is set, so search() needs only to
    // reload. A page without a group sends the id 0.
    m_list->setFetch([this](int page) { return searchCodeSnippets(m_group.integer(str("id"), 0), m_keyword, page); });
    m_list->setFailureReport([this](const QString &message) {
        if (isShown())
            showErrorToast(message);
    });
    connect(m_list, &PagedList::changed, this, &CodeListPage::rebuild);

    m_searchBox = new SearchBox(
        QStringLiteral("关键词搜索代码..."), m_keyword, [this](const QString &text) { m_keyword = text; },
        [this] { search(); });
    m_searchBox->setObjectName(QStringLiteral("codeListSearch"));
    QList<QWidget *> actions{m_searchBox};
    // New snippets need a group to go into, so a keyword search has no import button and m_import
    // stays nullptr there.
    if (!m_group.isEmpty()) {
        m_import = primaryButton(QStringLiteral("插入代码"), [this] { showCodeImportDialog(); });
        m_import->setObjectName(QStringLiteral("codeListImport"));
        m_import->setToolTip(QStringLiteral("插入代码"));
        IconSpec importIcon;
        importIcon.code = ImportIcon;
        importIcon.color = Theme::Surface;
        m_import->setIcon(glyphIcon(importIcon));
        m_import->setIconSize(QSize(18, 18));
        actions.append(m_import);
    }

    m_stack = new QStackedWidget;
    m_stack->setObjectName(QStringLiteral("codeListBody"));
    m_empty = new EmptyStateView(QStringLiteral("暂无代码，点击右上角导入代码。"));
    m_empty->setObjectName(QStringLiteral("codeListEmpty"));
    m_stack->addWidget(emptyStateHolder(m_empty));

    auto *listColumn = new QWidget;
    auto *column = new QVBoxLayout(listColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    TextOptions countOptions;
    countOptions.maxLines = 1;
    // The cast relies on smallText() giving an ElidedLabel for these options, and the pointer is
    // used at once. Whoever changes the options must keep that so.
    m_count = qobject_cast<ElidedLabel *>(smallText(countText(0), countOptions));
    m_count->setObjectName(QStringLiteral("codeListCount"));
    column->addWidget(m_count);

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 10, 10);
    contentLayout->setSpacing(0);
    m_grid = new LazyTileGrid(TileMaxWidth, TileSpacing, 1.0, content);
    m_grid->setObjectName(QStringLiteral("codeListGrid"));
    m_grid->setFixedCellHeight(TileHeight);
    contentLayout->addWidget(m_grid);
    contentLayout->addStretch(1);
    m_scroll = verticalScrollArea(content, QStringLiteral("codeListScroll"));
    // The grid builds tiles by what is in sight, so it has to know the scroll area it sits in.
    m_grid->watch(m_scroll);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { showScrollOffset(value); });
    column->addWidget(m_scroll, 1);
    m_stack->addWidget(listColumn);

    PageFrameOptions options;
    options.body = m_stack;
    // A keyword search has an empty group and so no name, and the page is then titled as search
    // results. A group with an empty name gets the same title.
    const QString name = m_group.text(QStringLiteral("name"));
    options.title = name.isEmpty() ? QStringLiteral("搜索结果") : name;
    options.actions = actions;
    m_frame = PageFrame::fill(this, std::move(options));
    // Nothing has been loaded yet, so this first call puts the empty view in front and the count
    // at 0. It must come after the stack, count line, scroll area and grid exist, as it uses all
    // four.
    rebuild();
}

void CodeListPage::opened()
{
    reloadUnderOverlay(m_list, [this] { return isShown(); });
}

QCoro::Task<bool> CodeListPage::loadCodeSnippets()
{
    const PagedList::Outcome outcome = co_await m_list->loadMore();
    co_return outcome == PagedList::Outcome::Done || outcome == PagedList::Outcome::Skipped;
}

void CodeListPage::search()
{
    // An empty box leaves the shown list as it is, on a group's page as well.
    if (m_keyword.isEmpty())
        return;
    m_list->reload();
}

QCoro::Task<void> CodeListPage::showCodeImportDialog()
{
    QPointer<CodeListPage> guard(this);
    const qint64 gid = m_group.integer(str("id"), 0);
    const std::optional<QList<Map>> added = co_await openCodeImportDialog(gid);
    // An empty optional means the dialog gave no records. The page is tested first because it may
    // have gone while the dialog was open.
    if (!guard || !guard->isShown() || !added)
        co_return;
    // The total grows by the number added, without a new request. With 20 of 57 rows loaded and 3
    // snippets imported, the list has 23 rows and a total of 60, the 3 new ones in front.
    QList<Map> snippets = *added;
    snippets.append(guard->m_list->rows());
    guard->m_list->setRows(snippets, guard->m_list->total() + added->size());
}

QCoro::Task<void> CodeListPage::saveSnippet(qint64 id)
{
    // The text is read from the tile's own field, so a snippet whose tile is not built cannot be
    // saved.
    QWidget *tile = tileOf(id);
    const Map *record = m_list->find(id);
    if (!tile || !record)
        co_return;
    auto *form = tile->findChild<Form *>();
    auto *field = tile->findChild<AppTextField *>(str("codeSnippetField"));
    if (!form || !field || !form->validate())
        co_return;
    QPointer<CodeListPage> guard(this);
    // Text and sort are copied before the wait. The record pointer leads into the list, which may
    // change during the request, and the tile with its field may be gone by then.
    const QString text = field->text();
    const qint64 sort = record->integer(str("sort"), 0);
    showLoadingToast(str("保存代码"));
    const Map reply = co_await updateCodeSnippet(id, text, sort);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    Map saved;
    saved.insert(str("content"), text);
    guard->m_list->update(id, saved);
    // Typing can go on during the request. If "abc" was sent and the field now holds "abcd", the
    // draft differs from the saved text and is kept, otherwise the extra letter would be lost when
    // the tile is built anew.
    if (guard->m_drafts.value(id) == text)
        guard->m_drafts.remove(id);
    showSuccessToast(str("已保存"));
}

QCoro::Task<QVariant> CodeListPage::pinSnippet(qint64 id, bool pinned)
{
    const Map *record = m_list->find(id);
    if (!record)
        co_return QVariant(true);
    QPointer<CodeListPage> guard(this);
    // The stored content goes, not what the field holds now.
    const QString content = record->text(str("content"));
    // The sort is sent together with the content, so pinning repeats the stored text. An unsaved
    // draft is neither sent nor removed.
    const qint64 sort = pinned ? PinnedSort : 0;
    showLoadingToast();
    const Map reply = co_await updateCodeSnippet(id, content, sort);
    if (!guard || !guard->isShown())
        co_return QVariant();
    if (!ServiceReply::ok(reply)) {
        showInfoToast(ServiceReply::message(reply));
        // The box shows the record's "sort" again.
        co_return QVariant(true);
    }
    // The record takes the new sort before the box gets its answer, so a tile built later from the
    // record shows the same state as the box.
    Map saved;
    saved.insert(str("sort"), sort);
    guard->m_list->update(id, saved);
    dismissLoadingToast();
    co_return QVariant();
}

QCoro::Task<void> CodeListPage::confirmDeleteSnippet(qint64 id)
{
    QPointer<CodeListPage> guard(this);
    std::function<void(Alert *)> onConfirm = [guard, id](Alert *alert) {
        QPointer<Alert> confirmation(alert);
        // The coroutine takes its data as parameters, not captures. Captures live in the lambda
        // object, which is gone after this call returns, while parameters are copied into the
        // coroutine and last through the wait. The call at the end starts it at once, and nobody
        // awaits it.
        [](QPointer<CodeListPage> page, QPointer<Alert> confirmation, qint64 id) -> QCoro::Task<void> {
            if (!page || !page->isShown())
                co_return;
            showLoadingToast();
            const Map reply = co_await deleteCodeSnippet(id);
            if (!page || !page->isShown())
                co_return;
            // A failure leaves the confirmation open, so the operator can try again or cancel.
            if (!ServiceReply::ok(reply)) {
                showErrorToast(ServiceReply::message(reply));
                co_return;
            }
            dismissLoadingToast();
            // The row is found by id: the list may have moved meanwhile.
            page->m_drafts.remove(id);
            page->m_list->remove(id);
            // The dialog closes only after the deletion succeeded. It may have been closed during
            // the request, hence the weak pointer.
            if (confirmation)
                confirmation->close();
        }(guard, confirmation, id);
    };
    ConfirmDialogOptions options;
    options.desc = str("确认删除当前代码？");
    co_await showConfirmDialog(this, onConfirm, str("删除代码"), options);
}

QWidget *CodeListPage::tileOf(qint64 id) const
{
    return m_grid->cellOfId(*m_list, SnippetIdProperty, id);
}

QWidget *CodeListPage::buildTile(const Map &record)
{
    const qint64 id = record.integer(IdKey);
    QPointer<CodeListPage> page(this);

    auto *inner = new QWidget;
    auto *form = new Form(inner);
    // The field, the box row and the button row all go into cell (0, 0) and lie over each other.
    // Alignment moves the two rows into their corners, and the field's padding keeps its text
    // clear of them.
    auto *grid = new QGridLayout(inner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    AppTextFieldOptions fieldOptions;
    fieldOptions.hint = QStringLiteral("请输入代码");
    fieldOptions.maxLines = 10;
    // The test is contains(), not whether the draft has text: a field the operator has emptied
    // stays empty when the tile is built anew and does not fall back to the stored content.
    fieldOptions.value = m_drafts.contains(id) ? m_drafts.value(id) : record.text(ContentKey);
    // Room for the buttons at the top right and the box at the bottom left.
    fieldOptions.contentPadding = QMargins(10, 8, 60, 30);
    // Each tile has a form of its own, so saving one snippet checks only that snippet's field.
    fieldOptions.form = form;
    fieldOptions.validator = [](const QString &text) -> std::optional<QString> {
        if (text.isEmpty())
            return QStringLiteral("请输入代码");
        return std::nullopt;
    };
    // Every edit goes straight to the drafts. The callbacks of a tile capture the id and a weak
    // page pointer, not the record, whose reference is valid only during this call.
    fieldOptions.onChanged = [page, id](const QString &text) {
        if (page)
            page->m_drafts.insert(id, text);
    };
    auto *field = new AppTextField(fieldOptions, inner);
    field->setObjectName(QStringLiteral("codeSnippetField"));
    field->editor()->setAccessibleName(QStringLiteral("代码"));
    field->editor()->setAccessibleDescription(QStringLiteral("请输入代码"));
    // The field fills the tile; ten lines scroll inside it.
    field->setMinimumHeight(0);
    field->setMaximumHeight(QWIDGETSIZE_MAX);
    grid->addWidget(field, 0, 0);

    auto *label = new QLabel(QStringLiteral("优先插入"));
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(Theme::Text.name()));
    CheckboxOptions boxOptions;
    boxOptions.value = record.integer(SortKey) == PinnedSort;
    boxOptions.size = 18;
    boxOptions.label = label;
    boxOptions.labelText = QStringLiteral("优先插入");
    boxOptions.guard = [page, id](bool pinned) { return pinFromBox(page, id, pinned); };
    auto *box = new LabeledCheckbox(boxOptions, inner);
    box->setObjectName(QStringLiteral("codeSnippetPin"));
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(CornerInset + 4, 0, 0, CornerInset);
    bottom->addWidget(box, 0, Qt::AlignLeft | Qt::AlignBottom);
    bottom->addStretch(1);
    grid->addLayout(bottom, 0, 0, Qt::AlignLeft | Qt::AlignBottom);

    QToolButton *remove = darkSquareButton(DeleteIcon, QStringLiteral("删除代码"), [page, id] {
        if (page)
            page->confirmDeleteSnippet(id);
    });
    remove->setObjectName(QStringLiteral("codeSnippetDelete"));
    remove->setParent(inner);
    QToolButton *save = darkSquareButton(SaveIcon, QStringLiteral("保存"), [page, id] {
        if (page)
            page->saveSnippet(id);
    });
    save->setObjectName(QStringLiteral("codeSnippetSave"));
    save->setParent(inner);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, CornerInset, CornerInset, 0);
    top->setSpacing(ButtonGap);
    top->addWidget(remove);
    top->addWidget(save);
    grid->addLayout(top, 0, 0, Qt::AlignRight | Qt::AlignTop);
    // The three controls share the field's cell and must lie above it, or the field would cover
    // them and take their clicks.
    box->raise();
    remove->raise();
    save->raise();

    CardOptions cardOptions;
    cardOptions.borderWidth = 0.5;
    auto *card = new BorderedCard(inner, cardOptions);
    card->setObjectName(QStringLiteral("codeSnippetTile"));
    card->setProperty(SnippetIdProperty, id);
    return card;
}

QWidget *CodeListPage::buildMoreTile()
{
    return listMoreCell(*m_list, QStringLiteral("codeList"), this, [this] {
        if (isShown())
            loadCodeSnippets();
    });
}

void CodeListPage::rebuild()
{
    const QString count = countText(m_list->total());
    // The shown text is altered to let the line break, so the accessible name gets the plain text.
    m_count->setText(withBreakOpportunities(count));
    m_count->setAccessibleName(count);
    showScrollOffset(m_scroll->verticalScrollBar()->value());
    if (m_list->isEmpty()) {
        // Giving the grid no cells also drops tiles of the earlier list. Index 0 is the empty view
        // and index 1 the list, by the order in which the constructor added them.
        m_grid->setCells(0, {});
        m_stack->setCurrentIndex(0);
        return;
    }
    m_stack->setCurrentIndex(1);
    // Built tiles stay with their snippet (found by id); the extra tile is built anew.
    m_grid->setListCells(*m_list, SnippetIdProperty, [this](const Map &record) { return buildTile(record); },
                         [this] { return buildMoreTile(); }, true);
}

void CodeListPage::showScrollOffset(int offset)
{
    m_offset = offset;
    // The count line is shown only near the top: at offset 9 it is visible, at 10 it is hidden and
    // its height goes to the scroll area below it.
    m_count->setVisible(m_offset < CountLineOffset);
}
