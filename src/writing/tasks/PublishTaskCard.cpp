/*
 * Draws one publish task as a card that is built once and refilled in place, plus the loading cell
 * that ends the grid. The constructor lays out the widgets through build(); from then on setTask
 * stores the task and its status line, and fill() only updates those widgets. The handlers are
 * wired once and read the task id when pressed, so a refilled card acts on the task it holds now.
 * The status line has two modes, option tags or a message, and an empty message selects the tags.
 */
#include "writing/tasks/PublishTaskCard.h"

#include "controls/BusyRing.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "controls/TickStrip.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr uint RetryIcon = 0xF2F7;
constexpr uint PutBackIcon = 0xF0357;
constexpr uint CloseIcon = 0xE16A;

constexpr int StatusIconSize = 14;
constexpr int BusySize = 20;
constexpr int SquareSize = 20;
constexpr int SquareIconSize = 14;
constexpr int InfoGap = 15;

const QColor TagGreen{0x4C, 0xAF, 0x50};

// The tooltip is also the accessible name and the key by which actionButton finds the button, so a
// changed text must change for those callers too. Hover and keyboard focus share one darker shade:
// darker(115) divides the colour's brightness by 1.15, so 230 becomes 200.
QToolButton *squareButton(uint code, const QString &tooltip, const QColor &color, std::function<void()> onPressed,
                          QWidget *parent)
{
    IconSpec icon;
    icon.code = code;
    icon.size = SquareIconSize;
    icon.color = Theme::Surface;
    IconButtonOptions options;
    options.size = SquareSize;
    options.tooltip = tooltip;
    QToolButton *button = iconActionButton(icon, std::move(onPressed), options);
    button->setParent(parent);
    button->setIconSize(QSize(SquareIconSize, SquareIconSize));
    button->setAccessibleName(tooltip);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; margin: 0px;"
                                         " background-color: %1; border-radius: 2px; }"
                                         " QToolButton:hover, QToolButton:focus { background-color: %2; }")
                              .arg(color.name(), color.darker(115).name()));
    return button;
}

} // namespace

// The tap handler is installed only when onOpen was given. It reads m_id at tap time, which is why
// it can be set before the card has a task.
PublishTaskCard::PublishTaskCard(const PublishTaskCardActions &actions, QWidget *parent)
    : TappableWidget(parent), m_actions(actions)
{
    setObjectName(QStringLiteral("publishTaskCard"));
    if (m_actions.onOpen)
        setOnTap([this] { m_actions.onOpen(m_id); });
    build();
}

// Adapts a handler that wants a task id to a control that passes nothing. The handler is copied
// into the closure but m_id is read on each press: a card filled with task 5 and later with task 8
// sends 8. A handler left out becomes a press that does nothing.
std::function<void()> PublishTaskCard::call(const std::function<void(qint64)> &handler)
{
    return [this, handler] {
        if (handler)
            handler(m_id);
    };
}

