/*
 * Turns the service's file list into entries and draws them as a three-column list with a matching
 * header. The entries go into a flat model, the delegate reads them back through roles and paints
 * each row, and the view puts the two together. The column geometry lives in the delegate's static
 * functions; both painting and the header labels use them, so a change there moves rows and titles
 * together. The header also watches the view's viewport, because the row width follows it.
 */
#include "sites/tools/SiteFileList.h"

#include "controls/Icons.h"
#include "controls/Theme.h"
#include "controls/TextHelpers.h"
#include "service/Map.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace {

constexpr int NameParts = 3;
constexpr int TimeParts = 2;
constexpr int SizeParts = 1;
// The parts add up to 6, so the name gets 3/6 of the inner width, the time 2/6 and the size what
// is left.
constexpr int AllParts = NameParts + TimeParts + SizeParts;
constexpr int IconGap = 8;
constexpr int NamePixels = 14;
constexpr int SmallPixels = 12;

// At most two lines of text in rect, the second cut with an ellipsis.
void drawTwoLines(QPainter *painter, const QRect &rect, const QString &text)
{
    const QFontMetrics metrics(painter->font());
    if (metrics.horizontalAdvance(text) <= rect.width()) {
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
        return;
    }
    // The layout serves to find where the first line breaks: one line is created at the full width
    // and its length in characters is the cut. The remainder is then elided as a single line, so
    // no third line can appear.
    QTextLayout layout(text, painter->font());
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(rect.width());
    layout.endLayout();
    const int cut = first.textLength();
    const QString top = text.left(cut);
    const QString rest = metrics.elidedText(text.mid(cut), Qt::ElideRight, rect.width());
    const int lineHeight = metrics.height();
    const int y = rect.top() + (rect.height() - 2 * lineHeight) / 2;
    painter->drawText(QRect(rect.left(), y, rect.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, top);
    painter->drawText(QRect(rect.left(), y + lineHeight, rect.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      rest);
}

} // namespace

bool SiteFileEntry::opens() const
{
    // The name is appended to a path after a "/", so names that would not lead exactly one folder
    // down are refused: ".", "..", an empty name, or one that contains a "/".
    return isDir && name != QLatin1String(".") && name != QLatin1String("..") && !name.isEmpty()
           && !name.contains(QLatin1Char('/'));
}

QList<SiteFileEntry> siteFileEntries(const QVariantList &fileList)
{
    QList<SiteFileEntry> entries;
    entries.reserve(fileList.size());
    const QString nameKey = QStringLiteral("name");
    const QString timeKey = QStringLiteral("up_time");
    const QString sizeKey = QStringLiteral("size");
    const QString dirKey = QStringLiteral("is_dir");
    for (const QVariant &item : fileList) {
        // Items that are not maps are skipped, so the result can be shorter than the list and row
        // numbers need not match positions in the reply.
        if (!isMapValue(item))
            continue;
        const Map record = toMap(item);
        // The values are positional and must keep the order name, time, size, folder flag.
        entries.append({record.text(nameKey), record.text(timeKey), record.text(sizeKey), record.flag(dirKey)});
    }
    return entries;
}

void SiteFileModel::setEntries(QList<SiteFileEntry> entries)
{
    // The swap has to happen between the begin and end calls, so that attached views drop their
    // old indexes and read the row count again.
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

int SiteFileModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QString SiteFileModel::shownSize(const SiteFileEntry &entry)
{
    // Folders show a dash whatever size the service sent; the size role and the accessible text
    // both go through here.
    return entry.isDir ? QStringLiteral("-") : entry.size;
}

QVariant SiteFileModel::data(const QModelIndex &index, int role) const
{
    // An index without a matching entry yields an empty value instead of reading past the end of
    // the list.
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const SiteFileEntry &entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return entry.name;
    case Qt::AccessibleTextRole:
        return entry.name + QLatin1Char(' ') + entry.upTime + QLatin1Char(' ') + shownSize(entry);
    case UpTimeRole:
        return entry.upTime;
    case SizeRole:
        return shownSize(entry);
    case IsDirRole:
        return entry.isDir;
    default:
        return {};
    }
}

QRect SiteFileDelegate::nameColumn(const QRect &row)
{
    const int inner = row.width() - 2 * SidePadding;
    // Integer division rounds down: an inner width of 604 gives 604 * 3 / 6 = 302. The
    // multiplication comes first, as 3 / 6 alone would be 0.
    return QRect(row.left() + SidePadding, row.top(), inner * NameParts / AllParts, row.height());
}

QRect SiteFileDelegate::timeColumn(const QRect &row)
{
    const int inner = row.width() - 2 * SidePadding;
    const QRect name = nameColumn(row);
    // QRect::right() is the last pixel inside the rectangle, so the next column starts one further
    // on.
    return QRect(name.right() + 1, row.top(), inner * TimeParts / AllParts, row.height());
}

QRect SiteFileDelegate::sizeColumn(const QRect &row)
{
    const QRect time = timeColumn(row);
    // Takes the rest up to the side padding, so pixels lost to rounding end up here: with an inner
    // width of 604 the columns are 302, 201 and 101.
    return QRect(time.right() + 1, row.top(), row.right() - SidePadding - time.right(), row.height());
}

void SiteFileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The font and pen are changed several times below; restore() at the end gives the painter
    // back as it came, ready for the next row.
    painter->save();
    const QRect row = option.rect;
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(row, Theme::HoverOverlay);
    painter->setPen(Theme::LightGrey);
    painter->drawLine(row.bottomLeft(), row.bottomRight());

    const bool isDir = index.data(SiteFileModel::IsDirRole).toBool();
    const QRect name = nameColumn(row);
    const QRect icon(name.left(), row.top() + (row.height() - IconSize) / 2, IconSize, IconSize);
    painter->setFont(Icons::font(IconSize));
    painter->setPen(isDir ? Theme::Accent : Theme::TextGrey);
    painter->drawText(icon, Qt::AlignCenter, Icons::glyph(isDir ? FolderIcon : FileIcon));

    painter->setFont(Theme::uiFont(NamePixels));
    painter->setPen(Theme::Black87);
    // Starts behind the icon and its gap, and stops one gap short of the time column so that the
    // two texts do not touch.
    const QRect nameText = name.adjusted(IconSize + IconGap, 0, -IconGap, 0);
    drawTwoLines(painter, nameText, index.data(Qt::DisplayRole).toString());

    painter->setFont(Theme::uiFont(SmallPixels));
    painter->setPen(Theme::TextGrey);
    // Taken after the small font is set, as metrics made earlier would measure with the font of
    // the name.
    const QFontMetrics small(painter->font());
    const QRect time = timeColumn(row).adjusted(0, 0, -IconGap, 0);
    painter->drawText(time, Qt::AlignLeft | Qt::AlignVCenter,
                      small.elidedText(index.data(SiteFileModel::UpTimeRole).toString(), Qt::ElideRight, time.width()));
    const QRect size = sizeColumn(row);
    painter->drawText(size, Qt::AlignLeft | Qt::AlignVCenter,
                      small.elidedText(index.data(SiteFileModel::SizeRole).toString(), Qt::ElideRight, size.width()));
    painter->restore();
}

