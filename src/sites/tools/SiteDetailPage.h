#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class EmptyStateView;
class PageFrame;
class QPushButton;
class QStackedWidget;
class SiteFileHeader;
class SiteFileView;

// The page of route "/site/web_detail"; its argument is the site shown (a
// SiteRecord: "id", "title", "domain", "host_id", "path"). A navigation
// without a map gives it an empty record.
//
// It browses the site's folder on its server one folder at a time
// ("host.file.search"): a path bar below the site's root, the entries of the
// folder on show (only the visible rows are drawn), folders opened by a
// double tap, "刷新" to read the folder again from the server. From the
// header the site can be deleted or made into a site package. A site without
// a "path" has no root: nothing is requested and the empty list shows.
class SiteDetailPage : public Page
{
    Q_OBJECT
public:
    explicit SiteDetailPage(Map site, QWidget *parent = nullptr);

    // The page title: the first domain, followed by " - " and the title when
    // the two differ.
    static QString titleOf(const Map &site);
    // The folders of the path bar below the root: path with its first
    // occurrence of root removed, split at "/", empty pieces left out.
    static QStringList pathPieces(const QString &path, const QString &root);

    void opened() override;

    // Reads one folder: the current path becomes path; on success the entries
    // become the reply's "file_list" and the folder is the one on show.
    QCoro::Task<void> loadSiteDirectory(QString path, bool refresh = false);
    // A double tap on a row: a folder opens below the folder on show.
    void openRow(int row);
    // "刷新": the current path again, read anew by the service.
    void refresh();
    // "删除" and "生成站包".
    QCoro::Task<void> deleteSite();
    QCoro::Task<void> exportPack();

    const Map &site() const { return m_site; }
    QString rootPath() const { return m_site.text(QStringLiteral("path")); }
    // The folder shown or being loaded (set before each request).
    QString currentPath() const { return m_currentPath; }
    // The folder whose entries are on show ("" before the first listing).
    QString shownPath() const { return m_shownPath; }

    PageFrame *frame() const { return m_frame; }
    // The path bar (hidden at the root) and its home icon.
    QWidget *pathBar() const { return m_pathBar; }
    QWidget *homeButton() const { return m_home; }
    SiteFileView *fileView() const { return m_view; }
    SiteFileHeader *fileHeader() const { return m_fileHeader; }
    EmptyStateView *emptyView() const { return m_empty; }
    QWidget *deleteLink() const { return m_deleteLink; }
    QWidget *refreshLink() const { return m_refreshLink; }
    QPushButton *exportButton() const { return m_export; }

private:
    void rebuild();
    void rebuildPathBar();

    Map m_site;
    QString m_currentPath;
    QString m_shownPath;
    PageFrame *m_frame = nullptr;
    QWidget *m_pathBar = nullptr;
    QWidget *m_pathPieces = nullptr;
    QWidget *m_home = nullptr;
    QStackedWidget *m_stack = nullptr;
    SiteFileView *m_view = nullptr;
    SiteFileHeader *m_fileHeader = nullptr;
    EmptyStateView *m_empty = nullptr;
    QWidget *m_deleteLink = nullptr;
    QWidget *m_refreshLink = nullptr;
    QPushButton *m_export = nullptr;
};