void PublishTaskCard::build()
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 8, 12, 8);
    row->setSpacing(0);

    CheckboxOptions box;
    // m_ticked is updated before the page is told, because the page answers a tick by refreshing
    // the built cards, this one included, through setTask.
    box.onChanged = [this](bool ticked) {
        m_ticked = ticked;
        if (m_actions.onTicked)
            m_actions.onTicked(m_id, ticked);
    };
    // A tap anywhere on the strip flips the box.
    auto *strip = new TickStrip(box, [this] { m_checkbox->toggle(); }, content);
    strip->setObjectName(QStringLiteral("taskTickStrip"));
    m_strip = strip;
    // The strip's tap handler reads m_checkbox, which is null until this line. The box comes out
    // of the strip, so it can only be fetched after the strip exists and before the first tap.
    m_checkbox = strip->checkbox();
    row->addWidget(strip);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    row->addLayout(column, 1);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    m_articleTitle = textLabel(QString(), 14, true, Theme::Black87, 1, content);
    m_articleTitle->setObjectName(QStringLiteral("taskArticleTitle"));
    titleRow->addWidget(m_articleTitle, 0);
    m_batchTitle = textLabel(QString(), 12, false, Theme::Accent, 1, nullptr);
    m_batchLink = new TapArea(m_batchTitle, call(m_actions.onOpenBatch), QMargins(4, 1, 4, 1), content);
    m_batchLink->setObjectName(QStringLiteral("taskBatchLink"));
    titleRow->addWidget(m_batchLink, 0);
    titleRow->addStretch(1);
    column->addLayout(titleRow);

    auto *infoRow = new QHBoxLayout;
    infoRow->setSpacing(InfoGap);
    m_domain = textLabel(QString(), 12, false, Theme::TextGrey, 1, content);
    m_domain->setObjectName(QStringLiteral("taskDomain"));
    m_time = textLabel(QString(), 12, false, Theme::TextGrey, 1, content);
    m_time->setObjectName(QStringLiteral("taskSendTime"));
    infoRow->addWidget(m_domain, 0);
    infoRow->addWidget(m_time, 0);
    infoRow->addStretch(1);
    column->addLayout(infoRow);

    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    m_busy = new BusyRing(BusySize, Theme::Accent, content);
    m_busy->setObjectName(QStringLiteral("taskBusy"));
    statusRow->addWidget(m_busy);
    m_errorIcon = new IconGlyph(Icon::ErrorOutline, StatusIconSize, Theme::Red, content);
    m_errorIcon->setObjectName(QStringLiteral("taskErrorIcon"));
    statusRow->addWidget(m_errorIcon);
    m_doneIcon = new IconGlyph(Icon::Done, StatusIconSize, Theme::Accent, content);
    m_doneIcon->setObjectName(QStringLiteral("taskDoneIcon"));
    statusRow->addWidget(m_doneIcon);
    m_statusText = textLabel(QString(), 12, false, Theme::Accent, 1, nullptr);
    m_statusText->setObjectName(QStringLiteral("taskStatusText"));
    m_statusTap = new TapArea(m_statusText, call(m_actions.onCopy), QMargins(0, 1, 0, 1), content);
    m_statusTap->setObjectName(QStringLiteral("taskStatusTap"));
    // The text keeps its own width (cut with an ellipsis when the row is
    // short) so that the buttons follow it; the stretch goes after them.
    statusRow->addWidget(m_statusTap, 0);
    m_tags = new QLabel(content);
    m_tags->setObjectName(QStringLiteral("taskTags"));
    m_tags->setFont(Theme::uiFont(12));
    QPalette palette = m_tags->palette();
    palette.setColor(QPalette::WindowText, TagGreen);
    m_tags->setPalette(palette);
    statusRow->addWidget(m_tags, 0);
    // The order here is the order on screen. A further button needs only a further entry: the loop
    // wires it, and fill() shows and hides the whole list together.
    const QList<std::tuple<uint, QString, QColor, std::function<void(qint64)>>> buttons{
        {RetryIcon, QStringLiteral("重试"), Theme::Accent, m_actions.onRetry},
        {PutBackIcon, QStringLiteral("放回草稿"), Theme::TextGrey, m_actions.onPutBack},
        {CloseIcon, QStringLiteral("删除任务"), Theme::TextGrey, m_actions.onDelete},
    };
    for (const auto &[code, tooltip, color, handler] : buttons) {
        QToolButton *button = squareButton(code, tooltip, color, call(handler), content);
        statusRow->addWidget(button);
        m_buttons.append(button);
    }
    statusRow->addStretch(1);
    column->addLayout(statusRow);
    // Takes the height the three rows leave over, so that they stay together at the top of the
    // card.
    column->addStretch(1);

    CardOptions cardOptions;
    cardOptions.borderWidth = 0.5;
    auto *card = new BorderedCard(content, cardOptions, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
}

// Refills only when the task or its status line differs from what is shown; the tick is applied in
// both cases, since selecting changes neither of them. m_filled covers the first call, when an
// empty task and a default line would otherwise pass for content already drawn.
void PublishTaskCard::setTask(const Map &task, const TaskStatusLine &line, bool ticked)
{
    if (m_filled && task.sameOrder(m_task) && line == m_line) {
        setTicked(ticked);
        return;
    }
    m_task = task;
    m_line = line;
    m_id = task.integer(QStringLiteral("id"));
    m_filled = true;
    // Must follow the assignment of m_task: setTicked names the box after the article title it
    // reads from there, and would otherwise use the previous task's title.
    setTicked(ticked);
    fill();
}

