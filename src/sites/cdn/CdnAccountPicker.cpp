#include "sites/cdn/CdnAccountPicker.h"

// Stand-in until the picker lands.
QCoro::Task<CdnAccountPick> pickCdnAccount(Page *, Page *, qint64)
{
    co_return CdnAccountPick{CdnAccountPick::Failed, {}};
}
