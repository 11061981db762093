/*
 * Shows the site codes as tiles and keeps them in step with one list. The search box writes its
 * text into m_searchText, the list's fetch reads it from there, and each change the list signals
 * ends in rebuild(), which switches between the empty view and the tile grid. Tapping a tile opens
 * the editor and waits for it; what comes back changes a single row by id. Adding a code drops
 * this page for a new one instead.
 */
#include "code/sites/SiteCodePage.h"

#include "controls/list/ListPageBody.h"
#include "controls/list/PagedList.h"
#include "code/sites/SiteCodeApi.h"
#include "controls/ElidedLabel.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"
#include "sites/LazyTileGrid.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int TileMaxWidth = 300;
constexpr int TileSpacing = 10;
constexpr int TileMargin = 10; // around the grid, off the side navigation too
constexpr qreal TileAspect = 3.0;
constexpr int TilePadding = 15;
constexpr uint AddIcon = 0xF537;
constexpr uint ChevronIcon = 0xE5CC;
constexpr int ChevronSize = 20;
// buildTile() stores the code's id on the card under this property and tileOf() looks cells up by
// it, so both must use the same name.
const char *const CodeIdProperty = "siteCodeId";

const QString IdKey = QStringLiteral("id");

} // namespace

SiteCodePage::SiteCodePage(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("siteCodePage"));

    // One page without a total; a failed search leaves the codes shown.
    m_list = new PagedList(QStringLiteral("code_list"), 0, this);
    m_list->setTotalKey(QString());
    m_list->setKeepRowsUntilReply(true);
    // The text is read when a request starts, not when the fetch is set, so a reload from any path
    // uses what the box last handed over. The page number is ignored, as one request brings the
    // whole list.
    m_list->setFetch([this](int) { return searchSiteCodes(m_searchText); });
    // A reply can arrive after the page has left the screen; its error must not pop up over
    // another page.
    m_list->setFailureReport([this](const QString &message) {
        if (isShown())
            showErrorToast(message);
    });
    // Every tile is built anew: a code handed back by its editor may carry a new name.
    connect(m_list, &PagedList::changed, this, &SiteCodePage::rebuild);
    connect(m_list, &PagedList::rowChanged, this, &SiteCodePage::rebuild);

    m_searchBox = new SearchBox(
        QStringLiteral("搜索网站域名、标题..."), QString(), [this](const QString &text) { m_searchText = text; },
        [this] { search(); });
    m_searchBox->setObjectName(QStringLiteral("siteCodeSearch"));

    m_add = primaryButton(QStringLiteral("新增"), [this] { addCode(); });
    m_add->setObjectName(QStringLiteral("siteCodeAdd"));
    m_add->setToolTip(QStringLiteral("新增代码"));
    IconSpec addIcon;
    addIcon.code = AddIcon;
    addIcon.color = Theme::Surface;
    m_add->setIcon(glyphIcon(addIcon));
    m_add->setIconSize(QSize(18, 18));

    m_stack = new QStackedWidget;
    m_stack->setObjectName(QStringLiteral("siteCodeBody"));
    m_empty = new EmptyStateView(QStringLiteral("暂无代码，点击右上角新增代码。"));
    m_empty->setObjectName(QStringLiteral("siteCodeEmpty"));
    // Added first, so it has index 0, which rebuild() relies on. The stack's page is the holder,
    // not m_empty itself.
    m_stack->addWidget(emptyStateHolder(m_empty));

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(TileMargin, 5, TileMargin, TileMargin);
    contentLayout->setSpacing(0);
    m_grid = new LazyTileGrid(TileMaxWidth, TileSpacing, TileAspect, content);
    m_grid->setObjectName(QStringLiteral("siteCodeGrid"));
    contentLayout->addWidget(m_grid);
    // The stretch takes the height left over, so a few tiles stay at the top instead of spreading
    // out.
    contentLayout->addStretch(1);
    m_scroll = verticalScrollArea(content, QStringLiteral("siteCodeScroll"));
    m_grid->watch(m_scroll);
    m_stack->addWidget(m_scroll);

    PageFrameOptions options;
    options.body = m_stack;
    options.title = QStringLiteral("广告和代码");
    options.actions = {m_searchBox, m_add};
    m_frame = PageFrame::fill(this, std::move(options));
    // The list is still empty here, so this puts up the empty view until a load brings rows.
    rebuild();
}

void SiteCodePage::opened()
{
    reloadUnderOverlay(m_list, [this] { return isShown(); });
}