void PublishTaskCard::setTicked(bool ticked)
{
    m_ticked = ticked;
    m_checkbox->rebuild(ticked);
    m_checkbox->box()->setAccessibleName(m_task.text(QStringLiteral("article_title")));
}

// Copies m_task and m_line into the widgets. Every visibility is set on each run, shown or hidden,
// so nothing of the previous task's state stays behind.
void PublishTaskCard::fill()
{
    ++m_fills;
    const QString articleTitle = m_task.text(QStringLiteral("article_title"));
    m_articleTitle->setText(articleTitle);
    m_batchTitle->setText(m_task.text(QStringLiteral("title")));
    m_batchLink->setAccessibleName(m_batchTitle->text());
    m_domain->setText(QStringLiteral("发布至：") + m_task.text(QStringLiteral("web_domain")));
    m_time->setText(QStringLiteral("发布时间：") + m_task.text(QStringLiteral("send_time")));
    setAccessibleName(articleTitle);

    // An empty message means tag mode: the message, its icons and the buttons are all hidden,
    // whatever m_line.icon and m_line.failure say.
    const bool tags = m_line.text.isEmpty();
    m_tags->setVisible(tags);
    m_tags->setText(m_line.tags.join(QStringLiteral("  ")));
    m_tags->setAccessibleName(m_tags->text());
    m_statusTap->setVisible(!tags);
    m_statusText->setText(m_line.text);
    m_statusTap->setAccessibleName(m_line.text);
    m_statusTap->setToolTip(m_line.failure ? QStringLiteral("点击复制错误信息") : QString());
    // Only a failure's text takes taps; any other passes them to the card.
    m_statusTap->setAttribute(Qt::WA_TransparentForMouseEvents, !m_line.failure);
    // The keyboard follows the mouse: Tab stops at the status text only while it is a failure that
    // can be copied.
    m_statusTap->setFocusPolicy(m_line.failure ? Qt::TabFocus : Qt::NoFocus);
    m_statusTap->setCursor(m_line.failure ? Qt::PointingHandCursor : Qt::ArrowCursor);

    using StatusIcon = TaskStatusLine::Icon;
    // m_line.icon holds a single value, so at most one of the three indicators shows, and none in
    // tag mode.
    m_busy->setVisible(!tags && m_line.icon == StatusIcon::Busy);
    m_errorIcon->setVisible(!tags && m_line.icon == StatusIcon::Error);
    m_doneIcon->setVisible(!tags && m_line.icon == StatusIcon::Done);
    for (QToolButton *button : std::as_const(m_buttons))
        button->setVisible(!tags && m_line.failure);
}

// isHidden() tells whether the icon itself was hidden, whereas isVisible() would also be false
// while the page around it is not on screen. The answer thus holds for a card not yet shown.
IconGlyph *PublishTaskCard::statusIcon() const
{
    if (!m_errorIcon->isHidden())
        return m_errorIcon;
    return m_doneIcon->isHidden() ? nullptr : m_doneIcon;
}

// A button hidden by fill() counts as absent, so for a task that has not failed the result is
// nullptr even with a correct tooltip.
QToolButton *PublishTaskCard::actionButton(const QString &tooltip) const
{
    for (QToolButton *button : m_buttons) {
        if (button->toolTip() == tooltip && !button->isHidden())
            return button;
    }
    return nullptr;
}

// Only the inner card is ever shown or hidden; the cell itself stays in the grid. The card starts
// hidden, so isLoading() is false until setLoading(true).
PublishTaskMoreCell::PublishTaskMoreCell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("publishTaskMoreCell"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    TextOptions options;
    m_card = new BorderedCard(smallText(QStringLiteral("正在努力加载中..."), options), CardOptions{}, this);
    layout->addWidget(m_card);
    m_card->hide();
}

void PublishTaskMoreCell::setLoading(bool loading)
{
    m_card->setVisible(loading);
}

// Asks for the card's own hidden flag, so the answer does not depend on the cell being on screen.
bool PublishTaskMoreCell::isLoading() const
{
    return !m_card->isHidden();
}
