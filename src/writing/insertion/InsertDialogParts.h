#pragma once

#include "controls/TappableWidget.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class BorderedCard;
class LabeledCheckbox;
class LazyTileGrid;
class Page;
class PictureBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// What the two insertion dialogs share: their frame, their labelled rows, the
// tiles of albums and code groups, and the tile grid with its empty state.
namespace InsertDialogParts {

// The dialog's frame: the title row with the close button over a body of a
// fixed content size whose column the caller fills; the button "插入" at the
// bottom right of that column comes last (created here, connected by the caller).
struct Frame
{
    QWidget *content = nullptr;
    QVBoxLayout *column = nullptr;
    QToolButton *closeButton = nullptr;
    QPushButton *insertButton = nullptr;
};
Frame buildFrame(Page *dialog, const QString &title, const QString &titleName, QSize contentSize);
// Puts the "插入" row under what the caller added to the column.
void finishFrame(const Frame &frame);

// A row of the dialog: the bold label (its lines as given) in a fixed column,
// then the controls the caller adds to the returned layout.
QHBoxLayout *labelledRow(QWidget *parent, const QString &label, Qt::Alignment labelAlignment = Qt::AlignVCenter);
// A plain 14-pixel text between the controls of a row.
QLabel *rowText(const QString &text, QWidget *parent);

// Shows the tick of the owner's value, whatever the box showed before.
void showTicked(LabeledCheckbox *box, bool ticked);

// One tile: a card with, for an album, its picture (a grey box while there is
// none) above the bold name of at most two lines, and a small checkbox in its
// top right corner. A tap on the tile (or Enter) runs onTap; the checkbox runs
// onTicked with its new state.
class ChoiceTile : public TappableWidget
{
    Q_OBJECT
public:
    struct Options
    {
        qint64 id = 0;
        QString name;
        bool withPicture = false;
        QUrl picture;              // empty: the grey box stays
        bool ticked = false;
        std::function<void()> onTap;
        std::function<void(bool)> onTicked;
    };
    explicit ChoiceTile(Options options, QWidget *parent = nullptr);

    qint64 id() const { return m_options.id; }
    QString name() const { return m_options.name; }
    void setTicked(bool ticked);
    bool isTicked() const;
    LabeledCheckbox *checkbox() const { return m_checkbox; }
    PictureBox *picture() const { return m_picture; }
    void tap();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Options m_options;
    BorderedCard *m_card = nullptr;
    PictureBox *m_picture = nullptr;
    QWidget *m_name = nullptr;
    LabeledCheckbox *m_checkbox = nullptr;
};

// A scrolling grid of tiles of a fixed height, built only near the shown part,
// or in its place the empty-state view with its text when there are no tiles.
class TileGridArea : public QWidget
{
    Q_OBJECT
public:
    TileGridArea(int height, int maxTileWidth, qreal aspectRatio, const QString &emptyText,
                 QWidget *parent = nullptr);

    // count tiles, built by builder from the event loop as they come near sight.
    void setTiles(int count, std::function<QWidget *(int)> builder);
    // The tiles built so far, in index order.
    QList<ChoiceTile *> builtTiles() const;
    LazyTileGrid *grid() const { return m_grid; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *emptyView() const { return m_empty; }

private:
    QScrollArea *m_scroll = nullptr;
    LazyTileGrid *m_grid = nullptr;
    QWidget *m_empty = nullptr;
};

} // namespace InsertDialogParts
