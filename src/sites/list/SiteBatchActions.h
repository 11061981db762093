#pragma once

#include "service/Map.h"
#include "sites/SiteBatchSelection.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;
class SiteListPage;

// The batch actions of the site list's bottom bar. Each acts on the page's
// selection (SiteListPage::batchSelection) and refuses an empty one with its
// own information toast; after a batch the service works in the background
// and the list is opened again over its own argument map on the tab where the
// operator follows it (returnToSiteList).

// How a batch shows the service's refusal.
enum class BatchFailureToast { Info, Error };

// Ends a batch with the service's reply: on code 0 back to the list on tab
// (the overlay is dismissed also when the list is gone); otherwise "msg" in
// the chosen toast, and the list stays as it was with its selection.
void finishSiteBatch(const QPointer<SiteListPage> &page, const Map &reply, const QString &tab,
                     BatchFailureToast failureToast);

// "删除": the delete dialogs over the ticked ids (showDeleteSitesDialog).
QCoro::Task<void> deleteSelectedSites(SiteListPage *page);
// "设置TDK" / "执行SQL": push "/site/web_run_tdk" / "/site/web_run_sql" with the
// selection and the list's argument map (SiteBatchSelection::toRouteArguments).
QCoro::Task<void> openSiteTdkPage(SiteListPage *page);
QCoro::Task<void> openSiteSqlPage(SiteListPage *page);
// "广告代码": picks a site code and inserts it into the selection
// ("code.web.insert"); back to the list on "task".
QCoro::Task<void> insertCodeIntoSelection(SiteListPage *page);
// "清除消息": asks, clears the selection's messages ("web.tip.clear"); back to
// the list on "tip".
QCoro::Task<void> clearSelectedTips(SiteListPage *page);
// "全部停止" (tab "task"): asks, then stops every task under the list's filter
// ("web.task.stop" without ids); the rows empty until the poll fills them.
QCoro::Task<void> stopAllSiteTasks(SiteListPage *page);

// What a deletion acts on besides the ids, and where it goes afterwards.
struct DeleteSitesOptions
{
    // The site list's argument map: after a deletion the list opens over it on
    // tab "task". Without one it opens with the route's defaults.
    std::optional<Map> listArguments;
    // The filter, the select-all mode and the unticked ids sent with the ids
    // ("tap", "gid", "host_id", "keywords", "check_all", "uncheck_ids"); its
    // own ticked ids are not used. The default sends nulls and empty lists.
    SiteBatchSelection selection;
};

// The delete dialogs: local only, or on the server too and then with or
// without the database, each confirmed with the typed phrase; then
// "web.delete" over the ids under "正在删除网站" (or "正在删除网站及数据库").
// The texts speak of one site when exactly one id is given, else of the
// selected sites (with select-all and nothing ticked, ids is empty). Closing
// a dialog sends nothing; a refused deletion shows its error toast and leaves
// the screen as it was. context is a widget of the page that asks.
QCoro::Task<void> showDeleteSitesDialog(QWidget *context, const QList<qint64> &ids, DeleteSitesOptions options = {});
