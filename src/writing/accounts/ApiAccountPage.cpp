/*
 * Loads the accounts into m_accounts and draws them as wrapped cards under three headings.
 * opened() starts the load and passes rebuild() along as the step that draws, which throws the old
 * cards away and makes new ones. Each card's handlers hold an index into m_accounts and not a
 * record, so a change that moves records must be followed by a redraw. The handlers open the
 * account dialog and wait for its answer: setUp() and a deletion reopen the whole page, while
 * edit() and add() patch the list and call rebuild().
 */
#include "writing/accounts/ApiAccountPage.h"

#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"
#include "writing/accounts/AccountApi.h"
#include "writing/accounts/ApiAccountDialog.h"
#include "writing/accounts/ApiAccountRecords.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using ApiAccounts::CardKind;

namespace {

constexpr int CardHeight = 130;
constexpr int CardWidth = 370;
constexpr int TranslationCardWidth = 380;
constexpr int CardSpacing = 10;
constexpr int PageMargin = 20;
constexpr int TitlePixels = 16;
constexpr uint AddIcon = 0xF537;
constexpr uint EditIcon = 0xE3C9;
constexpr int ButtonIconSize = 14;
constexpr int ButtonSize = 20;
constexpr int ButtonGap = 15;

// These texts are compared with what ApiAccounts::sectionOf() returns, so both places must change
// together. The order is the order on the page, and rebuild() relies on index 2 being the
// translation section.
const QString Sections[] = {QStringLiteral("文本生成"), QStringLiteral("图片生成"), QStringLiteral("翻译")};

// Cards of one size side by side, wrapping into as many rows as they need.
class CardWrap : public QWidget
{
public:
    CardWrap(QSize cardSize, QWidget *parent)
        : QWidget(parent)
        , m_cardSize(cardSize)
    {
        // The height is not negotiable for the layout: place() fixes it from the number of rows.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // The wrap becomes the card's parent and so its owner. The size is set before place() runs,
    // which only moves cards.
    void addCard(QWidget *card)
    {
        card->setParent(this);
        card->setFixedSize(m_cardSize);
        m_cards.append(card);
        place(width());
        updateGeometry();
    }

    // Rounds the row count up. At width 760 two cards of 370 fit, so five cards need (5 + 2 - 1) /
    // 2 = 3 rows, which is 3 * 130 + 2 * 10 = 410 pixels. Without cards the height is 0, not a
    // negative gap.
    int heightForWidth(int width) const override
    {
        if (m_cards.isEmpty())
            return 0;
        const int rows = (int(m_cards.size()) + columns(width) - 1) / columns(width);
        return rows * m_cardSize.height() + (rows - 1) * CardSpacing;
    }
    QSize sizeHint() const override { return {m_cardSize.width(), heightForWidth(width())}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // place() changes the height and so causes another resize event. The width is the same
        // then, the height comes out equal, and it ends there.
        place(event->size().width());
    }

private:
    // A row of n cards has only n - 1 gaps, so one gap is added to the width before dividing. With
    // cards of 370, width 750 gives 760 / 380 = 2 columns and 749 gives 1. The minimum of 1 keeps
    // a narrow page from dividing by zero in the callers.
    int columns(int width) const { return qMax(1, (width + CardSpacing) / (m_cardSize.width() + CardSpacing)); }
    void place(int width)
    {
        const int perRow = columns(width);
        for (int i = 0; i < m_cards.size(); ++i) {
            // With two cards per row, card 3 lands in column 1 of row 1: x = 380, y = 140 for
            // cards of 370 by 130.
            const int x = (i % perRow) * (m_cardSize.width() + CardSpacing);
            const int y = (i / perRow) * (m_cardSize.height() + CardSpacing);
            m_cards[i]->move(x, y);
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            m_cards[i]->show();
        }
        // As high as its rows at this width; the column above lays out again.
        setFixedHeight(heightForWidth(width));
    }

    QSize m_cardSize;
    QList<QWidget *> m_cards;
};

// The name is the same on every card, so the description carries the card's title to tell the
// buttons apart for assistive tools.
QToolButton *smallButton(uint code, const QString &name, const QString &description, QWidget *parent)
{
    IconSpec icon;
    icon.code = code;
    icon.size = ButtonIconSize;
    icon.color = Theme::Surface;
    auto *button = new QToolButton(parent);
    button->setIcon(glyphIcon(icon));
    button->setIconSize(QSize(ButtonIconSize, ButtonIconSize));
    button->setFixedSize(ButtonSize, ButtonSize);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton { background-color: rgba(0, 0, 0, 115); border: none;"
                                         " border-radius: 4px; padding: 0px; }"
                                         " QToolButton:hover { background-color: rgba(0, 0, 0, 150); }"));
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setAccessibleDescription(description);
    return button;
}

QWidget *greyLine(const QString &text, const QString &objectName)
{
    TextOptions options;
    options.maxLines = 1;
    QWidget *line = greyText(text, options);
    line->setObjectName(objectName);
    return line;
}

} // namespace

