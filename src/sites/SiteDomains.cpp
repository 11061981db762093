/*
 * Turns the operator's domain text into a list and reports the first problem found in it.
 * checkSiteDomains() relies on splitSiteDomains() to drop empty parts.
 */
#include "sites/SiteDomains.h"

#include "servers/AddressRules.h"

#include <QRegularExpression>

QStringList splitSiteDomains(const QString &text)
{
    // Without the multiline option ^ and $ match only the ends of the whole text. The Unicode
    // option lets \s match wide blanks such as U+3000 there as well.
    static const QRegularExpression edgesAndBreaks(QStringLiteral("^\\s+|\\s+$|[\\r\\n]"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
    QString normal = text;
    // Line breaks are removed, not treated as separators: "a.com;" and "b.com" on two lines give
    // two domains, but without the ";" they join into one.
    normal.remove(edgesAndBreaks);
    normal.replace(QChar(0xFF1B), QLatin1Char(';')); // ；
    normal.replace(QLatin1Char(','), QLatin1Char(';'));
    normal.replace(QChar(0xFF0C), QLatin1Char(';')); // ，
    normal.remove(QLatin1Char(' '));
    return normal.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

SiteDomainCheck checkSiteDomains(const QString &text)
{
    SiteDomainCheck check;
    check.domains = splitSiteDomains(text);
    if (check.domains.isEmpty()) {
        check.problem = SiteDomainCheck::NoDomain;
        return check;
    }
    for (const QString &domain : std::as_const(check.domains)) {
        if (!isSiteDomainName(domain)) {
            check.problem = SiteDomainCheck::BadDomain;
            check.domain = domain;
            return check;
        }
    }
    // first() needs a non-empty list, which the early return above ensures. A wildcard in a later
    // place is not reported here.
    if (check.domains.first().startsWith(QLatin1String("*."))) {
        check.problem = SiteDomainCheck::WildcardFirst;
        check.domain = check.domains.first();
    }
    return check;
}
