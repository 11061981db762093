#include "sites/list/SiteListPage.h"

// Stand-in until the list lands: the placeholder body with the state the
// list's actions use.

SiteListPage::SiteListPage(std::optional<Map> argument, QWidget *parent)
    : PlaceholderPage(QStringLiteral("/site/web"), argument, parent)
    , m_arguments(argument.value_or(Map{}))
{
    if (!m_arguments.contains(QStringLiteral("tap")))
        m_arguments.insert(QStringLiteral("tap"), QStringLiteral("installed"));
}

Map SiteListPage::defaultArgument()
{
    return Map{
        {QStringLiteral("cid"), qint64(0)},
        {QStringLiteral("host_id"), qint64(0)},
        {QStringLiteral("title"), QStringLiteral("全部网站")},
        {QStringLiteral("hide_back_button"), false},
    };
}

SiteBatchSelection SiteListPage::batchSelection() const
{
    return SiteBatchSelection::fromArguments(m_arguments);
}

void SiteListPage::setTotal(qint64 total) { m_total = total; }

QString SiteListPage::groupName(qint64) const { return {}; }

std::optional<Map> SiteListPage::row(qint64) const { return std::nullopt; }

void SiteListPage::replaceRow(qint64, const Map &) {}

void SiteListPage::updateRow(qint64, const Map &) {}

void SiteListPage::removeRow(qint64) {}

void SiteListPage::clearRows() { m_rows.clear(); }

void SiteListPage::watchSite(qint64 siteId)
{
    if (!m_watched.contains(siteId))
        m_watched.append(siteId);
}

QCoro::Task<bool> SiteListPage::loadSitePage(std::optional<int>) { co_return true; }

void returnToSiteList(SiteListPage *, const QString &) {}
