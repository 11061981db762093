/*
 * Builds the pieces of the image tiles and the search actions of their pages' header. TilePicture
 * and BadgedTile use no layout: each places its children in resizeEvent, so their geometry follows
 * the size of the tile. Whether a picture or the placeholder is made is settled once, in the
 * constructor, by the address being empty or not. Badges come from tileBadge at a fixed size, and
 * BadgedTile reads that size when it lines them up.
 */
#include "content/images/ImageTiles.h"

#include "controls/FormControls.h"
#include "controls/PictureBox.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"

#include <QLabel>
#include <QResizeEvent>
#include <QToolButton>

namespace {

constexpr qreal PictureAspect = 1.5;
constexpr int BadgeSize = 20;
constexpr int BadgeIconSize = 14;

} // namespace

TilePicture::TilePicture(const QUrl &address, QSize decodeSize, QWidget *parent)
    : QWidget(parent)
    , m_address(address)
{
    // The width decides the height here; the flag in the policy agrees with the hasHeightForWidth
    // override.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (address.isEmpty()) {
        m_placeholder = new QLabel(NoPicture, this);
        m_placeholder->setObjectName(QStringLiteral("tileNoPicture"));
        m_placeholder->setAlignment(Qt::AlignCenter);
        m_placeholder->setStyleSheet(QStringLiteral("color: #9E9E9E; background: transparent;"));
        m_placeholder->setFont(Theme::uiFont(14));
        m_placeholder->setAccessibleName(NoPicture);
    } else {
        m_picture = new PictureBox(this);
        m_picture->setObjectName(QStringLiteral("tilePicture"));
        m_picture->setCornerRadius(4);
        m_picture->setSource(address, decodeSize);
    }
}

int TilePicture::heightForWidth(int width) const
{
    // The fraction is cut off: 300 wide gives 200 high, 100 wide gives 66.
    return int(width / PictureAspect);
}

void TilePicture::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QRect box(QPoint(0, 0), event->size());
    if (m_picture)
        m_picture->setGeometry(box);
    if (m_placeholder)
        m_placeholder->setGeometry(box);
}

BadgedTile::BadgedTile(QWidget *card, const QList<QToolButton *> &badges, QWidget *parent)
    : QWidget(parent)
    , m_card(card)
    , m_badges(badges)
{
    // The tile becomes the parent, and so the owner, of the card and the badges. The card goes in
    // first and each badge is raised after it, so that none ends up under the card.
    card->setParent(this);
    for (QToolButton *badge : badges) {
        badge->setParent(this);
        badge->raise();
    }
}

void BadgedTile::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_card->setGeometry(rect());
    // Runs from the last badge to the first, so the list reads left to right on screen. In a tile
    // 200 wide with two badges of 20, right starts at 194: the last badge lands at x 174, right
    // drops to 168, and the first lands at 148, which leaves the gap of 6.
    int right = width() - BadgeInset;
    for (auto it = m_badges.crbegin(); it != m_badges.crend(); ++it) {
        QToolButton *badge = *it;
        badge->move(right - badge->width(), BadgeInset);
        right -= badge->width() + BadgeGap;
    }
}

QToolButton *tileBadge(uint icon, const QString &name, const QString &description, std::function<void()> onPressed,
                       QWidget *parent)
{
    IconSpec glyph;
    glyph.code = icon;
    glyph.size = BadgeIconSize;
    glyph.color = Theme::Surface;
    auto *button = new QToolButton(parent);
    button->setIcon(glyphIcon(glyph));
    button->setIconSize(QSize(BadgeIconSize, BadgeIconSize));
    button->setFixedSize(BadgeSize, BadgeSize);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton { background-color: rgba(0, 0, 0, 115); border: none;"
                                         " border-radius: 4px; padding: 0px; }"
                                         " QToolButton:hover { background-color: rgba(0, 0, 0, 150); }"));
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setAccessibleDescription(description);
    // The button is also the connection's context, so the callback ends with it. It is called
    // unchecked and must hold a function.
    QObject::connect(button, &QToolButton::clicked, button, [onPressed = std::move(onPressed)] { onPressed(); });
    return button;
}

HeaderSearch imageSearchActions(const QString &objectPrefix, const QString &text,
                                std::function<void(const QString &)> onChanged, std::function<void()> onSearch)
{
    HeaderSearchOptions options;
    options.hint = QStringLiteral("关键词搜索图片...");
    options.value = text;
    options.onChanged = std::move(onChanged);
    options.onSearch = std::move(onSearch);
    const HeaderSearch actions = headerSearch(std::move(options));
    actions.field->setObjectName(objectPrefix + QStringLiteral("SearchField"));
    actions.button->setObjectName(objectPrefix + QStringLiteral("SearchButton"));
    return actions;
}
