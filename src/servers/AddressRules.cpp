#include "servers/AddressRules.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Written with [0-9] rather than \d: \d would also take the decimal digits of
// other scripts.
const QRegularExpression &ipv4Rule()
{
    static const QRegularExpression rule(QRegularExpression::anchoredPattern(
        QStringLiteral("^((2(5[0-5]|[0-4][0-9]))|[0-1]?[0-9]{1,2})(\\.((2(5[0-5]|[0-4][0-9]))|[0-1]?[0-9]{1,2})){3}$")));
    return rule;
}

const QRegularExpression &domainRule()
{
    static const QRegularExpression rule(QRegularExpression::anchoredPattern(
        QStringLiteral("^((?!-)[A-Za-z0-9_-]{1,63}(?<!-)\\.)+[A-Za-z\\x{4e00}-\\x{9fa5}]{2,6}$")));
    return rule;
}

// The domain rule with one more choice for a label: a "*" that stands at the
// very start of the text, so only the first label may be a wildcard.
const QRegularExpression &siteDomainRule()
{
    static const QRegularExpression rule(QRegularExpression::anchoredPattern(
        QStringLiteral("^((?!-)([A-Za-z0-9_-]{1,63}|^[*])(?<!-)\\.)+[A-Za-z\\x{4e00}-\\x{9fa5}]{2,6}$")));
    return rule;
}

} // namespace

bool isIPv4Address(const QString &text)
{
    if (!ipv4Rule().match(text).hasMatch())
        return false;
    const QStringList parts = text.split(QLatin1Char('.'));
    for (const QString &part : parts) {
        if (part.size() > 1 && part.startsWith(QLatin1Char('0')))
            return false;
    }
    return true;
}

bool isDomainName(const QString &text)
{
    return domainRule().match(text).hasMatch();
}

bool isValidServerAddress(const QString &text)
{
    return isIPv4Address(text) || isDomainName(text);
}

bool isSiteDomainName(const QString &text)
{
    return siteDomainRule().match(text).hasMatch();
}
