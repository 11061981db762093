#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class QPushButton;
class QToolButton;
class SelectField;

// The dialog that creates or changes one article category: "上级分类" (every
// category of the page's list, the top entry standing for the top level) and
// "分类名称". It edits its own copy of the form and closes with the whole
// reply of "article.cate.save" (its "cate" is the saved record) once the
// service accepted it. Its left button is "取消" while no category is selected
// on the page, else a red "删除" that deletes the page's selected category
// (then it emits categoryDeleted and closes without a result).
class CategoryDialog : public Page
{
    Q_OBJECT
public:
    // form: {"id", "name", "parent_id" (id as text, "0" the top level), ...};
    // categories: the page's flat list; selected: the page's selected
    // category, empty for none.
    CategoryDialog(Map form, bool editing, QList<Map> categories, Map selected, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    const Map &form() const { return m_form; }
    SelectField *parentField() const { return m_parent; }
    AppTextField *nameField() const { return m_name; }
    QPushButton *leftButton() const { return m_left; }
    QPushButton *submitButton() const { return m_submit; }
    QToolButton *closeButton() const { return m_closeButton; }

    // "提交": the checks, then "article.cate.save" under "正在保存分类".
    QCoro::Task<void> submitForm();
    // "删除": asks for the confirmation phrase, then "article.cate.delete".
    QCoro::Task<void> deleteSelected();

Q_SIGNALS:
    // The selected category was deleted (before the dialog closes).
    void categoryDeleted(qint64 id);

private:
    QCoro::Task<void> sendDelete();
    // The end of a request: false (with "msg" in the error toast) unless the
    // dialog is still open and the service accepted it; then the overlay goes.
    bool settle(const Map &reply);

    Map m_form;
    Map m_selected;
    QString m_title;
    bool m_busy = false;
    Form *m_checks = nullptr;
    SelectField *m_parent = nullptr;
    AppTextField *m_name = nullptr;
    QPushButton *m_left = nullptr;
    QPushButton *m_submit = nullptr;
    QToolButton *m_closeButton = nullptr;
};
