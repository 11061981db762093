#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/code/web_detail": one site code and the sites that carry
// it (id 0: a new code). Its route argument is {"code_id": id}.
class SiteCodeDetailPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit SiteCodeDetailPage(qint64 codeId, QWidget *parent = nullptr);

    qint64 codeId() const { return m_codeId; }

private:
    qint64 m_codeId;
};
