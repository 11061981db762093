/*
 * Shows the stored accounts as cards, or a hint when there are none. m_accounts is the list that
 * counts: loading and the dialog's results change it, and rebuild() then brings the cards in line
 * with it, reusing those it can. opened() starts the first load. A card's edit button opens the
 * account dialog with the record the card was built from, and the outcome returns through
 * insertAccount(), replaceAccount() or removeAccount().
 */
#include "sites/cdn/CloudflarePage.h"

#include "controls/ExtentGrid.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/PageFrame.h"
#include "sites/cdn/CdnApi.h"
#include "sites/cdn/CloudflareAccountDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMultiHash>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int CardMaxWidth = 300;
constexpr qreal CardAspectRatio = 3.0;
constexpr int CardSpacing = 10;
constexpr int GridMargin = 10;
constexpr int CardPadding = 5;
constexpr int TextLines = 2;
constexpr uint AddIcon = 0xF537;
constexpr int AddIconSize = 18;
constexpr int AddLabelPixels = 13;
constexpr uint EditIcon = 0xE3C9;
constexpr int EditIconSize = 14;
constexpr int EditButtonSize = 18;

const QString IdKey = QStringLiteral("id");

} // namespace

CloudflarePage::CloudflarePage(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("cloudflarePage"));

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("cloudflareBody"));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);

    // The hint and the scroll area share one layout; rebuild() shows one and hides the other,
    // depending on whether m_accounts is empty.
    m_empty = new EmptyStateView(QStringLiteral("暂无API，点击右上角新增。"), {}, body);
    m_empty->setObjectName(QStringLiteral("cloudflareEmpty"));
    bodyLayout->addWidget(m_empty);

    m_scroll = new QScrollArea(body);
    m_scroll->setObjectName(QStringLiteral("cloudflareScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so the grid has to fit its columns into it; with
    // the horizontal bar off, nothing can be scrolled sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("cloudflareGridContent"));
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(GridMargin, GridMargin, GridMargin, GridMargin);
    contentLayout->setSpacing(0);
    // Cells at most 300 wide, three times as wide as high. A few dozen
    // accounts is what an operator keeps: every card is built.
    m_grid = new ExtentGrid(CardMaxWidth, CardSpacing, CardAspectRatio, content);
    m_grid->setObjectName(QStringLiteral("cloudflareGrid"));
    contentLayout->addWidget(m_grid);
    // Takes the spare height, so that a few cards stay at the top.
    contentLayout->addStretch(1);
    m_scroll->setWidget(content);
    // Has to follow setWidget(), which switches the content's background filling on. With both
    // fills off, the background behind the scroll area shows through.
    m_scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    bodyLayout->addWidget(m_scroll);

    m_add = primaryButton(QStringLiteral("新增"), [this] { showCloudflareAccountDialog(this); });
    m_add->setObjectName(QStringLiteral("cloudflareAddButton"));
    m_add->setToolTip(QStringLiteral("新增Api"));
    m_add->setAccessibleName(QStringLiteral("新增"));
    m_add->setAccessibleDescription(QStringLiteral("新增Api"));
    QFont addFont = Theme::uiFont(AddLabelPixels);
    addFont.setBold(true);
    m_add->setFont(addFont);
    IconSpec addIcon;
    addIcon.code = AddIcon;
    addIcon.color = Theme::Surface;
    m_add->setIcon(glyphIcon(addIcon));
    m_add->setIconSize(QSize(AddIconSize, AddIconSize));

    PageFrameOptions options;
    options.body = body;
    options.title = QStringLiteral("Cloudflare");
    options.actions = {m_add};
    m_frame = PageFrame::fill(this, std::move(options));

    // The list is still empty here, so the page starts with the hint until a load fills it.
    rebuild();
}

void CloudflarePage::opened()
{
    // loadAccounts() changes m_accounts but not the cards, so rebuild() is handed over as a
    // separate step.
    loadUnderOverlay(this, [this] { return loadAccounts(); }, [this] { rebuild(); });
}

QCoro::Task<bool> CloudflarePage::loadAccounts()
{
    QPointer<CloudflarePage> guard(this);
    const Map reply = co_await searchCdnAccounts();
    // The page may have been left or destroyed during the request. The reply is then dropped
    // without a toast, even if it reports an error.
    if (!guard || !guard->isShown())
        co_return false;
    if (ServiceReply::code(reply) != 0) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    guard->m_accounts = mapsOf(reply.list(str("account_list")));
    co_return true;
}

void CloudflarePage::insertAccount(const Map &account)
{
    m_accounts.prepend(account);
    rebuild();
}

// Overwrites the matching record in place, so the account keeps its position in the grid. An id
// that is not in the list changes nothing. The id to look for is passed separately from the new
// record, so the match does not depend on what the reply contains.
void CloudflarePage::replaceAccount(qint64 id, const Map &account)
{
    for (Map &record : m_accounts) {
        if (record.integer(IdKey) == id)
            record = account;
    }
    rebuild();
}

void CloudflarePage::removeAccount(qint64 id)
{
    m_accounts.removeIf([id](const Map &record) { return record.integer(IdKey) == id; });
    rebuild();
}

QList<QWidget *> CloudflarePage::cards() const
{
    return m_grid->cells();
}

// A card is a snapshot: its texts, its "accountId" property and the record held by its edit button
// are set once and not updated later. That is why rebuild() makes a new card when a record
// differs, rather than changing the old one.
QWidget *CloudflarePage::buildCard(const Map &record)
{
    const QString name = record.text(QStringLiteral("name"));
    const QString account = record.map(QStringLiteral("api")).text(QStringLiteral("account"));

    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(4);

    auto *texts = new QWidget(row);
    auto *textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(2);
    TextOptions twoLines;
    twoLines.maxLines = TextLines;
    QWidget *nameText = boldText(name, twoLines);
    nameText->setObjectName(QStringLiteral("cloudflareCardName"));
    textColumn->addWidget(nameText);
    QWidget *accountText = greyText(account, twoLines);
    accountText->setObjectName(QStringLiteral("cloudflareCardAccount"));
    textColumn->addWidget(accountText);
    textColumn->addStretch(1);
    rowLayout->addWidget(texts, 1);

    IconSpec editIcon;
    editIcon.code = EditIcon;
    editIcon.size = EditIconSize;
    editIcon.color = Theme::Surface;
    auto *edit = new QToolButton(row);
    edit->setObjectName(QStringLiteral("cloudflareCardEdit"));
    edit->setIcon(glyphIcon(editIcon));
    edit->setIconSize(QSize(EditIconSize, EditIconSize));
    edit->setFixedSize(EditButtonSize, EditButtonSize);
    edit->setCursor(Qt::PointingHandCursor);
    edit->setAutoRaise(true);
    edit->setStyleSheet(QStringLiteral("QToolButton { background-color: rgba(0, 0, 0, 115); border: none;"
                                       " border-radius: 4px; padding: 0px; }"
                                       " QToolButton:hover { background-color: rgba(0, 0, 0, 150); }"));
    edit->setAccessibleName(QStringLiteral("修改Cloudflare"));
    edit->setAccessibleDescription(account);
    // Captures the record by value, so the button does not depend on a position in m_accounts,
    // which shifts when accounts are added or removed.
    connect(edit, &QToolButton::clicked, this, [this, record] { showCloudflareAccountDialog(this, record); });
    rowLayout->addWidget(edit, 0, Qt::AlignRight | Qt::AlignTop);

    CardOptions cardOptions;
    cardOptions.borderWidth = 0.5;
    cardOptions.padding = QMargins(CardPadding, CardPadding, CardPadding, CardPadding);
    auto *card = new BorderedCard(row, cardOptions);
    card->setObjectName(QStringLiteral("cloudflareCard"));
    card->setProperty("accountId", record.integer(IdKey));
    // Falls back to the account text, so that a card without a name still has something to be
    // announced by.
    card->setAccessibleName(name.isEmpty() ? account : name);
    card->setAccessibleDescription(account);
    return card;
}

// Matches cards by id and content, not by position. With accounts 1, 2, 3 on show, inserting 9 at
// the front gives 9, 1, 2, 3: only the card for 9 is built, though every other index has moved.
// Editing 2 then builds a new card for 2 alone.
void CloudflarePage::rebuild()
{
    // A card whose record has not changed is kept: a new, edited or deleted
    // account builds or drops one card, not the whole grid.
    QMultiHash<qint64, int> builtById;
    for (int i = 0; i < m_built.size(); ++i)
        builtById.insert(m_built[i].record.integer(IdKey), i);
    // Lets each old card be used once. If two identical records share id 7 and only one card
    // exists for it, the first record takes that card and the second gets a new one; without this
    // the same widget would stand in the grid twice.
    QList<bool> taken(m_built.size(), false);
    QList<BuiltCard> built;
    QList<QWidget *> cells;
    built.reserve(m_accounts.size());
    cells.reserve(m_accounts.size());
    for (const Map &record : std::as_const(m_accounts)) {
        QWidget *card = nullptr;
        const auto [from, to] = builtById.equal_range(record.integer(IdKey));
        for (auto it = from; it != to && !card; ++it) {
            const int index = it.value();
            // The QPointer is null once its card has been destroyed, so such an entry is passed
            // over. An equal id is not enough: after an edit the id is the same but the card's
            // contents are out of date.
            if (!taken[index] && m_built[index].card && m_built[index].record.sameOrder(record)) {
                taken[index] = true;
                card = m_built[index].card;
            }
        }
        if (!card)
            card = buildCard(record);
        built.append({record, card});
        cells.append(card);
    }
    // Only the cards now in use are remembered, so a dropped card cannot be picked up by a later
    // rebuild.
    m_built = built;
    m_grid->setCells(cells);
    const bool empty = m_accounts.isEmpty();
    m_empty->setVisible(empty);
    m_scroll->setVisible(!empty);
}
