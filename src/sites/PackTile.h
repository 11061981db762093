#pragma once

#include "service/Map.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <functional>

class BorderedCard;
class PictureBox;
class TapArea;

// The tile of one site package (a SitePackRecord: "name", "image",
// "version", ...), used by the home page and the catalogue.
//
// A bordered card (border 0.5) showing the cover at width : height 1.33,
// loaded from "image" (a path on the local service or a full http(s)
// address) and stretched to fill, or "(>_<)" in 24-pixel grey centred in that
// space when "image" is ""; 10 pixels below it the "name" in bold on at most
// two lines; when "version" is not "" the label "v" + version (white small
// text on a black 54 % box whose top left corner is rounded by 5) in the
// bottom right corner. A tap on the card runs onTap. With onDelete the tile
// also has, in its top right corner, an 18 by 18 black 87 % button (radius 5)
// with a 14-pixel white delete icon that runs onDelete.
//
// The tile fills whatever size its grid cell gives it.
class PackTile : public QWidget
{
    Q_OBJECT
public:
    PackTile(const Map &record, std::function<void()> onTap, std::function<void()> onDelete = {},
             QWidget *parent = nullptr);

    static constexpr qreal CoverAspectRatio = 1.33;
    static constexpr int NameGap = 10;
    static constexpr int PlaceholderPixelSize = 24;
    static constexpr int DeleteButtonSize = 18;
    static constexpr int DeleteIconSize = 14;
    static constexpr int BadgeRadius = 5;
    static constexpr uint DeleteIcon = 0xF697;
    static inline const QString PlaceholderText = QStringLiteral("(>_<)");

    const Map &record() const { return m_record; }

    // The tappable card (its accessible name is the package's name).
    TapArea *tapArea() const { return m_tapArea; }
    BorderedCard *card() const { return m_card; }
    // The cover picture; nullptr when "image" is "".
    PictureBox *cover() const { return m_cover; }
    // The "(>_<)" text; nullptr when "image" is not "".
    QLabel *placeholder() const { return m_placeholder; }
    QLabel *nameLabel() const { return m_name; }
    // The version label's box; nullptr when "version" is "".
    QWidget *versionBadge() const { return m_badge; }
    QString versionText() const;
    // nullptr without onDelete.
    QAbstractButton *deleteButton() const { return m_deleteButton; }

    // Where the cover lies inside the card, at the tile's current size.
    QRect coverRect() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    Map m_record;
    TapArea *m_tapArea = nullptr;
    BorderedCard *m_card = nullptr;
    QWidget *m_body = nullptr;
    PictureBox *m_cover = nullptr;
    QLabel *m_placeholder = nullptr;
    QLabel *m_name = nullptr;
    QWidget *m_badge = nullptr;
    QLabel *m_badgeText = nullptr;
    QAbstractButton *m_deleteButton = nullptr;
};

// The small square delete button of a tile: a black 87 % box with rounded
// corners and a white icon, drawn by itself.
class TileDeleteButton : public QAbstractButton
{
    Q_OBJECT
public:
    TileDeleteButton(int size, int iconSize, uint icon, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
    int m_iconSize;
    uint m_icon;
};
