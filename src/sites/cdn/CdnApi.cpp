#include "sites/cdn/CdnApi.h"

// Stand-ins until the accounts land.
QCoro::Task<Map> searchCdnAccounts() { co_return Map{}; }
QCoro::Task<Map> saveCdnAccount(const QString &, const QString &, const Map &, qint64) { co_return Map{}; }
QCoro::Task<Map> getCdnAccount(qint64) { co_return Map{}; }
QCoro::Task<Map> deleteCdnAccount(qint64) { co_return Map{}; }
QCoro::Task<void> openCdnTokenPage() { co_return; }
