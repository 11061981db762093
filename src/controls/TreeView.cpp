/*
 * Shows a tree as a flat column of tappable rows inside a scroll area. setModel stores the model
 * and rebuilds the rows; addRows walks the nodes depth first, and makeRow builds one row, reading
 * the selected key from the stored model. A tap travels from the row through rowTapped to the
 * queued signal tapped, which createTreeView connects to a callback. Selection and expansion
 * change only when a caller sets a new model.
 */
#include "controls/TreeView.h"

#include "controls/ElidedLabel.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int LevelIndent = 20;   // per level of depth
constexpr int RowSideSpace = 20;  // left and right of a row's content
constexpr int RowVerticalSpace = 4; // dense rows
constexpr int IconSize = 12;
constexpr int IconGap = 8;        // between icon and label
constexpr int LabelPixelSize = 14;

} // namespace

TreeView::TreeView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll);
    setModel({});
}

void TreeView::setModel(const TreeModel &model)
{
    m_model = model;
    m_rowByKey.clear();
    m_shownKeys.clear();
    if (m_rows) {
        // The old rows may be inside their own click handling: let them go later.
        QWidget *old = m_scroll->takeWidget();
        // takeWidget hands ownership back, so the old rows have to be deleted here; hiding them
        // makes them vanish before the deferred deletion.
        if (old) {
            old->hide();
            old->deleteLater();
        }
    }
    m_rows = new QWidget;
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    addRows(m_model.nodes, 0, rows);
    rows->addStretch(1);
    m_scroll->setWidget(m_rows);
    m_rows->setAutoFillBackground(false); // setWidget turned it on: the view is transparent
}

void TreeView::addRows(const QList<TreeNode> &nodes, int level, QVBoxLayout *layout)
{
    for (const TreeNode &node : nodes) {
        QWidget *row = makeRow(node, level);
        layout->addWidget(row);
        // With duplicate keys the first row wins in the lookup, while the list of shown keys gets
        // one entry per row.
        if (!m_rowByKey.contains(node.key))
            m_rowByKey.insert(node.key, row);
        m_shownKeys.append(node.key);
        // Children of a collapsed node get no row at all, rather than a hidden one.
        if (node.expanded && node.hasChildren())
            addRows(node.children, level + 1, layout);
    }
}

QWidget *TreeView::makeRow(const TreeNode &node, int level)
{
    auto *content = new QWidget;
    auto *line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    if (node.icon != 0) {
        line->addWidget(new IconGlyph(node.icon, IconSize, Theme::TextGrey), 0, Qt::AlignVCenter);
        line->addSpacing(IconGap);
    }
    auto *label = new ElidedLabel(node.label);
    label->setFont(Theme::uiFont(LabelPixelSize, node.hasChildren()));
    const bool selected = node.key == m_model.selectedKey;
    label->setTextColor(selected ? Theme::Primary : Theme::Black87);
    line->addWidget(label, 1);

    const QString key = node.key;
    // Depth widens only the left padding: at level 2 it is 20 + 2 * 20 = 60 pixels, while the
    // right stays 20.
    auto *row = new TapArea(content, [this, key] { rowTapped(key); },
                            QMargins(RowSideSpace + level * LevelIndent, RowVerticalSpace, RowSideSpace,
                                     RowVerticalSpace));
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->setAccessibleName(node.label);
    return row;
}

void TreeView::rowTapped(const QString &key)
{
    // With this as the context, a pending tap is dropped if the view is deleted first. The lambda
    // holds its own copy of the key, since the row may be gone by then.
    QMetaObject::invokeMethod(this, [this, key] { Q_EMIT tapped(key); }, Qt::QueuedConnection);
}

QWidget *TreeView::rowOf(const QString &key) const
{
    return m_rowByKey.value(key);
}

TreeView *createTreeView(const TreeModel &model, std::function<void(const QString &)> onTap, QWidget *parent)
{
    auto *view = new TreeView(parent);
    view->setModel(model);
    if (onTap)
        QObject::connect(view, &TreeView::tapped, view, [onTap = std::move(onTap)](const QString &key) { onTap(key); });
    return view;
}
