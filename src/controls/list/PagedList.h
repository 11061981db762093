#pragma once

#include "service/Completion.h"
#include "service/Map.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

// The records of one paged, polled list, without widgets.
//
// A page owns one PagedList and gives it its request for a page number
// (fetch); the list keeps the records in order with an id-to-row index, the
// next page to ask for, the loading and polling state, the total, and the
// ids whose records the poll re-reads. The page keeps only its request, its
// row widgets and its texts, and redraws when the list signals a change.
//
// Generations: every fresh load (reload) and every invalidate() moves the
// generation on; a page or poll reply that was asked for under an older
// generation is dropped when it arrives. A reload while a page load runs
// waits for it and then loads page 1 afresh.
//
// Paging: a page's records are merged by id (a record shown already is
// replaced in place, a new one placed beside its neighbours of that page, or
// appended); a page that brings only records shown already moves straight on
// to the next one (records added at the head shift the pages). Paging ends
// when a page comes back empty or shorter than the page size, when the rows
// reach the total, or past the last page the total allows.
//
// fetch and fetchIds must not be coroutine lambdas: a lambda's captures die
// with the list while its coroutine may still be waiting. Let them build the
// request from the page's state and return the wrapper's task, e.g.
//     [this](int page) { return searchSites(PageSize, searchOptions(page)); }
class PagedList : public QObject
{
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<Map>(int page)>;
    using FetchIds = std::function<QCoro::Task<Map>(const QList<qint64> &ids)>;

    enum class Outcome {
        Done,    // the reply was taken
        Failed,  // the service refused or was not reached: reported, state unchanged
        Dropped, // a later reload or invalidate() took over; nothing changed
        Skipped, // nothing was asked: a load or poll already runs, or paging has ended
    };

    // rowsKey: the reply's list of records ("web_list", ...); pageSize: the
    // page size the requests ask for (0 when the service chooses it: then
    // only an empty page or the total ends the paging).
    PagedList(QString rowsKey, int pageSize, QObject *parent = nullptr);

    void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }
    // The key of the records' ids ("id").
    void setIdKey(const QString &key) { m_idKey = key; }
    // The key of the reply's total ("total"); empty when replies carry none
    // (the total is then the number of rows).
    void setTotalKey(const QString &key) { m_totalKey = key; }
    // Applied to every record as it arrives (the page's own row shape).
    void setRowTransform(std::function<Map(Map)> transform) { m_transform = std::move(transform); }
    // Records that match are watched as they arrive (see pollWatched).
    void setWatchRule(std::function<bool(const Map &)> rule) { m_watchRule = std::move(rule); }
    // Whether a reload empties the rows when it starts (the default) or
    // keeps them until page 1 has arrived (a failed reload then leaves the
    // list as it was).
    void setClearOnReload(bool on) { m_clearOnReload = on; }
    // How a failed load or poll is told (showErrorToast unless set).
    void setFailureReport(std::function<void(const QString &)> report) { m_report = std::move(report); }
    // Whether a failed poll is told too (it is not, by default: the next tick asks again).
    void setReportPollFailures(bool on) { m_reportPollFailures = on; }

    // The records in order.
    const QList<Map> &rows() const { return m_rows; }
    int size() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    const Map &at(int row) const { return m_rows.at(row); }
    // The row of a record, -1 when it is not listed.
    int indexOf(qint64 id) const;
    bool contains(qint64 id) const { return indexOf(id) >= 0; }
    // The record of an id; nullptr when it is not listed.
    const Map *find(qint64 id) const;
    qint64 idAt(int row) const;
    QList<qint64> ids() const;

    qint64 total() const { return m_total; }
    void setTotal(qint64 total);
    int nextPage() const { return m_nextPage; }
    int pageSize() const { return m_pageSize; }
    bool isLoading() const { return m_loading; }
    bool isPolling() const { return m_polling; }
    // True while paging has not ended and the rows are fewer than the total.
    bool hasMore() const;
    quint64 generation() const { return m_generation; }

    // Page 1 afresh: a new generation; waits for a page load under way (whose
    // reply is dropped), empties the rows and the watched ids, then loads.
    QCoro::Task<Outcome> reload();
    // The next page; Skipped while a load runs or a reload waits, or when
    // paging has ended.
    QCoro::Task<Outcome> loadMore();
    // Moves the generation on without loading: replies of loads and polls
    // under way are dropped (a tab shown from another source, a filter change
    // whose load comes later).
    void invalidate();

    enum class Merge {
        OnTop,   // each new record put on top in turn (the reply's last ends up
                 // first), shown ones left as they are; paging untouched
        Replace, // the first page as it comes replaces every row (none watched); paging from page 2
    };
    // One tick of a poll of page 1. Skipped while the previous tick runs. With
    // OnTop, a first page of only new records asks for the next page too
    // (at most a few), so that every record added at the head is shown.
    QCoro::Task<Outcome> pollFirstPage(Merge merge);
    // One tick re-reading the watched records (at most `most` ids, in the
    // order they were watched). Each fresh record goes to apply (then
    // changed is sent), or replaces its row (rowChanged only) when no apply
    // is given. Skipped while a poll runs or when nothing is watched.
    QCoro::Task<Outcome> pollWatched(FetchIds fetchIds, int most,
                                     std::function<void(const Map &fresh)> apply = {});

    // Local changes by id; an id that is not listed changes nothing (a
    // dialog's result may come after a poll or reload changed the list).
    bool replace(qint64 id, const Map &record);
    bool update(qint64 id, const Map &changes);
    // Puts a record that is not listed yet at the given row (the total is
    // left as it is); false when its id is listed already.
    bool insert(int row, const Map &record);
    // Removes the record (the total is left as it is).
    bool remove(qint64 id);
    // Moves the record to the given row.
    bool move(qint64 id, int row);
    // Replaces every row (each id once, the first kept); the total as given.
    void setRows(const QList<Map> &records, qint64 total);
    // Empties rows and watched ids and moves the generation on.
    void clear();

    void watch(qint64 id);
    void unwatch(qint64 id);
    const QList<qint64> &watched() const { return m_watched; }
    bool isWatched(qint64 id) const { return m_watched.contains(id); }

