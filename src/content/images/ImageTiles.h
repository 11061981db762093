#pragma once

#include "controls/HeaderSearch.h"
#include "service/Map.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>

class AppTextField;
class PictureBox;
class QLabel;
class QToolButton;

// The picture box of an album or image tile: 1.5 times as wide as high,
// drawing the picture of an address, or the grey "(>_<)" centred in it when
// the address is empty. With a decode size the picture is decoded at that
// size (lists of many pictures).
class TilePicture : public QWidget
{
    Q_OBJECT
public:
    explicit TilePicture(const QUrl &address, QSize decodeSize = {}, QWidget *parent = nullptr);

    static inline const QString NoPicture = QStringLiteral("(>_<)");
    QUrl address() const { return m_address; }
    PictureBox *picture() const { return m_picture; }   // nullptr without an address
    QLabel *placeholder() const { return m_placeholder; } // nullptr with an address

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QUrl m_address;
    PictureBox *m_picture = nullptr;
    QLabel *m_placeholder = nullptr;
};

// A tile: a card filling it and small badges in a row over its top right
// corner (inset by BadgeInset, BadgeGap apart).
class BadgedTile : public QWidget
{
    Q_OBJECT
public:
    BadgedTile(QWidget *card, const QList<QToolButton *> &badges, QWidget *parent = nullptr);

    static constexpr int BadgeInset = 6;
    static constexpr int BadgeGap = 6;
    QWidget *card() const { return m_card; }
    QList<QToolButton *> badges() const { return m_badges; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_card;
    QList<QToolButton *> m_badges;
};

// The search of the image pages' header (headerSearch): a 240-pixel field
// with the hint "关键词搜索图片..." and the search icon button; named
// objectPrefix + "SearchField" / "SearchButton".
HeaderSearch imageSearchActions(const QString &objectPrefix, const QString &text,
                                std::function<void(const QString &)> onChanged, std::function<void()> onSearch);

// A small dark square badge with a white icon, laid over a tile's top right corner.
QToolButton *tileBadge(uint icon, const QString &name, const QString &description, std::function<void()> onPressed,
                       QWidget *parent);
