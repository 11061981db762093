#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>

#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class QPushButton;
class QToolButton;

// "批量生成标题": an instruction for the model, the titles it made (or typed
// by hand, one "title｜｜｜keywords" a line) and "提交", which closes with
// the rows those lines give.
class BatchTitleDialog : public Page
{
    Q_OBJECT
public:
    // apiId: the chosen text-model account (0 = none); titles: the text the
    // titles field starts with.
    BatchTitleDialog(qint64 apiId, const QString &titles, QWidget *parent = nullptr);

    static constexpr int ContentWidth = 700;
    static constexpr int ContentHeight = 470;

    // The titles text of rows: "title｜｜｜k1,k2\n" for each row with a title.
    static QString titlesTextOf(const QList<Map> &rows);
    // The rows of a titles text: one per non-empty line, split on "|||"
    // ("｜" reads as "|"); keywords only with exactly two pieces.
    static QList<Map> rowsOf(const QString &text);

    QString instruction() const { return m_instruction; }
    QString titles() const { return m_titles; }
    AppTextField *instructionField() const { return m_instructionField; }
    AppTextField *titlesField() const { return m_titlesField; }
    QPushButton *generateButton() const { return m_generate; }
    QPushButton *backButton() const { return m_back; }
    QPushButton *submitButton() const { return m_submit; }
    QToolButton *closeButton() const { return m_closeButton; }
    QWidget *contentArea() const { return m_content; }

    // "↓↓ 生成标题 ↓↓": the model's titles for the instruction.
    QCoro::Task<void> generateTitles();
    // "提交": the titles text as rows.
    void submit();

private:
    qint64 m_apiId = 0;
    QString m_instruction;
    QString m_titles;
    Form *m_fields = nullptr;
    QWidget *m_content = nullptr;
    AppTextField *m_instructionField = nullptr;
    AppTextField *m_titlesField = nullptr;
    QPushButton *m_generate = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_submit = nullptr;
    QToolButton *m_closeButton = nullptr;
};

// Opens the batch titles dialog and completes with the rows of its titles
// text after "提交", or nothing when it was closed otherwise.
QCoro::Task<std::optional<QList<Map>>> showBatchTitleDialog(QWidget *context, qint64 apiId, const QString &titles);
