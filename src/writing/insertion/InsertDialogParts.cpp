/*
 * Builds the shared pieces of the insertion dialogs. A dialog calls buildFrame, adds its rows to
 * the returned column and ends with finishFrame, which puts the button below them. TileGridArea
 * passes a count and a builder to a lazy grid and shows either the grid or the empty view. A
 * ChoiceTile reports taps and checkbox changes through the callbacks in its Options and leaves the
 * card's highlight alone; the owner calls setTicked to bring card and checkbox to the same state.
 */
#include "writing/insertion/InsertDialogParts.h"

#include "controls/FormControls.h"
#include "controls/Page.h"
#include "controls/PictureBox.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "sites/LazyTileGrid.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace InsertDialogParts {

namespace {

constexpr int LabelWidth = 70;
constexpr int RowSpacing = 8;
constexpr int TileSpacing = 10;
constexpr int TilePadding = 8;
constexpr int CheckboxSize = 16;
constexpr int CheckboxInset = 4;
constexpr qreal PictureRatio = 1.6;
const QColor PictureGrey{0xEE, 0xEE, 0xEE};

// The space above an album's name: its picture, the largest box 1.6 times as
// wide as high, centred at the top of the space.
class PictureSlot : public QWidget
{
public:
    PictureSlot(PictureBox *picture, QWidget *parent)
        : QWidget(parent), m_picture(picture)
    {
        // The picture is a child without a layout, so resizeEvent alone decides its place and
        // size.
        picture->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // Tries the full width first and falls back to the full height. A slot of 160 x 120 gives
        // 160 x 100 at x 0; one of 160 x 80 would need 100 in height, so the box becomes 128 x 80
        // at x 16.
        int w = width();
        int h = qRound(w / PictureRatio);
        if (h > height()) {
            h = height();
            w = qRound(h * PictureRatio);
        }
        m_picture->setGeometry((width() - w) / 2, 0, w, h);
    }

private:
    PictureBox *m_picture;
};

} // namespace

Frame buildFrame(Page *dialog, const QString &title, const QString &titleName, QSize contentSize)
{
    Frame frame;
    auto *outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(dialog, title, titleName, &frame.closeButton));
    auto *body = new QWidget(dialog);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(dialogContentPadding);
    frame.content = new QWidget(body);
    frame.content->setFixedSize(contentSize);
    bodyLayout->addWidget(frame.content);
    outer->addWidget(body);
    frame.column = new QVBoxLayout(frame.content);
    frame.column->setContentsMargins(0, 0, 0, 0);
    frame.column->setSpacing(RowSpacing);
    // The button belongs to the content but sits in no layout until finishFrame places it.
    frame.insertButton = filledButton(QStringLiteral("插入"), Theme::Accent, frame.content);
    return frame;
}

void finishFrame(const Frame &frame)
{
    // The stretch takes the height the rows leave over and so holds the button at the bottom.
    // Anything added to the column after this call lands under the button.
    frame.column->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(frame.insertButton);
    frame.column->addLayout(row);
}

QHBoxLayout *labelledRow(QWidget *parent, const QString &label, Qt::Alignment labelAlignment)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    TextOptions options;
    options.maxLines = 2;
    QWidget *text = boldText(label, options);
    text->setParent(parent);
    text->setFixedWidth(LabelWidth);
    row->addWidget(text, 0, labelAlignment);
    return row;
}

QLabel *rowText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Theme::uiFont(14));
    return label;
}

void showTicked(LabeledCheckbox *box, bool ticked)
{
    // The box takes the owner's value only when it differs from the one passed
    // before: pass the other value first, so that it shows this one whatever
    // the operator's tap left on it.
    box->rebuild(!ticked);
    box->rebuild(ticked);
}

// ------------------------------------------------------------------ ChoiceTile

