#pragma once

#include <QString>
#include <QStringList>

// The domains of a site as the operator types them: one or more domains
// separated by ";", ",", the full-width "；" or "，", with blanks and line
// breaks anywhere.

// The domains of text in order: surrounding white space and every line break
// and space removed, the separators above turned into ";", split at ";" and
// the empty parts dropped.
QStringList splitSiteDomains(const QString &text);

// The outcome of checking a domain text.
struct SiteDomainCheck
{
    enum Problem {
        None,          // domains holds the checked domains, joined() the text to store
        NoDomain,      // nothing but separators and blanks
        BadDomain,     // domain is off the site domain rule (the first such)
        WildcardFirst, // the main domain (domain) is a wildcard domain
    };
    Problem problem = None;
    QString domain;
    QStringList domains;

    QString joined() const { return domains.join(QLatin1Char(';')); }
};

// Splits text (splitSiteDomains) and checks each domain against the site
// domain rule (isSiteDomainName), then that the first is not a wildcard.
SiteDomainCheck checkSiteDomains(const QString &text);
