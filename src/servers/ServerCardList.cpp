/*
 * Shows servers as fixed-height cards in a scroll area and keeps widgets only for rows in or near
 * view. setRows stores the rows, hands the existing cards their new data and calls layoutCards,
 * which drops distant cards, builds the ones that came near and places them all. Scrolling and
 * resizing lead to layoutCards as well. m_cards is keyed by row index, so a card stands for a
 * position and may change servers during its life. For that reason its controls look up the server
 * id when they are used.
 */
#include "servers/ServerCardList.h"

#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "servers/ServerListPage.h"
#include "servers/ServerStatusPanel.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int ActionIconSize = 20;
constexpr uint PanelIcon = 0xE871;
constexpr uint ShieldIcon = 0xE32A;
constexpr uint EditIcon = 0xE3C9;
constexpr uint DeleteIcon = 0xF697;

} // namespace

// The handlers call hostId() at the moment of the click instead of capturing an id, so after
// setRow they act on the server now shown. Callbacks left empty in the actions are skipped.
ServerCard::ServerCard(const Map &row, bool selected, const ServerCardActions &actions, QWidget *parent)
    : TappableWidget(parent), m_row(row), m_actions(actions)
{
    setObjectName(QStringLiteral("serverCard"));
    setOnTap([this] { tap(); });
    setSpaceTaps(false);

    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(12, 8, 12, 10);
    column->setSpacing(6);

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    CheckboxOptions box;
    box.value = selected;
    box.onChanged = [this](bool ticked) {
        if (m_actions.onTicked)
            m_actions.onTicked(hostId(), ticked);
    };
    m_checkbox = new LabeledCheckbox(box, inner);
    top->addWidget(m_checkbox);
    QWidget *titleText = boldText(ServerListPage::titleOf(row));
    titleText->setParent(inner);
    // The concrete label type is kept because setRow changes its text later.
    m_title = qobject_cast<ElidedLabel *>(titleText);
    top->addWidget(titleText, 1);

    // Builds one action button and records it for actionButton. The handler is captured by value,
    // as the reference ends with this call while the button lives on.
    const auto action = [this, inner, top](uint code, const QString &tooltip, const QColor &color,
                                           const std::function<void(qint64)> &handler) {
        IconSpec icon;
        icon.code = code;
        icon.size = ActionIconSize;
        icon.color = color;
        IconButtonOptions options;
        options.tooltip = tooltip;
        QToolButton *button = iconActionButton(icon, [this, handler] {
            if (handler)
                handler(hostId());
        }, options);
        button->setParent(inner);
        button->setAccessibleName(tooltip);
        top->addWidget(button);
        m_buttons.append(button);
    };
    action(PanelIcon, QStringLiteral("访问宝塔面板"), Theme::Grey, m_actions.onPanel);
    action(ShieldIcon, QStringLiteral("一键防爆破"), Theme::Grey, m_actions.onAntiBruteForce);
    action(EditIcon, QStringLiteral("编辑"), Theme::Grey, m_actions.onEdit);
    action(DeleteIcon, QStringLiteral("删除"), Theme::Red, m_actions.onDelete);
    column->addLayout(top);

    m_panel = new ServerStatusPanel(row, [this](bool scrolling) {
        if (m_actions.onHover)
            m_actions.onHover(scrolling);
    }, inner);
    column->addWidget(m_panel, 1);

    CardOptions cardOptions;
    cardOptions.borderWidth = 0.5;
    cardOptions.padding = QMargins(0, 0, 0, 0);
    auto *card = new BorderedCard(inner, cardOptions, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    m_checkbox->box()->setAccessibleName(title());
    setAccessibleName(title());
}

// Reuses the card for another row or newer data. Everything taken from the row must be refreshed
// here, the accessible names included, or the card would show one server and act on another. m_row
// comes first because title() reads it.
void ServerCard::setRow(const Map &row, bool selected)
{
    m_row = row;
    m_title->setText(title());
    m_checkbox->box()->setAccessibleName(title());
    setAccessibleName(title());
    m_checkbox->rebuild(selected);
    m_panel->setHost(row);
}

QString ServerCard::title() const
{
    return ServerListPage::titleOf(m_row);
}

// Matches the exact tooltip text, so changing a tooltip in the constructor also changes the key
// callers must pass.
QToolButton *ServerCard::actionButton(const QString &tooltip) const
{
    for (QToolButton *button : m_buttons) {
        if (button->toolTip() == tooltip)
            return button;
    }
    return nullptr;
}

void ServerCard::tap()
{
    if (m_actions.onTap)
        m_actions.onTap(hostId());
}

ServerCardList::ServerCardList(ServerCardActions actions, QWidget *parent)
    : QScrollArea(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("serverCardList"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("serverCardContent"));
    m_content->setAutoFillBackground(false);
    setWidget(m_content);
    viewport()->setAutoFillBackground(false);
    // The viewport is watched for wheel events and the content widget for size changes;
    // eventFilter tells the two apart.
    viewport()->installEventFilter(this);
    m_content->installEventFilter(this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { layoutCards(); });
}

void ServerCardList::setRows(const QList<Map> &rows, std::function<bool(qint64)> isSelected)
{
    m_rows = rows;
    m_isSelected = std::move(isSelected);
    const int n = int(m_rows.size());
    // The height covers all rows, built or not, so the scroll bar has its full range: 3 rows need
    // 3 * 150 + 2 * 10 = 470. Zero rows are a separate case, as the formula would give -10.
    m_content->setMinimumHeight(n == 0 ? 0 : n * CardHeight + (n - 1) * Spacing);
    // Cards stay with their positions: each takes the row now at its index.
    for (auto it = m_cards.begin(); it != m_cards.end(); ++it) {
        // Cards beyond the new end are left alone here; layoutCards removes them, since its last
        // index is at most n - 1.
        if (it.key() < n) {
            const Map &row = m_rows.at(it.key());
            it.value()->setRow(row, m_isSelected && m_isSelected(row.integer(QStringLiteral("id"))));
        }
    }
    layoutCards();
}

bool ServerCardList::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true consumes the wheel event before the scroll area sees it, so the cards stay
    // still while scrolling is disabled.
    if (watched == viewport() && event->type() == QEvent::Wheel && !m_scrolling)
        return true;
    if (watched == m_content && event->type() == QEvent::Resize)
        layoutCards();
    return QScrollArea::eventFilter(watched, event);
}

