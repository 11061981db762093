#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class QPushButton;
class QSize;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The frame of the install dialogs: the title row with its close button
// (handed back in closeButton), then a body of the fixed content size inside
// the dialog padding. Returns the body's column.
QVBoxLayout *installDialogBody(Page *dialog, const QString &title, const QString &objectName, const QSize &content,
                               QToolButton **closeButton);
// The button row at the bottom right of column: "取消" closes the dialog
// without a result, "提交" runs onSubmit.
void addCancelSubmitRow(Page *dialog, QVBoxLayout *column, std::function<void()> onSubmit, QPushButton **cancel,
                        QPushButton **submit);

// The batch text of the install rows: one line a row with a domain, written
// as domain "｜" title (or "网站标题" when it has none) "｜" the name of its
// group among groups ("" when none has its "gid"), each ended by "\n".
QString batchSiteText(const QList<Map> &rows, const QVariantList &groups);

// The install rows of a batch text whose line breaks are "\n" and whose bars
// are "|": one row a non-empty line, in line order. A line's parts are the
// domain (trimmed, lower case), the title (trimmed; "网站标题" reads as "") and
// the group name (trimmed; the first group of that "name", else group 1);
// missing parts count as "", parts after the third are ignored. "host_id" and
// "host_name" are those of server.
QList<Map> parseBatchSiteLines(const QString &text, const QVariantList &groups, const Map &server);

// Opens "批量输入" with text over context; completes with the rows its "提交"
// parsed (possibly none), or with nothing when it was closed otherwise.
QCoro::Task<std::optional<QList<Map>>> showBatchSiteInputDialog(QWidget *context, const QString &text,
                                                                const QVariantList &groups, const Map &server);

// The dialog behind showBatchSiteInputDialog: a 23-line field over the batch
// text. Its check refuses a text of nothing but spaces ("请输入内容") and
// stores the text with "\n" line breaks and "|" bars.
class BatchSiteInputDialog : public Page
{
    Q_OBJECT
public:
    BatchSiteInputDialog(const QString &text, const QVariantList &groups, const Map &server,
                         QWidget *parent = nullptr);

    AppTextField *textField() const { return m_field; }
    QToolButton *closeButton() const { return m_closeButton; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *submitButton() const { return m_submit; }

    // The "提交" handler: validates the field, then closes with the parsed rows.
    void submitBatchText();

private:
    QVariantList m_groups;
    Map m_server;
    QString m_text;
    Form *m_form = nullptr;
    AppTextField *m_field = nullptr;
    QToolButton *m_closeButton = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
};
