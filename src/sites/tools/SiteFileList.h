#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <QVariantList>

// One entry of a folder listing ("file_list" of "host.file.search", a
// HostFileRecord), read once from the reply.
struct SiteFileEntry
{
    QString name;
    QString upTime;
    QString size;
    bool isDir = false;

    // A folder that may be opened below the one on show: not "." or ".." and
    // without a "/" in its name.
    bool opens() const;
};

// The entries of a reply's "file_list", in order; items that are not maps are left out.
QList<SiteFileEntry> siteFileEntries(const QVariantList &fileList);

// The listing as a list model: DisplayRole is the name; the accessible text
// reads name, time and size ("-" for a folder).
class SiteFileModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { UpTimeRole = Qt::UserRole + 1, SizeRole, IsDirRole };

    using QAbstractListModel::QAbstractListModel;

    void setEntries(QList<SiteFileEntry> entries);
    const QList<SiteFileEntry> &entries() const { return m_entries; }
    const SiteFileEntry &entry(int row) const { return m_entries.at(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // What the size column shows: the size, or "-" for a folder.
    static QString shownSize(const SiteFileEntry &entry);

private:
    QList<SiteFileEntry> m_entries;
};

// Draws one 40-pixel row: the folder or grey file icon and the name (at most
// two lines) in three parts of the width, the time in two, the size in one.
class SiteFileDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int RowHeight = 40;
    static constexpr int SidePadding = 10;
    static constexpr int IconSize = 20;
    static constexpr uint FolderIcon = 0xE2C7;
    static constexpr uint FileIcon = 0xE24D;

    // The columns' rectangles in a row: name (icon included), time, size.
    static QRect nameColumn(const QRect &row);
    static QRect timeColumn(const QRect &row);
    static QRect sizeColumn(const QRect &row);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The list of a folder's entries: builds and paints only the visible rows.
class SiteFileView : public QListView
{
    Q_OBJECT
public:
    explicit SiteFileView(QWidget *parent = nullptr);

    SiteFileModel *fileModel() const { return m_model; }
    // The rectangle of a row in viewport coordinates.
    QRect rowRect(int row) const;

private:
    SiteFileModel *m_model = nullptr;
};

// The header row of a listing, on a light grey background: "文件名",
// "修改时间" and "大小" over the columns of the view's rows, wherever the
// view's scroll bar leaves them.
class SiteFileHeader : public QWidget
{
    Q_OBJECT
public:
    explicit SiteFileHeader(SiteFileView *view, QWidget *parent = nullptr);

    static constexpr int Height = 36;

    QWidget *nameLabel() const { return m_name; }
    QWidget *timeLabel() const { return m_time; }
    QWidget *sizeLabel() const { return m_size; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void placeLabels();

    QPointer<SiteFileView> m_view;
    QWidget *m_name = nullptr;
    QWidget *m_time = nullptr;
    QWidget *m_size = nullptr;
};
