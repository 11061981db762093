/*
 * Builds the package tile as nested widgets and positions them by hand in place(). The constructor
 * reads the record once, puts the cover or placeholder, the name and the optional version badge
 * into a body widget, then hands the body to a card and the card to a tap area. place() runs when
 * the tile is resized and again when the body is, because the body's size follows from the widgets
 * around it. The delete button is a child of the tile itself and is kept above the tap area.
 */
#include "sites/PackTile.h"

#include "controls/ElidedLabel.h"
#include "controls/Icons.h"
#include "controls/ImageLoader.h"
#include "controls/PictureBox.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <cmath>

namespace {

constexpr qreal CardRadius = 4;
// The alpha is out of 255: 138 / 255 = 0.541, hence 54 %.
const QColor Black54{0, 0, 0, 138};
// Space between the version text and the edges of its box.
const QMargins BadgePadding{4, 1, 4, 1};

// The content of the card; it places its parts itself whenever its size changes.
class TileBody final : public QWidget
{
public:
    explicit TileBody(std::function<void()> onResize, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_onResize(std::move(onResize))
    {
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Calling an empty std::function would throw, so a body without a callback just resizes.
        if (m_onResize)
            m_onResize();
    }

private:
    std::function<void()> m_onResize;
};

// The box of the version label: black at 54 %, its top left corner rounded.
class VersionBadge final : public QWidget
{
public:
    explicit VersionBadge(QWidget *parent = nullptr)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // QRectF's right() and bottom() are the true edges, while those of QRect lie one pixel
        // short and would leave the last column and row unpainted.
        const QRectF box = rect();
        const qreal r = PackTile::BadgeRadius;
        QPainterPath path;
        path.moveTo(box.left(), box.bottom());
        path.lineTo(box.left(), box.top() + r);
        // Angles run counter-clockwise from three o'clock, so the arc starts at the left edge
        // (180) and sweeps clockwise to the top. With radius 5 it goes from (0, 5) to (5, 0).
        path.arcTo(QRectF(box.left(), box.top(), 2 * r, 2 * r), 180, -90);
        path.lineTo(box.right(), box.top());
        path.lineTo(box.right(), box.bottom());
        path.closeSubpath();
        painter.fillPath(path, Black54);
    }
};

} // namespace

PackTile::PackTile(const Map &record, std::function<void()> onTap, std::function<void()> onDelete, QWidget *parent)
    : QWidget(parent)
    , m_record(record)
{
    const QString name = record.text(QStringLiteral("name"));
    const QString image = record.text(QStringLiteral("image"));
    const QString version = record.text(QStringLiteral("version"));

    // The callback runs place(), which uses m_tapArea and m_name without a null test, so both must
    // exist by the time the body receives a resize event.
    auto *body = new TileBody([this] { place(); });
    m_body = body;
    body->setAccessibleName(name);

    // Either the placeholder or the cover is created, never both; the other pointer stays null and
    // place() skips it.
    if (image.isEmpty()) {
        TextOptions placeholderOptions;
        placeholderOptions.maxLines = 1;
        m_placeholder = qobject_cast<QLabel *>(greyText(PlaceholderText, placeholderOptions));
        m_placeholder->setParent(body);
        m_placeholder->setObjectName(QStringLiteral("packTilePlaceholder"));
        m_placeholder->setAlignment(Qt::AlignCenter);
        m_placeholder->setFont(Theme::uiFont(PlaceholderPixelSize));
    } else {
        m_cover = new PictureBox(body);
        m_cover->setObjectName(QStringLiteral("packTileCover"));
        m_cover->setCornerRadius(CardRadius, true);
        m_cover->setSource(ImageLoader::resolve(image));
    }

    TextOptions nameOptions;
    nameOptions.maxLines = 2;
    m_name = qobject_cast<QLabel *>(boldText(name, nameOptions));
    m_name->setParent(body);
    m_name->setObjectName(QStringLiteral("packTileName"));
    m_name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    if (!version.isEmpty()) {
        m_badge = new VersionBadge(body);
        m_badge->setObjectName(QStringLiteral("packTileVersion"));
        TextOptions versionOptions;
        versionOptions.color = QColor(Qt::white);
        versionOptions.maxLines = 1;
        m_badgeText = qobject_cast<QLabel *>(smallText(QStringLiteral("v") + version, versionOptions));
        auto *badgeLayout = new QHBoxLayout(m_badge);
        badgeLayout->setContentsMargins(BadgePadding);
        badgeLayout->setSpacing(0);
        badgeLayout->addWidget(m_badgeText);
        m_badge->setAccessibleName(QStringLiteral("v") + version);
    }

    CardOptions cardOptions;
    cardOptions.borderWidth = 0.5;
    m_card = new BorderedCard(body, cardOptions);
    m_card->setAccessibleName(name);
    m_tapArea = new TapArea(m_card, std::move(onTap), {}, this);
    m_tapArea->setObjectName(QStringLiteral("packTileTap"));
    m_tapArea->setAccessibleName(name);
    m_tapArea->setToolTip(name);

    if (onDelete) {
        // The parent is the tile, not the tap area, so a click on the button deletes without also
        // counting as a tap on the card.
        auto *button = new TileDeleteButton(DeleteButtonSize, DeleteIconSize, DeleteIcon, this);
        button->setObjectName(QStringLiteral("packTileDelete"));
        button->setAccessibleName(QStringLiteral("删除"));
        button->setToolTip(QStringLiteral("删除"));
        // The callback is moved only after the test above has read it. With the tile as context
        // the connection ends when the tile is destroyed.
        connect(button, &QAbstractButton::clicked, this, [onDelete = std::move(onDelete)] { onDelete(); });
        m_deleteButton = button;
    }
    setAccessibleName(name);
    // Comes last because place() needs the tap area and the name label.
    place();
}