QSize SiteFileDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // No width of its own: the view gives each row the viewport's width,
    // also once the scroll bar has taken its part.
    return QSize(0, RowHeight);
}

SiteFileView::SiteFileView(QWidget *parent)
    : QListView(parent)
{
    m_model = new SiteFileModel(this);
    setModel(m_model);
    setItemDelegate(new SiteFileDelegate(this));
    // All rows share the delegate's fixed height, so the view need not ask for the size of each
    // row. Rows of differing height would break this.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Together with the hover attribute on the viewport, this makes rows repaint as the mouse
    // moves over them, which the delegate's hover fill depends on.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("文件名"));
}

QRect SiteFileView::rowRect(int row) const
{
    // The rectangle is in viewport coordinates and moves with scrolling; a row outside the model
    // gives an empty one.
    return visualRect(m_model->index(row));
}

SiteFileHeader::SiteFileHeader(SiteFileView *view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    setFixedHeight(Height);
    m_name = boldText(QStringLiteral("文件名"));
    m_time = boldText(QStringLiteral("修改时间"));
    m_size = boldText(QStringLiteral("大小"));
    for (QWidget *label : {m_name, m_time, m_size})
        label->setParent(this);
    // The rows take the viewport's width: narrower while the scroll bar shows.
    if (view)
        view->viewport()->installEventFilter(this);
}

bool SiteFileHeader::eventFilter(QObject *watched, QEvent *event)
{
    // A move counts as well as a resize, since either one shifts the rows relative to the header.
    if (m_view && watched == m_view->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeLabels();
    // The event is passed on to the base class and not consumed, so the viewport still handles its
    // own resize.
    return QWidget::eventFilter(watched, event);
}

void SiteFileHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeLabels();
}

void SiteFileHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::LightGrey);
}

void SiteFileHeader::placeLabels()
{
    // A row of the view, in this header's coordinates.
    QRect row(0, 0, width(), height());
    // mapTo() needs a common ancestor, and the shared window serves as one. Until both widgets are
    // in the same window, the labels are laid out over the header's own width.
    if (m_view && m_view->window() == window()) {
        const QWidget *port = m_view->viewport();
        // The viewport's offset from the header: with the viewport at x 12 and the header at x 10
        // in the window, the row starts at 2.
        const int left = port->mapTo(window(), QPoint(0, 0)).x() - mapTo(window(), QPoint(0, 0)).x();
        row = QRect(left, 0, port->width(), height());
    }
    const auto place = [this](QWidget *label, const QRect &column) {
        // Each label keeps its natural height and is centred vertically, while its left edge and
        // width come from the delegate's column.
        const int labelHeight = label->sizeHint().height();
        label->setGeometry(column.left(), (height() - labelHeight) / 2, column.width(), labelHeight);
    };
    place(m_name, SiteFileDelegate::nameColumn(row));
    place(m_time, SiteFileDelegate::timeColumn(row));
    place(m_size, SiteFileDelegate::sizeColumn(row));
}
