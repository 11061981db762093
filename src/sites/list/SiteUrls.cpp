/*
 * Derives a site's main domain, home address and administration address from its record and
 * returns them in that fixed order, which callers index by position.
 */
#include "sites/list/SiteUrls.h"

QStringList siteUrls(const Map &site)
{
    const QVariantList domains = site.value(QStringLiteral("domain")).toList();
    // first() must not be called on an empty list, so a site without domains gets an empty main
    // domain.
    const QString mainDomain = domains.isEmpty() ? QString() : domains.first().toString();
    const QString home = (site.flag(QStringLiteral("ssl")) ? QStringLiteral("https://") : QStringLiteral("http://"))
        + mainDomain;
    const QString base = site.text(QStringLiteral("app_base"));
    QString admin;
    if (base == QLatin1String("WordPress"))
        admin = home + QStringLiteral("/wp-admin");
    else if (base == QLatin1String("ZBlog"))
        admin = home + QStringLiteral("/zb_system/login.php");
    else if (base == QLatin1String("EYouCms"))
        admin = home + QStringLiteral("/login.php");
    return {mainDomain, home, admin};
}