ApiAccountPage::ApiAccountPage(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("apiAccountPage"));

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("apiAccountScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, and with no horizontal bar the cards wrap instead
    // of running off the side.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("apiAccountContent"));
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(PageMargin, 0, PageMargin, PageMargin);
    m_column->setSpacing(0);
    scroll->setWidget(m_content);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which switches this property on for the widget it receives.
    m_content->setAutoFillBackground(false);

    PageFrameOptions options;
    options.body = scroll;
    options.title = QStringLiteral("接口设置");
    m_frame = PageFrame::fill(this, std::move(options));

    // The list is still empty, so this draws the three headings alone; the cards come once
    // opened() has loaded the accounts.
    rebuild();
}

void ApiAccountPage::opened()
{
    // Loading and drawing are handed over as separate steps: loadAccounts() changes only the data,
    // and rebuild() reads it.
    loadUnderOverlay(this, [this] { return loadAccounts(); }, [this] { rebuild(); });
}

QCoro::Task<bool> ApiAccountPage::loadAccounts()
{
    QPointer<ApiAccountPage> guard(this);
    const Map reply = co_await searchApiAccounts();
    // The page may have been left or destroyed during the request. False then means only that
    // there is nothing to draw; no error is shown.
    if (!guard || !guard->isShown())
        co_return false;
    if (ServiceReply::code(reply) != 0) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    guard->m_accounts = mapsOf(reply.list(str("account_list")));
    co_return true;
}

// The pointers are good until the next rebuild(), which schedules these widgets for deletion.
QList<QWidget *> ApiAccountPage::cards(const QString &section) const
{
    QList<QWidget *> found;
    for (const auto &[name, card] : m_cards) {
        if (name == section)
            found.append(card);
    }
    return found;
}

void ApiAccountPage::rebuild()
{
    // Cleared first, so that cards() never hands out a widget that is about to be deleted.
    m_cards.clear();
    // takeAt() passes the layout item to the caller but not its widget, so both are disposed of
    // here. The widget is hidden at once because deleteLater() leaves it alive until the event
    // loop runs again, which also lets a handler of an old card finish.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const QString &section : Sections) {
        QWidget *heading = sectionHeading(section);
        heading->setObjectName(QStringLiteral("apiSection"));
        m_column->addWidget(heading);
        const int width = section == Sections[2] ? TranslationCardWidth : CardWidth;
        auto *wrap = new CardWrap(QSize(width, CardHeight), m_content);
        wrap->setObjectName(QStringLiteral("apiSectionCards"));
        // i is the place in the whole list, not within the section, because the card's handlers
        // use it on m_accounts. A record whose section is empty matches no heading: it stays in
        // the list but gets no card.
        for (int i = 0; i < m_accounts.size(); ++i) {
            if (ApiAccounts::sectionOf(m_accounts[i]) != section)
                continue;
            QWidget *card = buildCard(i);
            wrap->addCard(card);
            m_cards.append({section, card});
        }
        // Added even when it holds no card; its height of 0 then leaves the heading alone.
        m_column->addWidget(wrap);
    }
    m_column->addStretch(1);
}

