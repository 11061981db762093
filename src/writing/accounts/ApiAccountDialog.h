#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QVariant>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class QPushButton;
class QToolButton;
class SelectField;

// The dialog that fills in, changes, adds or deletes the credentials of one
// model or translation account; its form is chosen by the provider's name.
// It edits a copy of the record: the caller sees the values only through the
// saved record the dialog closes with (the reply's "account"), {"is_del":
// true} after a deletion, or an invalid QVariant when closed otherwise.
class ApiAccountDialog : public Page
{
    Q_OBJECT
public:
    ApiAccountDialog(const Map &record, bool add, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    bool isAdding() const { return m_add; }
    // The record as the form holds it (what "提交" sends).
    Map formRecord() const;

    // The text field of an "api" key ("别名": "alias"), nullptr when the form has none.
    AppTextField *field(const QString &key) const;
    // The drop-down of "MODEL" or "BASE", nullptr when the form has none.
    SelectField *select(const QString &key) const;
    QWidget *consoleLink() const { return m_link; }
    QToolButton *closeButton() const { return m_closeButton; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *submitButton() const { return m_submit; }
    QWidget *contentArea() const { return m_content; }

    QCoro::Task<void> submitForm();
    QCoro::Task<void> confirmDelete();
    QCoro::Task<void> openConsole();

private:
    AppTextField *addTextRow(const QString &label, const QString &key, const QString &storeKey,
                             const QString &hint, const QString &message, bool obscure, bool startEmpty);
    SelectField *addSelectRow(const QString &label, const QString &key, const QString &hint,
                              const QVariantList &items);
    void addAliasRow();

    Map m_record;
    Map m_api;
    bool m_add = false;
    bool m_busy = false;
    QString m_title;
    Form *m_form = nullptr;
    QWidget *m_content = nullptr;
    QList<std::pair<QString, QWidget *>> m_fields;
    QWidget *m_link = nullptr;
    QToolButton *m_closeButton = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_submit = nullptr;
};

// Opens the account dialog for the record (add: a new account of the same
// provider, type and model) and completes with its result.
QCoro::Task<QVariant> showApiAccountDialog(QWidget *context, Map record, bool add = false);