signals:
    // The rows were emptied for a fresh load or clear().
    void cleared();
    // Records were appended at the end (first row, count).
    void appended(int first, int count);
    // One row's record changed in place.
    void rowChanged(int row);
    // Anything changed: rows, order, total or paging. Sent after the finer
    // signals above, once per operation.
    void changed();
    // A page load ended, whatever its outcome (tests and benchmarks wait on it).
    void loadFinished();

private:
    Map shaped(const Map &record) const;
    qint64 idOf(const Map &record) const;
    void reindexFrom(int row) const;
    void resetRows();
    void report(const QString &message) const;
    QCoro::Task<Outcome> fetchPage(int page, quint64 generation, Map &reply);
    // Merges a page's records (new ones placed beside their neighbours of
    // the page, else at insertAt); returns how many were new.
    int mergePage(const QList<Map> &records, int insertAt, bool *appendedOnly);
    void replaceRows(const QList<Map> &records);
    int mergeOnTop(const QList<Map> &records);
    void takeTotal(const Map &reply);
    // Whether a page just merged ends the paging (m_nextPage already moved on).
    bool endsPaging(const QList<Map> &records) const;
    void wakeWaiters();

    QString m_rowsKey;
    int m_pageSize = 0;
    QString m_idKey = QStringLiteral("id");
    QString m_totalKey = QStringLiteral("total");
    Fetch m_fetch;
    std::function<Map(Map)> m_transform;
    std::function<bool(const Map &)> m_watchRule;
    std::function<void(const QString &)> m_report;
    bool m_reportPollFailures = false;
    bool m_clearOnReload = true;

    QList<Map> m_rows;
    mutable QHash<qint64, int> m_index;
    mutable int m_indexValidTo = 0; // rows below this are indexed
    QList<qint64> m_watched;
    qint64 m_total = 0;
    int m_nextPage = 1;
    bool m_ended = false;
    bool m_loading = false;
    bool m_polling = false;
    int m_waitingReloads = 0;
    quint64 m_generation = 0;
    QList<Signal> m_waiters;
};
