/*
 * Shows the folders of one site's server directory and offers actions on the site. Taps on the
 * home icon, a path piece, a folder row or the refresh link all lead to loadSiteDirectory(), which
 * requests a listing, fills the file model and rebuilds the path bar and the list. Two paths are
 * kept apart: the one last requested, which the path bar and refresh use, and the one whose rows
 * are on show, which opening a row builds on. They differ while a load runs and after one has
 * failed.
 */
#include "sites/tools/SiteDetailPage.h"

#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/PageFrame.h"
#include "sites/list/SiteBatchActions.h"
#include "sites/tools/SiteFileList.h"
#include "sites/tools/SitePackExportDialog.h"
#include "sites/tools/SiteToolsApi.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr uint DeleteIcon = 0xF697;
constexpr uint RefreshIcon = 0xF2F7;
constexpr uint PackIcon = 0xE149;
constexpr uint HomeIcon = 0xE88A;
constexpr int LinkIconSize = 18;
constexpr int PathBarHeight = 36;

const QString Separator = QStringLiteral(" / ");

// Builds a coloured icon and text link for the page header. The tooltip doubles as the accessible
// description, since the visible label is shorter than the action it stands for.
QWidget *headerLink(uint code, const QColor &color, const QString &label, const QString &tooltip,
                    std::function<void()> onTap)
{
    auto *text = new QLabel(label);
    text->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(color.name()));
    IconSpec icon;
    icon.code = code;
    icon.size = LinkIconSize;
    icon.color = color;
    IconLinkOptions options;
    options.gap = 4;
    options.tooltip = tooltip;
    options.padding = QMargins(6, 4, 6, 4);
    QWidget *link = iconLabelLink(icon, std::move(onTap), text, options);
    link->setAccessibleDescription(tooltip);
    return link;
}

} // namespace

SiteDetailPage::SiteDetailPage(Map site, QWidget *parent)
    : Page(parent)
    , m_site(std::move(site))
{
    setObjectName(QStringLiteral("siteDetailPage"));
    setRouteArgument(m_site);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(10, 0, 10, 0);
    column->setSpacing(0);

    m_pathBar = new QWidget;
    m_pathBar->setObjectName(QStringLiteral("siteDetailPathBar"));
    m_pathBar->setFixedHeight(PathBarHeight);
    auto *barRow = new QHBoxLayout(m_pathBar);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(0);
    IconSpec homeIcon;
    homeIcon.code = HomeIcon;
    homeIcon.size = 20;
    homeIcon.color = Theme::Primary;
    // Goes back to the site's root with an ordinary read; the forced one is left to refresh().
    QToolButton *home = iconActionButton(homeIcon, [this] { loadSiteDirectory(rootPath()); });
    home->setObjectName(QStringLiteral("siteDetailHome"));
    home->setAccessibleName(QStringLiteral("网站根目录"));
    m_home = home;
    barRow->addWidget(home);
    m_pathPieces = new QWidget;
    auto *piecesRow = new QHBoxLayout(m_pathPieces);
    piecesRow->setContentsMargins(0, 0, 0, 0);
    piecesRow->setSpacing(0);
    barRow->addWidget(m_pathPieces);
    barRow->addStretch(1);
    column->addWidget(m_pathBar);

    m_stack = new QStackedWidget;
    m_view = new SiteFileView;
    // The header lines its labels up with the view's columns, so the view has to exist first. It
    // sits above the stack and stays in place when the empty view is shown.
    m_fileHeader = new SiteFileHeader(m_view);
    m_fileHeader->setObjectName(QStringLiteral("siteDetailFileHeader"));
    column->addWidget(m_fileHeader);
    m_view->setObjectName(QStringLiteral("siteDetailFiles"));
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) { openRow(index.row()); });
    // The order of insertion matters: the list becomes index 0 and the empty holder index 1, and
    // rebuild() selects them by these numbers.
    m_stack->addWidget(m_view);
    auto *emptyHolder = new QWidget;
    auto *emptyColumn = new QVBoxLayout(emptyHolder);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    m_empty = new EmptyStateView(QStringLiteral("当前目录没有文件"));
    m_empty->setObjectName(QStringLiteral("siteDetailEmpty"));
    emptyColumn->addWidget(m_empty);
    emptyColumn->addStretch(1);
    m_stack->addWidget(emptyHolder);
    column->addWidget(m_stack, 1);

    m_deleteLink = headerLink(DeleteIcon, Theme::Red, QStringLiteral("删除"), QStringLiteral("删除网站"),
                              [this] { deleteSite(); });
    m_deleteLink->setObjectName(QStringLiteral("siteDetailDelete"));
    m_refreshLink = headerLink(RefreshIcon, Theme::Primary, QStringLiteral("刷新"), QStringLiteral("刷新目录"),
                               [this] { refresh(); });
    m_refreshLink->setObjectName(QStringLiteral("siteDetailRefresh"));
    m_export = primaryButton(QStringLiteral("生成站包"), [this] { exportPack(); });
    m_export->setObjectName(QStringLiteral("siteDetailExport"));
    m_export->setToolTip(QStringLiteral("生成站包"));
    m_export->setAccessibleName(QStringLiteral("生成站包"));
    IconSpec packIcon;
    packIcon.code = PackIcon;
    packIcon.color = Theme::Surface;
    m_export->setIcon(glyphIcon(packIcon));
    m_export->setIconSize(QSize(LinkIconSize, LinkIconSize));

    PageFrameOptions options;
    options.body = body;
    options.title = titleOf(m_site);
    options.actions = {m_deleteLink, m_refreshLink, m_export};
    m_frame = PageFrame::fill(this, std::move(options));

    // Comes last because it uses the path bar, the stack and the model. With no path requested and
    // no rows yet, it hides the bar and selects the empty view.
    rebuild();
}