QCoro::Task<bool> SiteCodePage::loadSiteCodes()
{
    // co_await binds tighter than ==, so the awaited outcome is compared; every outcome other than
    // Done answers false.
    co_return co_await m_list->reload() == PagedList::Outcome::Done;
}

void SiteCodePage::search()
{
    // Only a truly empty text is refused; a single space goes through. opened() skips this check,
    // so the first load can run with no text.
    if (m_searchText.isEmpty()) {
        showInfoToast(QStringLiteral("请输入网站域名或标题"));
        return;
    }
    reloadUnderOverlay(m_list, [this] { return isShown(); });
}

QCoro::Task<void> SiteCodePage::openCode(qint64 id)
{
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return;
    // The page may be destroyed while the editor is open, so the guard is tested before any member
    // is touched after the await.
    QPointer<SiteCodePage> guard(this);
    Map argument;
    argument.insert(str("code_id"), id);
    const QVariant result = co_await nav->push(str("/code/web_detail"), argument);
    if (!guard || !guard->isShown() || !isMapValue(result))
        co_return;
    // An empty map leaves the list alone. For a deletion the presence of "is_delete" decides and
    // its value is not read; any other map takes the place of the row.
    const Map record = toMap(result);
    if (record.isEmpty())
        co_return;
    // The tapped record is found by id: the list may have been reloaded meanwhile.
    if (record.contains(str("is_delete")))
        guard->m_list->remove(id);
    else
        guard->m_list->replace(id, record);
}

QCoro::Task<void> SiteCodePage::addCode()
{
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return;
    QPointer<SiteCodePage> guard(this);
    // No argument is passed, unlike in openCode(), and the result is ignored: the page is renewed
    // even when the editor closed without saving.
    co_await nav->push(str("/code/web_detail"));
    // replaceTop() acts on whatever page is on top, so this one must be there. If the editor went
    // on to another page, that page would be replaced instead.
    if (!guard || !guard->isShown() || nav->topPage() != guard.data())
        co_return;
    // A new instance loads the list afresh.
    nav->replaceTop(str("/code/web"));
}

QWidget *SiteCodePage::tileOf(qint64 id) const
{
    return m_grid->cellOfId(*m_list, CodeIdProperty, id);
}

// The grid calls this with a row index. Id and name are copied out because the tap handler
// outlives the reference to the row, which a reload can replace.
QWidget *SiteCodePage::buildTile(int index)
{
    const Map &record = m_list->at(index);
    const qint64 id = record.integer(IdKey);
    const QString name = record.text(QStringLiteral("name"));

    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    QWidget *nameText = boldText(name);
    nameText->setObjectName(QStringLiteral("siteCodeName"));
    // The name takes the width; the chevron stands at the right end.
    nameText->setSizePolicy(QSizePolicy::Expanding, nameText->sizePolicy().verticalPolicy());
    layout->addWidget(nameText, 1);
    auto *chevron = new IconGlyph(ChevronIcon, ChevronSize, Theme::TextGrey);
    chevron->setObjectName(QStringLiteral("siteCodeChevron"));
    layout->addWidget(chevron, 0, Qt::AlignVCenter);

    QPointer<SiteCodePage> page(this);
    // The task openCode() returns is dropped; a QCoro task starts at once and runs on without an
    // owner. The right padding is 15 - 5 = 10, narrower than the left.
    auto *tap = new TapArea(row, [page, id] {
        if (page)
            page->openCode(id);
    }, QMargins(TilePadding, 0, TilePadding - 5, 0));
    tap->setObjectName(QStringLiteral("siteCodeTileTap"));
    // The whole tile answers, not only its name's width.
    tap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    tap->setAccessibleName(name);

    CardOptions cardOptions;
    cardOptions.borderWidth = 0.5;
    auto *card = new BorderedCard(tap, cardOptions);
    card->setObjectName(QStringLiteral("siteCodeTile"));
    card->setAccessibleName(name);
    card->setProperty(CodeIdProperty, id);
    return card;
}

// The grid keeps the builder and calls it as tiles come near sight, and the builder reads the list
// at that moment. Cell count and rows must therefore match, which is why every list change has to
// pass through here.
void SiteCodePage::rebuild()
{
    if (m_list->isEmpty()) {
        m_grid->setCells(0, {});
        m_stack->setCurrentIndex(0);
        return;
    }
    m_stack->setCurrentWidget(m_scroll);
    m_grid->setCells(m_list->size(), [this](int index) { return buildTile(index); });
}
