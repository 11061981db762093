#pragma once

#include <QString>

// Text from a UTF-8 literal. Coroutine bodies use it where QStringLiteral
// cannot stand: GCC 12 rejects QStringLiteral inside coroutines.
inline QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}
