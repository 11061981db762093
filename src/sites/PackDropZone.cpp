/*
 * Builds and paints a card for dropped files, and the small round button in its corner. Icon and
 * text sit in a child column that resizeEvent() stretches over the whole card, while the card's
 * background is painted by hand beneath it. restyle() brings both colours in line with the hover
 * state, once at the end of construction and again from hoveringChanged().
 */
#include "sites/PackDropZone.h"

#include "controls/ElidedLabel.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr qreal CardRadius = 4;
const QColor CardFill{0xFF, 0xFF, 0xFF, 179}; // white at 70 %
constexpr int IconTextGap = 10;

} // namespace

PackDropZone::PackDropZone(std::function<void(const QStringList &)> onDropped, std::function<void()> onHelp,
                           QWidget *parent)
    : FileDropArea(std::move(onDropped), parent)
{
    setObjectName(QStringLiteral("packDropZone"));
    setAccessibleName(Text);

    m_column = new QWidget(this);
    auto *layout = new QVBoxLayout(m_column);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(IconTextGap);
    // This stretch and the one after the label share the spare height, which centres icon and text
    // vertically.
    layout->addStretch(1);
    m_icon = new IconGlyph(DropIcon, DropIconSize, Theme::TextGrey);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    // greyText() has to hand back an ElidedLabel, as restyle() sets the text colour through that
    // type.
    m_label = qobject_cast<ElidedLabel *>(greyText(Text));
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(m_label);
    layout->addStretch(1);

    // Without a help action m_help stays null, which resizeEvent() checks for.
    if (onHelp) {
        m_help = new RoundHelpButton(HelpButtonSize, HelpIconSize, this);
        m_help->setObjectName(QStringLiteral("packDropZoneHelp"));
        m_help->setAccessibleName(QStringLiteral("帮助"));
        m_help->setToolTip(QStringLiteral("帮助"));
        connect(m_help, &QAbstractButton::clicked, this, [onHelp = std::move(onHelp)] { onHelp(); });
    }
    restyle();
}

void PackDropZone::hoveringChanged()
{
    restyle();
}

void PackDropZone::restyle()
{
    // The icon is drawn in one colour: a new glyph replaces the old one.
    const QColor iconColor = isHovering() ? Theme::Black87 : Theme::TextGrey;
    // The glyph is replaced only when its colour differs, so repeated calls cost nothing here.
    if (m_icon->color() != iconColor) {
        auto *layout = static_cast<QVBoxLayout *>(m_column->layout());
        auto *icon = new IconGlyph(DropIcon, DropIconSize, iconColor);
        // The layout hands back the item that held the old glyph.
        delete layout->replaceWidget(m_icon, icon);
        // replaceWidget() takes the old glyph out of the layout but does not delete it.
        delete m_icon;
        m_icon = icon;
        layout->setAlignment(m_icon, Qt::AlignHCenter);
        // A child added to a parent that is already visible starts hidden.
        m_icon->show();
    }
    m_label->setTextColor(isHovering() ? Theme::Accent : Theme::TextGrey);
    update();
}

void PackDropZone::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // One pixel is left free at the bottom for the shadow: on a card 100 high the body covers 0 to
    // 99 and the shadow 1 to 100.
    const QRectF body = QRectF(rect()).adjusted(0, 0, 0, -1);
    painter.setBrush(Theme::CardShadow);
    painter.drawRoundedRect(body.translated(0, 1), CardRadius, CardRadius);
    painter.setBrush(CardFill);
    painter.drawRoundedRect(body, CardRadius, CardRadius);
}

void PackDropZone::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_column->setGeometry(rect());
    if (m_help) {
        m_help->setGeometry(width() - HelpButtonSize, 0, HelpButtonSize, HelpButtonSize);
        // The column covers the whole card, so the button has to stay above it to be seen and
        // clicked. On a card 200 wide it starts at x = 180.
        m_help->raise();
    }
}

RoundHelpButton::RoundHelpButton(int size, int iconSize, QWidget *parent)
    : QAbstractButton(parent)
    , m_size(size)
    , m_iconSize(iconSize)
{
    setFixedSize(size, size);
    // Tab reaches the button, but a click does not take the focus away from where it was.
    setFocusPolicy(Qt::TabFocus);
}

void RoundHelpButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDown() ? Theme::Accent.darker(120) : Theme::Accent);
    painter.drawEllipse(QRectF(rect()));
    // Text is drawn with the pen, so the NoPen used for the circle has to be replaced first.
    painter.setPen(Qt::white);
    painter.setFont(Theme::uiFont(m_iconSize, true));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("?"));
}
