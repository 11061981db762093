#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class QPushButton;
class QToolButton;

// "输入代码": snippets typed one a line are added to a group with "code.add".
// Every line, an empty one too, becomes one snippet. Closes with the reply's
// "code_list" (a QVariantList of the new records) or without a result.
class CodeImportDialog : public Page
{
    Q_OBJECT
public:
    explicit CodeImportDialog(qint64 gid, QWidget *parent = nullptr);

    // The snippet texts the last successful check of the field gave.
    QStringList contents() const { return m_contents; }

    AppTextField *field() const { return m_field; }
    QToolButton *closeButton() const { return m_closeButton; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *submitButton() const { return m_submit; }

    QCoro::Task<void> submit();

private:
    qint64 m_gid = 0;
    QStringList m_contents;
    bool m_busy = false;
    Form *m_form = nullptr;
    AppTextField *m_field = nullptr;
    QToolButton *m_closeButton = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
};

// Opens the import dialog for the group and completes with the new records,
// or nothing when it was closed without importing.
QCoro::Task<std::optional<QList<Map>>> openCodeImportDialog(qint64 gid);
