#include "code/sites/SiteCodeDetailPage.h"

SiteCodeDetailPage::SiteCodeDetailPage(qint64 codeId, QWidget *parent)
    : PlaceholderPage(QStringLiteral("/code/web_detail"), Map{{QStringLiteral("code_id"), codeId}}, parent)
    , m_codeId(codeId)
{
}
