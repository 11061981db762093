#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>

#include <qcoro/qcorotask.h>

class Form;
class NumberStepperField;
class QPushButton;
class QToolButton;

namespace InsertDialogParts {
class ChoiceTile;
class TileGridArea;
} // namespace InsertDialogParts

// The code dialog ("插入代码"): the code groups whose snippets go into
// articles, every how many characters and at most how many per article,
// CodeInsertSettings {"group_ids", "every", "max"}. It remembers nothing: it
// always opens on {"group_ids": [], "every": 100, "max": 1}.
class CodeInsertDialog : public Page
{
    Q_OBJECT
public:
    explicit CodeInsertDialog(QWidget *parent = nullptr);

    void opened() override;

    const Map &form() const { return m_form; }
    const QList<Map> &groups() const { return m_groups; }

    InsertDialogParts::TileGridArea *groupArea() const { return m_groupArea; }
    // The built tile of a group, nullptr when it is not built.
    InsertDialogParts::ChoiceTile *groupTile(qint64 groupId) const;
    NumberStepperField *everyField() const { return m_everyField; }
    NumberStepperField *maxField() const { return m_maxField; }
    QPushButton *insertButton() const { return m_insert; }
    QToolButton *closeButton() const { return m_closeButton; }

    // A tap on a group's tile toggles it; its checkbox ticks or unticks it.
    void tapGroup(qint64 groupId);
    void tickGroup(qint64 groupId, bool ticked);
    void insert();

private:
    QCoro::Task<bool> load();
    void fillGroupGrid();
    QWidget *buildGroupTile(int index);
    void rebuild();
    NumberStepperField *numberField(const QString &key, const QString &hint, qint64 min, const QString &name);

    Map m_form;
    QList<Map> m_groups;
    Form *m_checks = nullptr;
    InsertDialogParts::TileGridArea *m_groupArea = nullptr;
    NumberStepperField *m_everyField = nullptr;
    NumberStepperField *m_maxField = nullptr;
    QPushButton *m_insert = nullptr;
    QToolButton *m_closeButton = nullptr;
};
