#pragma once

#include "controls/Page.h"
#include "controls/list/PagedList.h"
#include "service/Map.h"

#include <QList>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class BorderedCard;
class EmptyStateView;
class LabeledCheckbox;
class NumberStepperField;
class PublishSiteList;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The publish settings dialog ("发布到网站"): the sites the articles go to
// (a group column, the site list with search and select-all), the publish
// mode and options, the daily schedule and the task name. It edits its own
// copy of the settings and sends nothing but the site and group lookups.
class PublishSetupDialog : public Page
{
    Q_OBJECT
public:
    // settings: the PublishSettings to start from (complete, see
    // publishSettingsFrom); scheduleRequired: the schedule is compulsory.
    PublishSetupDialog(Map settings, bool scheduleRequired, QWidget *parent = nullptr);
    ~PublishSetupDialog() override;

    void opened() override;

    // The next page of sites; returns at once, reporting success, while a
    // load runs or when paging has ended. With a page (whatever its value) the
    // load is page 1 afresh for the selection as it stands: it waits for a
    // running load, whose reply is then dropped, and gives way to a fresh load
    // asked for meanwhile. True unless the service refused.
    QCoro::Task<bool> loadPublishSites(std::optional<int> page = std::nullopt);
    // The operator's actions, as the controls run them.
    QCoro::Task<void> selectGroup(qint64 groupId);
    QCoro::Task<void> search();
    void tickSite(qint64 siteId, bool ticked);
    void setPublishMode(bool one2more);
    QCoro::Task<void> toggleOption(const QString &key);
    QCoro::Task<void> submit();

    const Map &settings() const { return m_settings; }
    // The sites and their paging.
    PagedList *sitePages() const { return m_sites; }
    const QList<Map> &sites() const { return m_sites->rows(); }
    const QList<Map> &groups() const { return m_groups; }
    qint64 total() const { return m_sites->total(); }
    int nextPage() const { return m_sites->nextPage(); }
    bool isBusy() const { return m_sites->isLoading(); }
    qint64 selectedCount() const;

    PublishSiteList *siteList() const { return m_list; }
    EmptyStateView *emptyView() const { return m_empty; }
    AppTextField *searchField() const { return m_search; }
    QToolButton *searchButton() const { return m_searchButton; }
    LabeledCheckbox *selectAllBox() const { return m_selectAll; }
    QLabel *selectAllLabel() const { return m_selectAllLabel; }
    QList<BorderedCard *> groupCards() const { return m_groupCards; }
    // "每篇文章只发1个站", "每篇文章发所有站", "去重", "翻译", "插入图片", "插入代码".
    QPushButton *optionButton(const QString &label) const;
    LabeledCheckbox *scheduleBox() const { return m_schedule; }
    AppTextField *startField() const { return m_start; }
    AppTextField *endField() const { return m_end; }
    NumberStepperField *everyField() const { return m_every; }
    AppTextField *maxField() const { return m_max; }
    QList<QLabel *> scheduleLabels() const { return m_scheduleLabels; }
    QLabel *countLabel() const { return m_count; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *submitButton() const { return m_submit; }
    QToolButton *closeButton() const { return m_closeButton; }

private:
    QCoro::Task<void> load();
    // Page 1 afresh for the selection under the loading overlay, which goes
    // when it is done.
    QCoro::Task<void> reloadUnderOverlay();
    QWidget *buildGroupColumn();
    QWidget *buildSiteColumn();
    QWidget *buildOptionColumn();
    QWidget *buildBottomRow();
    QCoro::Task<QVariant> changeSelectAll(bool value);
    void setAllTicked(bool value);
    void setCron(const QString &key, const QVariant &value, bool check);
    void confirmPublishTask(class Alert *alert);
    Map web() const;
    void setWeb(const Map &web);
    // Redraws from the state; sitesChanged also places the list's cards again.
    void redraw(bool sitesChanged = false);
    void rebuildGroups();

    Map m_settings;
    bool m_scheduleRequired = false;
    PagedList *m_sites = nullptr;
    QList<Map> m_groups;
    // The text typed in the search field; it becomes the selection's keyword
    // when the search runs.
    QString m_searchText;

    QVBoxLayout *m_groupLayout = nullptr;
    QList<BorderedCard *> m_groupCards;
    qint64 m_shownGid = -1;
    QStackedWidget *m_middle = nullptr;
    EmptyStateView *m_empty = nullptr;
    PublishSiteList *m_list = nullptr;
    AppTextField *m_search = nullptr;
    QToolButton *m_searchButton = nullptr;
    LabeledCheckbox *m_selectAll = nullptr;
    QLabel *m_selectAllLabel = nullptr;
    QList<QPushButton *> m_options;
    LabeledCheckbox *m_schedule = nullptr;
    AppTextField *m_start = nullptr;
    AppTextField *m_end = nullptr;
    NumberStepperField *m_every = nullptr;
    AppTextField *m_max = nullptr;
    QList<QLabel *> m_scheduleLabels;
    QLabel *m_count = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
    QToolButton *m_closeButton = nullptr;
};

// Opens the publish settings dialog, starting from values when given and not
// empty (the caller's map is never changed; keys it lacks take their
// defaults), and returns the PublishSettings after a confirmed submit, or
// nothing when it was closed. scheduleRequired makes the daily schedule
// compulsory (settings of a scheduled job).
QCoro::Task<std::optional<Map>> showPublishSetupDialog(QWidget *context, std::optional<Map> values = std::nullopt,
                                                       bool scheduleRequired = false);
