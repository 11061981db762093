#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QVariant>

#include <qcoro/qcorotask.h>

class Form;
class QPushButton;
class SelectField;

// "修改网站分组": one drop-down "选择新的分组" over the site groups, nothing
// chosen at first. "提交" checks the choice ("请选择网站分组"); when the chosen
// group differs from the site's, "web.update" sends it under the loading
// overlay (a refusal shows its message and keeps the dialog open). The dialog
// closes with the chosen group id; "取消" and × close it without a result.
class SiteListGroupDialog : public Page
{
    Q_OBJECT
public:
    SiteListGroupDialog(qint64 siteId, qint64 currentGid, const QList<Map> &groups, QWidget *parent = nullptr);

    SelectField *groupField() const { return m_field; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *submitButton() const { return m_submit; }

    // The "提交" handler.
    QCoro::Task<void> submit();

private:
    qint64 m_siteId;
    qint64 m_currentGid;
    qint64 m_chosen = 0;
    bool m_saving = false;
    Form *m_form = nullptr;
    SelectField *m_field = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
};

// Opens the chooser; completes with the chosen group id, or nothing when it
// was closed without one.
QCoro::Task<std::optional<qint64>> showSiteGroupChooser(QWidget *context, qint64 siteId, qint64 currentGid,
                                                        const QList<Map> &groups);