QString PackTile::versionText() const
{
    return m_badgeText ? m_badgeText->accessibleName() : QString();
}

// Measured from the body's width, not the tile's. The height is rounded to the nearest pixel: a
// width of 200 gives 200 / 1.33 = 150.4, so 150.
QRect PackTile::coverRect() const
{
    const int w = m_body->width();
    return {0, 0, w, int(std::lround(w / CoverAspectRatio))};
}

void PackTile::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// Sets the outer widgets from the tile's size, then the inner ones from the body's size. It never
// resizes the body directly, and a nested call through TileBody gives the tap area the geometry it
// already has, so the two do not loop.
void PackTile::place()
{
    // Must precede reading the body's size, which can change with this call. If the body is
    // resized later, its callback runs place() again.
    m_tapArea->setGeometry(rect());
    if (m_deleteButton) {
        m_deleteButton->setGeometry(width() - DeleteButtonSize, 0, DeleteButtonSize, DeleteButtonSize);
        m_deleteButton->raise();
    }

    const int w = m_body->width();
    const int h = m_body->height();
    const QRect cover = coverRect();
    if (m_cover)
        m_cover->setGeometry(cover);
    if (m_placeholder)
        m_placeholder->setGeometry(cover);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. A cover 100 high ends
    // at row 99, so the name starts at 99 + 1 + 10 = 110.
    const int nameTop = cover.bottom() + 1 + NameGap;
    // The name gets the height its text needs, cut to what is left of the body. With nameTop 110,
    // a body 140 high leaves 30; one 100 high would give -10, which becomes 0.
    const int nameHeight = std::max(0, std::min(m_name->heightForWidth(w), h - nameTop));
    m_name->setGeometry(0, nameTop, w, nameHeight);
    if (m_badge) {
        // The size hint comes from the badge's layout: the text plus 4 pixels left and right and 1
        // above and below.
        const QSize size = m_badge->sizeHint();
        m_badge->setGeometry(w - size.width(), h - size.height(), size.width(), size.height());
        m_badge->raise();
    }
}

TileDeleteButton::TileDeleteButton(int size, int iconSize, uint icon, QWidget *parent)
    : QAbstractButton(parent)
    , m_size(size)
    , m_iconSize(iconSize)
    , m_icon(icon)
{
    setFixedSize(size, size);
    // The button can be reached with the Tab key but does not take the focus when clicked.
    setFocusPolicy(Qt::TabFocus);
}

void TileDeleteButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = Theme::Black87;
    if (isDown())
        fill = fill.lighter(160);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), PackTile::BadgeRadius, PackTile::BadgeRadius);
    painter.setFont(Icons::font(m_iconSize));
    // Text is drawn with the pen, which was switched off to keep the box free of an outline.
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, Icons::glyph(m_icon));
}