// Puts up to two layers into one grid cell: the card with its text and buttons and, as long as the
// account has no credential, a dark cover that takes the click. index must be valid in m_accounts.
QWidget *ApiAccountPage::buildCard(int index)
{
    // The reference serves only while the card is built. The handlers capture the index, since
    // replacing or appending records could leave a reference dangling.
    const Map &record = m_accounts[index];
    const CardKind kind = ApiAccounts::cardKind(record);
    const QString name = record.text(str("name"));
    const Map api = record.map(str("api"));

    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("apiCard"));
    auto *stack = new QGridLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);

    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(0);
    const QString title = kind == CardKind::Translation ? name : ApiAccounts::accountTitle(record);
    TextOptions titleOptions;
    titleOptions.maxLines = 1;
    QWidget *titleText = boldText(title, titleOptions);
    titleText->setObjectName(QStringLiteral("apiCardTitle"));
    titleText->setFont(Theme::uiFont(TitlePixels, true));
    titleRow->addWidget(titleText, 1, Qt::AlignTop);
    column->addLayout(titleRow);

    // Decides below whether the account counts as set up. For Spark and translation accounts it is
    // the APPID alone, for the others the API_KEY; a missing secret or model does not bring up the
    // cover.
    QString credential;
    QStringList lines;
    switch (kind) {
    case CardKind::Spark:
        credential = api.text(str("APPID"));
        lines = {str("APPID: ") + credential, str("APIUrl: ") + api.text(str("APIUrl"))};
        break;
    case CardKind::ApiKey:
        credential = api.text(str("API_KEY"));
        lines = {str("API_KEY: ") + ApiAccounts::maskCredential(credential),
                 str("MODEL: ") + api.text(str("MODEL"))};
        break;
    case CardKind::Translation:
        credential = api.text(str("APPID"));
        lines = {str("APPID: ") + credential,
                 str("密钥: ") + ApiAccounts::maskCredential(api.text(str("APISecret")))};
        break;
    // Not reached from rebuild(): sectionOf() gives such a record an empty section, so no card is
    // asked for.
    case CardKind::None:
        break;
    }
    for (int i = 0; i < lines.size(); ++i)
        column->addWidget(greyLine(lines[i], QStringLiteral("apiCardLine%1").arg(i + 1)));
    column->addStretch(1);

    if (!credential.isEmpty()) {
        // Only accounts of this kind can exist several times, so only they get the button that
        // adds another one.
        if (kind == CardKind::ApiKey) {
            QToolButton *add = smallButton(AddIcon, str("新增"), title, inner);
            add->setObjectName(QStringLiteral("apiCardAdd"));
            connect(add, &QToolButton::clicked, this, [this, index] { this->add(index); });
            titleRow->addWidget(add, 0, Qt::AlignTop);
            titleRow->addSpacing(ButtonGap);
        }
        QToolButton *editButton = smallButton(EditIcon, str("设置"), title, inner);
        editButton->setObjectName(QStringLiteral("apiCardEdit"));
        connect(editButton, &QToolButton::clicked, this, [this, index] { edit(index); });
        titleRow->addWidget(editButton, 0, Qt::AlignTop);
    }

    CardOptions cardOptions;
    cardOptions.padding = QMargins(15, 12, 12, 12);
    auto *card = new BorderedCard(inner, cardOptions);
    card->setAccessibleName(title);
    card->setAccessibleDescription(lines.join(QLatin1Char('\n')));
    stack->addWidget(card, 0, 0);

    if (credential.isEmpty()) {
        auto *label = new QLabel(str("点击设置") + name);
        label->setObjectName(QStringLiteral("apiCardSetUpText"));
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        label->setFont(Theme::uiFont(TitlePixels, true));
        auto *cover = new TapArea(label, [this, index] { setUp(index); });
        cover->setObjectName(QStringLiteral("apiCardCover"));
        cover->setAccessibleName(label->text());
        // A widget of a custom class paints the background from its style sheet only with this
        // attribute.
        cover->setAttribute(Qt::WA_StyledBackground, true);
        cover->setStyleSheet(QStringLiteral("TapArea { background-color: rgba(0, 0, 0, 140); border-radius: 4px; }"));
        cover->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The same cell as the card, so the two overlap at equal size; raise() then makes sure the
        // cover is on top and receives the clicks.
        stack->addWidget(cover, 0, 0);
        cover->raise();
    }
    return holder;
}

// Replaces this page by a new one on the same route, which loads the list again. The page may not
// outlive the call, so the callers touch nothing after it.
void ApiAccountPage::reopen()
{
    if (Navigator *nav = Navigator::current())
        nav->replaceTop(str("/api"));
}

QCoro::Task<void> ApiAccountPage::setUp(int index)
{
    QPointer<ApiAccountPage> guard(this);
    // A copy, so the dialog's record does not depend on the list while the dialog is open. value()
    // gives an empty Map for an index out of range, where operator[] would assert.
    const Map record = m_accounts.value(index);
    const QVariant result = co_await showApiAccountDialog(this, record);
    if (!guard || !guard->isShown() || !result.isValid())
        co_return;
    // Any valid answer leads here, a saved record as well as a deletion, so the answer is not
    // looked into.
    guard->reopen();
}

// The list can change while the dialog is open. The answer is therefore stored only if the index
// still exists and the record there has the id the dialog was opened with; otherwise the page is
// just redrawn from the list as it is.
QCoro::Task<void> ApiAccountPage::edit(int index)
{
    QPointer<ApiAccountPage> guard(this);
    const Map record = m_accounts.value(index);
    const QVariant result = co_await showApiAccountDialog(this, record);
    if (!guard || !guard->isShown() || !result.isValid())
        co_return;
    const Map answer = toMap(result);
    // A deletion answer holds nothing but this flag, so it must be caught before the answer is
    // stored as a record.
    if (answer.flag(str("is_del"))) {
        guard->reopen();
        co_return;
    }
    // The saved record takes the place of the one the dialog was opened for.
    if (index < guard->m_accounts.size()
        && guard->m_accounts[index].integer(str("id")) == record.integer(str("id")))
        guard->m_accounts[index] = answer;
    guard->rebuild();
}

QCoro::Task<void> ApiAccountPage::add(int index)
{
    QPointer<ApiAccountPage> guard(this);
    const Map record = m_accounts.value(index);
    const QVariant result = co_await showApiAccountDialog(this, record, true);
    if (!guard || !guard->isShown() || !result.isValid())
        co_return;
    // At the end, so the indexes held by the existing cards keep their meaning. The new card comes
    // last in its section.
    guard->m_accounts.append(toMap(result));
    guard->rebuild();
}