QString SiteDetailPage::titleOf(const Map &site)
{
    const QVariantList domains = site.list(QStringLiteral("domain"));
    // A site without domains gives an empty string here, so first() is not called on an empty
    // list.
    const QString domain = domains.isEmpty() ? QString() : plainText(domains.first());
    const QString title = site.text(QStringLiteral("title"));
    if (title == domain)
        return domain;
    return domain + QStringLiteral(" - ") + title;
}

QStringList SiteDetailPage::pathPieces(const QString &path, const QString &root)
{
    QString below = path;
    // An empty root would be found at position 0, so it is ruled out explicitly. For root "/www/a"
    // and path "/www/a/b/c" the match at 0 is cut, "/b/c" is left and the pieces are "b" and "c".
    const qsizetype at = root.isEmpty() ? -1 : below.indexOf(root);
    if (at >= 0)
        below.remove(at, root.size());
    return below.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

void SiteDetailPage::opened()
{
    if (!rootPath().isEmpty())
        loadSiteDirectory(rootPath());
}

QCoro::Task<void> SiteDetailPage::loadSiteDirectory(QString path, bool refresh)
{
    // Without a root there is nothing of the site's to read.
    if (rootPath().isEmpty())
        co_return;
    QPointer<SiteDetailPage> guard(this);
    // Set before the request, so a failed load leaves the wanted folder here and refresh() tries
    // that folder again. The path parameter is taken by value, so it stays valid while the
    // coroutine waits.
    m_currentPath = path;
    showLoadingToast();
    const qint64 hostId = m_site.integer(str("host_id"));
    const Map reply = co_await searchHostFiles(hostId, path, refresh);
    // The page may be gone or no longer shown when the reply arrives; its members must not be
    // touched before this check.
    if (!guard || !guard->isShown())
        co_return;
    const bool ok = ServiceReply::ok(reply);
    if (ok) {
        // The entries and m_shownPath change together and just on success. openRow() depends on
        // this, as it joins a row's name to m_shownPath.
        guard->m_view->fileModel()->setEntries(siteFileEntries(reply.list(str("file_list"))));
        guard->m_shownPath = path;
    } else {
        // The rows stay those of the folder on show; the error toast stays.
        showErrorToast(ServiceReply::message(reply));
    }
    // Runs after a failure too, so the path bar then names the folder that was asked for while the
    // rows remain the earlier ones.
    guard->rebuild();
    if (ok)
        dismissLoadingToast();
}

void SiteDetailPage::openRow(int row)
{
    SiteFileModel *model = m_view->fileModel();
    if (row < 0 || row >= model->rowCount())
        return;
    // The new path is a string of its own, built before the load starts, so it does not depend on
    // the entry once the model is refilled.
    const SiteFileEntry &entry = model->entry(row);
    if (!entry.opens())
        return;
    // Below the folder whose rows are on show, whatever a failed load left in the current path.
    loadSiteDirectory(m_shownPath + QLatin1Char('/') + entry.name);
}

void SiteDetailPage::refresh()
{
    // The second argument asks for a forced read. On a site without a root the call returns before
    // it requests anything.
    loadSiteDirectory(m_currentPath, true);
}

QCoro::Task<void> SiteDetailPage::deleteSite()
{
    const QList<qint64> ids{m_site.integer(str("id"))};
    co_await showDeleteSitesDialog(this, ids);
}

QCoro::Task<void> SiteDetailPage::exportPack()
{
    co_await showSitePackExportDialog(this, m_site.integer(str("id")));
}

void SiteDetailPage::rebuild()
{
    rebuildPathBar();
    // Judged by the rows in the model and not by the last reply, so a failed load keeps the
    // earlier list visible.
    const bool empty = m_view->fileModel()->rowCount() == 0;
    m_stack->setCurrentIndex(empty ? 1 : 0);
}

void SiteDetailPage::rebuildPathBar()
{
    const QString root = rootPath();
    const bool shown = !m_currentPath.isEmpty() && m_currentPath != root;
    m_pathBar->setVisible(shown);
    QLayout *row = m_pathPieces->layout();
    // takeAt() hands the item over to the caller and does not delete the widget it holds, so both
    // are deleted here. Without this, pieces of the previous path would stay in the bar.
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!shown)
        return;
    const QStringList pieces = pathPieces(m_currentPath, root);
    // Grows by one piece per round, so each link gets its full path: root "/www/a" with pieces "b"
    // and "c" gives "/www/a/b", then "/www/a/b/c".
    QString target = root;
    for (int i = 0; i < pieces.size(); ++i) {
        QWidget *separator = greyText(Separator);
        row->addWidget(separator);
        // A child added to a parent that is already visible starts hidden, so it is shown
        // explicitly, as are the pieces below.
        separator->show();
        target += QLatin1Char('/') + pieces.at(i);
        // The last piece is the current folder and gets plain text instead of a link. For "b" and
        // "c", just "b" can be tapped.
        if (i + 1 == pieces.size()) {
            QWidget *last = greyText(pieces.at(i));
            last->setObjectName(QStringLiteral("siteDetailPathCurrent"));
            row->addWidget(last);
            last->show();
            break;
        }
        TextOptions link;
        link.color = Theme::Primary;
        // The target is captured by value, because the loop goes on extending the variable after
        // this link is made.
        link.onTap = [this, target] { loadSiteDirectory(target); };
        QWidget *piece = greyText(pieces.at(i), link);
        piece->setObjectName(QStringLiteral("siteDetailPathLink"));
        piece->setProperty("path", target);
        row->addWidget(piece);
        piece->show();
    }
}
