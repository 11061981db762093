#pragma once

#include "controls/TappableWidget.h"
#include "service/Map.h"

#include <QList>
#include <QMap>
#include <QScrollArea>
#include <QWidget>

#include <functional>

class ElidedLabel;
class LabeledCheckbox;
class QToolButton;
class ServerStatusPanel;

// What a server card's controls do; each receives the card's server id.
struct ServerCardActions
{
    std::function<void(qint64, bool)> onTicked;
    std::function<void(qint64)> onPanel;
    std::function<void(qint64)> onAntiBruteForce;
    std::function<void(qint64)> onEdit;
    std::function<void(qint64)> onDelete;
    std::function<void(qint64)> onTap;
    // false while the pointer is inside a status panel's log box.
    std::function<void(bool)> onHover;
};

// One server: its checkbox and title, the four actions, and its live status
// panel. A click anywhere outside those controls (or Enter while it has the
// focus) opens the server's sites.
class ServerCard : public TappableWidget
{
    Q_OBJECT
public:
    ServerCard(const Map &row, bool selected, const ServerCardActions &actions, QWidget *parent = nullptr);

    // The row at this card's position changed (or moved in).
    void setRow(const Map &row, bool selected);
    const Map &row() const { return m_row; }
    qint64 hostId() const { return m_row.integer(QStringLiteral("id")); }
    QString title() const;

    LabeledCheckbox *checkbox() const { return m_checkbox; }
    ElidedLabel *titleLabel() const { return m_title; }
    ServerStatusPanel *statusPanel() const { return m_panel; }
    // The actions by tooltip: "访问宝塔面板", "一键防爆破", "编辑", "删除".
    QToolButton *actionButton(const QString &tooltip) const;
    // The tap on the card itself.
    void tap();

private:
    Map m_row;
    ServerCardActions m_actions;
    LabeledCheckbox *m_checkbox = nullptr;
    ElidedLabel *m_title = nullptr;
    QList<QToolButton *> m_buttons;
    ServerStatusPanel *m_panel = nullptr;
};

// The list of server cards. Cards have one fixed height; only the cards in or
// near the visible part are built (each holds a socket), the others are
// disposed when they scroll far out of view and built anew when they come
// back. Cards are matched to rows by position.
class ServerCardList : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int CardHeight = 150;
    static constexpr int Spacing = 10;

    explicit ServerCardList(ServerCardActions actions, QWidget *parent = nullptr);

    void setRows(const QList<Map> &rows, std::function<bool(qint64)> isSelected);
    // While false, the wheel does not scroll the cards.
    void setScrollingEnabled(bool enabled) { m_scrolling = enabled; }
    bool isScrollingEnabled() const { return m_scrolling; }
    // The built cards in row order.
    QList<ServerCard *> cards() const { return m_cards.values(); }
    // The row index each built card stands for.
    QList<int> builtIndexes() const { return m_cards.keys(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutCards();

    ServerCardActions m_actions;
    QWidget *m_content = nullptr;
    QList<Map> m_rows;
    std::function<bool(qint64)> m_isSelected;
    QMap<int, ServerCard *> m_cards;
    bool m_scrolling = true;
};
