#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;

// One node of a tree view.
struct TreeNode
{
    QString key;
    QString label;
    uint icon = 0; // named code point (controls/Icons.h)
    QList<TreeNode> children;
    bool expanded = true;
    bool hasChildren() const { return !children.isEmpty(); }
};

// What a tree view shows: the top-level nodes and the selected key (a key that
// no node has selects nothing). Callers replace the whole model.
struct TreeModel
{
    QList<TreeNode> nodes;
    QString selectedKey;
};

// The one tree view of the application: indigo scheme, 20-pixel indent per
// level, 12-pixel grey icons 8 pixels before the label, bold labels for nodes
// with children, the selected label indigo on a transparent background, no
// expander. Every node can be tapped, parents included; double taps do nothing
// special. It keeps no state of its own: setModel shows a new model.
class TreeView : public QWidget
{
    Q_OBJECT
public:
    explicit TreeView(QWidget *parent = nullptr);
    void setModel(const TreeModel &model);
    const TreeModel &model() const { return m_model; }
    // The row widget of a key (tests, accessibility); nullptr when absent.
    QWidget *rowOf(const QString &key) const;
    // The keys of the rows shown, top to bottom.
    QStringList shownKeys() const { return m_shownKeys; }

Q_SIGNALS:
    // Emitted after the click has been handled (queued), so a receiver may
    // replace the model or delete the view.
    void tapped(const QString &key);

private:
    void addRows(const QList<TreeNode> &nodes, int level, QVBoxLayout *layout);
    QWidget *makeRow(const TreeNode &node, int level);
    void rowTapped(const QString &key);

    TreeModel m_model;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_rows = nullptr;
    QHash<QString, QWidget *> m_rowByKey;
    QStringList m_shownKeys;
};

// Builds a tree view showing the model; onTap receives a tapped node's key.
TreeView *createTreeView(const TreeModel &model, std::function<void(const QString &)> onTap,
                         QWidget *parent = nullptr);
