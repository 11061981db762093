#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QToolButton;
class QWidget;
class SelectField;

// An InstallSiteRow: {"domain" (";"-joined, first = main domain), "title",
// "gid" (int), "host_id" (int), "host_name"}.

// Opens "绑定域名" for server (a HostRecord; "id" and "name" are read) over
// context, starting from copies of rows (an empty list gives one empty row).
// Completes with the checked rows, their domains normalised, or with nothing
// when the dialog was closed without a result.
QCoro::Task<std::optional<QList<Map>>> showBindDomainsDialog(QWidget *context, const Map &server,
                                                            const QList<Map> &rows);

// The dialog behind showBindDomainsDialog. One item of exactly 105 pixels a
// row (its domains, title and group) and a last item with "批量输入" and
// "+ 继续增加站点". "提交" checks every row in order, stopping at the first
// failure with its message and a scroll to that row, asks the service whether
// a domain is bound already, and closes with the rows.
class BindDomainsDialog : public Page
{
    Q_OBJECT
public:
    static constexpr int RowHeight = 105;

    BindDomainsDialog(const Map &server, const QList<Map> &rows, QWidget *parent = nullptr);

    const QList<Map> &rows() const { return m_rows; }
    qint64 defaultGroupId() const { return m_defaultGroupId; }
    const QVariantList &groups() const { return m_groups; }
    // The answer to the group load has arrived (whatever it was).
    bool isGroupListLoaded() const { return m_groupsLoaded; }

    QScrollArea *rowList() const { return m_list; }
    // The controls of row index (from 0); nullptr when there is no such row
    // (or, for the remove button, while the list holds one row).
    AppTextField *domainField(int index) const;
    AppTextField *titleField(int index) const;
    SelectField *groupField(int index) const;
    QToolButton *removeButton(int index) const;
    QWidget *rowItem(int index) const;
    QWidget *batchButton() const { return m_batchButton; }
    QWidget *addButton() const { return m_addButton; }
    QLabel *summaryLabel() const { return m_summary; }
    QToolButton *closeButton() const { return m_closeButton; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *submitButton() const { return m_submit; }
    // The running scroll animation, nullptr when none runs.
    QPropertyAnimation *scrollAnimation() const;

    void opened() override;

    // "+ 继续增加站点": a new row in the default group, then a jump that brings it into view.
    void addSiteRow();
    // The remove button of row index.
    void removeSiteRow(int index);
    // A group chosen in row index: the row's group and the default of later rows.
    void chooseGroup(int index, qint64 groupId);
    // "批量输入": the rows as text in the batch dialog; its rows replace these.
    QCoro::Task<void> openBatchInput();
    // "提交"; a press while a check runs is ignored.
    QCoro::Task<void> validateNewSites();
    // Animates the list to row index when it can scroll.
    void scrollToRow(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct RowControls
    {
        QWidget *item = nullptr;
        AppTextField *domain = nullptr;
        AppTextField *title = nullptr;
        SelectField *group = nullptr;
        QToolButton *remove = nullptr;
    };

    QCoro::Task<bool> loadGroups();
    Map newRow() const;
    void rebuild();
    QWidget *buildRowItem(int index, RowControls *controls);
    AppTextField *rowTextField(int index, const QString &key, const QString &hint, QWidget *parent);
    void fitListContent();
    void animateScrollTo(int offset);
    // The message of the first local check that row index fails, after
    // writing its normalised domain text; nothing when it passes.
    // earlier holds the domains of the rows before it, in lower case; the
    // row's own are added when it passes.
    std::optional<QString> checkRow(int index, QSet<QString> *earlier);

    Map m_server;
    QList<Map> m_rows;
    qint64 m_defaultGroupId = 1;
    QVariantList m_groups;
    bool m_groupsLoaded = false;
    bool m_validating = false;

    QScrollArea *m_list = nullptr;
    QWidget *m_listContent = nullptr;
    QList<RowControls> m_rowControls;
    QWidget *m_lastItem = nullptr;
    QWidget *m_batchButton = nullptr;
    QWidget *m_addButton = nullptr;
    QLabel *m_summary = nullptr;
    QToolButton *m_closeButton = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
    QPointer<QPropertyAnimation> m_scrollAnimation;
};