void ServerCardList::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    layoutCards();
}

// Makes m_cards match the range of rows near the view. With a viewport 600 high scrolled to 1600,
// the range runs from 1000 to 2800; at 160 per row that is rows 6 to 17.
void ServerCardList::layoutCards()
{
    const int n = int(m_rows.size());
    const int visibleTop = verticalScrollBar()->value();
    // At least one card height is assumed, so a viewport that has no real size yet still gets a
    // usable range.
    const int visibleHeight = qMax(viewport()->height(), CardHeight);
    // Built: the visible part and one screen above and below it.
    const int top = visibleTop - visibleHeight;
    const int bottom = visibleTop + 2 * visibleHeight;
    const int step = CardHeight + Spacing;
    // Near the top of the list the upper bound is negative and is clamped to row 0. With no rows,
    // last becomes -1, so every card is removed and none is built.
    const int first = qMax(0, top / step);
    const int last = qMin(n - 1, bottom / step);

    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (it.key() < first || it.key() > last) {
            ServerCard *card = it.value();
            card->hide();
            // Hidden at once but deleted later, from the event loop, because this can run inside
            // event and signal handling. erase returns the next entry, which keeps the iterator
            // valid.
            card->deleteLater();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    const int width = m_content->width();
    for (int i = first; i <= last; ++i) {
        ServerCard *card = m_cards.value(i);
        if (!card) {
            const Map &row = m_rows.at(i);
            card = new ServerCard(row, m_isSelected && m_isSelected(row.integer(QStringLiteral("id"))), m_actions,
                                  m_content);
            m_cards.insert(i, card);
            // Qt does not show a child added to an already visible parent by itself.
            card->show();
        }
        // The content widget has no layout, so position and width are set here for old cards too,
        // which lets them follow a change in width.
        card->setGeometry(0, i * step, width, CardHeight);
    }
}