ChoiceTile::ChoiceTile(Options options, QWidget *parent)
    : TappableWidget(parent), m_options(std::move(options))
{
    // The parameter was moved into m_options, so the rest of the constructor and the callbacks
    // read the member.
    setObjectName(QStringLiteral("insertChoiceTile"));
    setOnTap([this] { tap(); });
    setSpaceTaps(false);
    setAccessibleName(m_options.name);

    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (m_options.withPicture) {
        m_picture = new PictureBox;
        m_picture->setObjectName(QStringLiteral("insertTilePicture"));
        m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The palette's window colour is painted only with auto-fill on; it gives the grey box
        // that stays when the picture's address is empty.
        m_picture->setAutoFillBackground(true);
        QPalette palette = m_picture->palette();
        palette.setColor(QPalette::Window, PictureGrey);
        m_picture->setPalette(palette);
        m_picture->setCornerRadius(2);
        if (!m_options.picture.isEmpty())
            m_picture->setSource(m_options.picture);
        // Stretch 1 against the name's 0 gives the slot the height the name does not need.
        column->addWidget(new PictureSlot(m_picture, inner), 1);
    }
    TextOptions nameOptions;
    nameOptions.maxLines = 2;
    m_name = boldText(m_options.name, nameOptions);
    m_name->setParent(inner);
    m_name->setObjectName(QStringLiteral("insertTileName"));
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The checkbox sits over the top right corner: keep the name clear of it.
    m_name->setContentsMargins(0, 0, m_options.withPicture ? 0 : CheckboxSize + CheckboxInset, 0);
    column->addWidget(m_name, 0, Qt::AlignTop);
    // With no picture slot to take the spare height, this stretch keeps the name at the top.
    if (!m_options.withPicture)
        column->addStretch(1);

    CardOptions cardOptions;
    cardOptions.padding = QMargins(TilePadding, TilePadding, TilePadding, TilePadding);
    cardOptions.highlighted = m_options.ticked;
    m_card = new BorderedCard(inner, cardOptions, this);
    // The card covers the whole tile, so mouse events must pass through it and its children for
    // the tile to notice a tap. The checkbox is not among those children and still gets its own
    // clicks.
    m_card->setAttribute(Qt::WA_TransparentForMouseEvents);

    CheckboxOptions box;
    box.value = m_options.ticked;
    box.size = CheckboxSize;
    box.onChanged = [this](bool ticked) {
        if (m_options.onTicked)
            m_options.onTicked(ticked);
    };
    m_checkbox = new LabeledCheckbox(box, this);
    m_checkbox->box()->setAccessibleName(m_options.name);
    m_checkbox->adjustSize();
    // The checkbox is a sibling of the card and overlaps it; it has to stay above to be seen.
    m_checkbox->raise();
}

void ChoiceTile::setTicked(bool ticked)
{
    // Only the widgets change here: m_options.ticked keeps the value the tile was built with.
    m_card->setHighlighted(ticked);
    showTicked(m_checkbox, ticked);
}

bool ChoiceTile::isTicked() const
{
    // Asks the checkbox, which also follows the operator's own clicks, and not the starting value
    // in m_options.
    return m_checkbox->isChecked();
}

void ChoiceTile::tap()
{
    if (m_options.onTap)
        m_options.onTap();
}

void ChoiceTile::resizeEvent(QResizeEvent *event)
{
    TappableWidget::resizeEvent(event);
    // Card and checkbox are in no layout and are placed by hand at each resize. In a tile 160
    // wide, a checkbox with a hint of 16 goes to x 140, 4 from the right edge and 4 from the top.
    m_card->setGeometry(rect());
    const QSize box = m_checkbox->sizeHint();
    m_checkbox->setGeometry(width() - box.width() - CheckboxInset, CheckboxInset, box.width(), box.height());
}

// ------------------------------------------------------------------ TileGridArea

TileGridArea::TileGridArea(int height, int maxTileWidth, qreal aspectRatio, const QString &emptyText,
                           QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(height);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("insertTileScroll"));
    // The content follows the viewport's width, so the grid is laid out for the visible width and
    // needs no horizontal scrolling.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    // Room for the cards' outlines at the edges.
    contentLayout->setContentsMargins(1, 1, 1, 1);
    m_grid = new LazyTileGrid(maxTileWidth, TileSpacing, aspectRatio, content);
    m_grid->setObjectName(QStringLiteral("insertTileGrid"));
    contentLayout->addWidget(m_grid);
    contentLayout->addStretch(1);
    m_scroll->setWidget(content);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Must come after setWidget, because QScrollArea turns auto-fill on for the widget it is
    // given.
    content->setAutoFillBackground(false);
    m_grid->watch(m_scroll);
    layout->addWidget(m_scroll);

    m_empty = new EmptyStateView(emptyText, {}, this);
    m_empty->setObjectName(QStringLiteral("insertTileEmpty"));
    layout->addWidget(m_empty);
    // Starts with no tiles, so that the empty view shows alone until the owner sets some; both
    // views share one layout and would otherwise appear together.
    setTiles(0, {});
}

void TileGridArea::setTiles(int count, std::function<QWidget *(int)> builder)
{
    // The count decides which view shows: above zero the scroll area, at zero the empty view.
    m_grid->setCells(count, std::move(builder));
    m_scroll->setVisible(count > 0);
    m_empty->setVisible(count == 0);
}

QList<ChoiceTile *> TileGridArea::builtTiles() const
{
    QList<ChoiceTile *> tiles;
    for (QWidget *cell : m_grid->builtCells()) {
        // A cell that is not a ChoiceTile is left out, so a position in this list need not be the
        // cell's index in the grid.
        if (auto *tile = qobject_cast<ChoiceTile *>(cell))
            tiles.append(tile);
    }
    return tiles;
}

} // namespace InsertDialogParts
