/*
 * Loads a list page by page, polls it for new or changed records and applies local edits, all on
 * one ordered row list with a lazily repaired id index. Loads exclude each other through m_loading
 * and polls through m_polling, so a poll may run beside a load. After each wait a coroutine checks
 * that the list still exists and then that its generation still holds before it touches the rows.
 * Edits that shift rows only lower m_indexValidTo, and the next indexOf repairs the rest.
 */
#include "controls/list/PagedList.h"

#include "controls/Overlay.h"
#include "service/ServiceReply.h"

#include <QPointer>
#include <QSet>

namespace {

// How many pages of records shown already one call moves over before it
// leaves the rest to the next call (the total bounds them too).
constexpr int MostRepeatPages = 50;
// How many pages one poll tick reads while they bring only new records.
constexpr int MostPollPages = 5;

} // namespace

PagedList::PagedList(QString rowsKey, int pageSize, QObject *parent)
    : QObject(parent), m_rowsKey(std::move(rowsKey)), m_pageSize(pageSize)
{
}

// --- Rows and the index ---

qint64 PagedList::idOf(const Map &record) const
{
    return record.integer(m_idKey);
}

Map PagedList::shaped(const Map &record) const
{
    return m_transform ? m_transform(record) : record;
}

// Const because lookups call it; it changes only the mutable index. Ids are read from the shaped
// rows here, while merges look up the raw record's id, so a row transform has to keep the id field
// as it came.
void PagedList::reindexFrom(int row) const
{
    for (int i = row; i < m_rows.size(); ++i)
        m_index.insert(idOf(m_rows.at(i)), i);
    m_indexValidTo = int(m_rows.size());
}

// Rows at or past m_indexValidTo may have old positions in the index, so they are rewritten before
// the lookup. After it the index covers every row, which mergePage relies on to recognise an
// append.
int PagedList::indexOf(qint64 id) const
{
    if (m_indexValidTo < m_rows.size())
        reindexFrom(m_indexValidTo);
    const auto it = m_index.constFind(id);
    return it == m_index.cend() ? -1 : it.value();
}

// The pointer goes into m_rows, so use it before anything changes the list or a coroutine waits.
const Map *PagedList::find(qint64 id) const
{
    const int row = indexOf(id);
    return row < 0 ? nullptr : &m_rows.at(row);
}

qint64 PagedList::idAt(int row) const
{
    return idOf(m_rows.at(row));
}

QList<qint64> PagedList::ids() const
{
    QList<qint64> result;
    result.reserve(m_rows.size());
    for (const Map &record : m_rows)
        result.append(idOf(record));
    return result;
}

void PagedList::setTotal(qint64 total)
{
    if (m_total == total)
        return;
    m_total = total;
    emit changed();
}

bool PagedList::hasMore() const
{
    // Without a total key m_total just follows the row count, so comparing the two would end
    // paging after the first page.
    if (m_totalKey.isEmpty())
        return !m_ended;
    return !m_ended && m_rows.size() < m_total;
}

void PagedList::resetRows()
{
    m_rows.clear();
    m_index.clear();
    m_indexValidTo = 0;
    m_watched.clear();
    m_nextPage = 1;
    m_ended = false;
}

void PagedList::report(const QString &message) const
{
    if (m_report)
        m_report(message);
    else
        showErrorToast(message);
}

void PagedList::wakeWaiters()
{
    // The list is swapped out first, so a reload that has to wait again registers in a fresh list,
    // not the one being walked.
    const QList<Signal> waiters = std::exchange(m_waiters, {});
    for (Signal waiter : waiters)
        waiter.set();
}

void PagedList::takeTotal(const Map &reply)
{
    if (m_totalKey.isEmpty())
        m_total = m_rows.size();
    else
        m_total = reply.integer(m_totalKey);
}

// --- Merging ---

int PagedList::mergePage(const QList<Map> &records, int insertAt, bool *appendedOnly)
{
    *appendedOnly = true;
    // A new record goes right after the record before it in the page when
    // that one is shown, else before the first shown record of the page, else
    // at insertAt. A record listed twice in the page counts once.
    for (const Map &record : records) {
        // With A, B, C shown and a page X, B, Y, this stops at B and starts insertion at row 1: X
        // goes in at 1, B is then found at 2, and Y lands at 3, giving A, X, B, Y, C.
        const int known = indexOf(idOf(record));
        if (known >= 0) {
            insertAt = known;
            break;
        }
    }
    QSet<qint64> added;
    for (const Map &item : records) {
        const qint64 id = idOf(item);
        if (added.contains(id))
            continue;
        const int known = indexOf(id);
        if (known >= 0) {
            insertAt = known + 1;
            continue;
        }
        Map record = shaped(item);
        // indexOf above has just brought the index up to date, so a true append can extend it by
        // one row; an insertion further up leaves only the rows through insertAt correct.
        const bool atEnd = insertAt == m_rows.size() && m_indexValidTo == insertAt;
        m_rows.insert(insertAt, record);
        m_index.insert(id, insertAt);
        if (atEnd) {
            m_indexValidTo = insertAt + 1;
        } else {
            *appendedOnly = false;
            m_indexValidTo = std::min(m_indexValidTo, insertAt + 1);
        }
        if (m_watchRule && m_watchRule(record))
            watch(id);
        added.insert(id);
        ++insertAt;
    }
    return int(added.size());
}

int PagedList::mergeOnTop(const QList<Map> &records)
{
    // Each new record goes to the top in turn, so that of several new ones
    // the last of the reply ends up first; records shown already stay as
    // they are (the watched re-read refreshes them).
    int added = 0;
    for (const Map &item : records) {
        const qint64 id = idOf(item);
        Map record = shaped(item);
        if (m_watchRule && m_watchRule(record))
            watch(id);
        if (indexOf(id) >= 0)
            continue;
        m_rows.prepend(std::move(record));
        m_index.insert(id, 0);
        m_indexValidTo = 1;
        ++added;
    }
    return added;
}

// --- Loads ---

QCoro::Task<PagedList::Outcome> PagedList::fetchPage(int page, quint64 generation, Map &reply)
{
    QPointer<PagedList> guard(this);
    reply = co_await m_fetch(page);
    if (!guard)
        co_return Outcome::Dropped;
    // Tested before the reply's status, so a failure of an outdated request is not reported.
    if (m_generation != generation)
        co_return Outcome::Dropped;
    if (!ServiceReply::ok(reply)) {
        report(ServiceReply::message(reply));
        co_return Outcome::Failed;
    }
    co_return Outcome::Done;
}

QCoro::Task<PagedList::Outcome> PagedList::reload()
{
    QPointer<PagedList> guard(this);
    const quint64 mine = ++m_generation;
    // Keeps loadMore from slipping in between the end of the running load and this reload's turn.
    ++m_waitingReloads;
    // A loop, since another load may have started by the time this one resumes. With reloads of
    // generations 5 and 6 both waiting, the first finds 6 instead of 5 and gives up, and the
    // second loads.
    while (m_loading) {
        Signal idle;
        m_waiters.append(idle);
        co_await idle;
        if (!guard)
            co_return Outcome::Dropped;
        if (m_generation != mine) {
            --m_waitingReloads;
            co_return Outcome::Dropped; // a later change has taken over
        }
    }
    --m_waitingReloads;
    // Loading before the rows empty: a view that asks for more when it
    // sees the list end must not start a page of its own.
    m_loading = true;
    if (m_clearOnReload) {
        resetRows();
        emit cleared();
        emit changed();
    }
    Map reply;
    const Outcome outcome = co_await fetchPage(1, mine, reply);
    if (!guard)
        co_return Outcome::Dropped;
    m_loading = false;
    wakeWaiters();
    if (outcome == Outcome::Done) {
        if (!m_clearOnReload) {
            resetRows();
            emit cleared();
        }
        bool appendedOnly = true;
        const QList<Map> records = mapsOf(reply.list(m_rowsKey));
        mergePage(records, int(m_rows.size()), &appendedOnly);
        takeTotal(reply);
        // Set before endsPaging, which takes m_nextPage - 1 as the page just merged.
        m_nextPage = 2;
        m_ended = endsPaging(records);
        if (!m_rows.isEmpty())
            emit appended(0, int(m_rows.size()));
        emit changed();
    }
    emit loadFinished();
    co_return outcome;
}

QCoro::Task<PagedList::Outcome> PagedList::loadMore()
{
    if (m_loading || m_waitingReloads > 0 || !hasMore())
        co_return Outcome::Skipped;
    QPointer<PagedList> guard(this);
    const quint64 generation = m_generation;
    const qint64 totalBefore = m_total;
    m_loading = true;
    Outcome outcome = Outcome::Done;
    const int firstNew = int(m_rows.size());
    bool appendedOnly = true;
    int added = 0;
    // With 20 rows shown at 20 a page, 20 records added at the head make page 2 repeat the shown
    // rows; the loop then asks for page 3 in the same call. A failure leaves m_nextPage on the
    // failed page, so the next call asks for it again.
    for (int round = 0; round < MostRepeatPages; ++round) {
        Map reply;
        outcome = co_await fetchPage(m_nextPage, generation, reply);
        if (!guard)
            co_return Outcome::Dropped;
        if (outcome != Outcome::Done)
            break;
        const QList<Map> records = mapsOf(reply.list(m_rowsKey));
        bool onlyAppends = true;
        added += mergePage(records, int(m_rows.size()), &onlyAppends);
        appendedOnly = appendedOnly && onlyAppends;
        takeTotal(reply);
        m_nextPage += 1;
        m_ended = endsPaging(records);
        // A page of records shown already (the head grew): on to the next.
        if (added > 0 || !hasMore())
            break;
    }
    m_loading = false;
    wakeWaiters();
    if (outcome == Outcome::Done && (added > 0 || m_total != totalBefore || !hasMore())) {
        if (added > 0 && appendedOnly)
            emit appended(firstNew, added);
        emit changed();
    }
    emit loadFinished();
    co_return outcome;
}

// With full pages of 20 and a total of 45, page 2 gives 40 < 45 and paging goes on, while page 3
// gives 60 and ends it, even if repeated records keep the rows below 45. The product is taken in
// 64 bits so that it does not overflow an int.
bool PagedList::endsPaging(const QList<Map> &records) const
{
    if (records.isEmpty())
        return true;
    if (m_pageSize <= 0)
        return false;
    if (records.size() < m_pageSize)
        return true;
    // Past the last page the total allows (a total that overstates what
    // the pages hold asks no further than that).
    return !m_totalKey.isEmpty() && qint64(m_nextPage - 1) * m_pageSize >= m_total;
}

// m_loading stays set until the outdated reply arrives, so a loadMore called before then is
// skipped. A reload still waiting for its turn gives up as well.
void PagedList::invalidate()
{
    ++m_generation;
}

// --- Polls ---

QCoro::Task<PagedList::Outcome> PagedList::pollFirstPage(Merge merge)
{
    if (m_polling)
        co_return Outcome::Skipped;
    QPointer<PagedList> guard(this);
    const quint64 generation = m_generation;
    m_polling = true;
    bool changedRows = false;
    Outcome outcome = Outcome::Done;
    for (int page = 1; page <= MostPollPages; ++page) {
        const Map reply = co_await m_fetch(page);
        if (!guard)
            co_return Outcome::Dropped;
        if (m_generation != generation) {
            // Breaks instead of returning, so m_polling is cleared and rows merged from earlier
            // pages are still signalled.
            outcome = Outcome::Dropped;
            break;
        }
        if (!ServiceReply::ok(reply)) {
            if (m_reportPollFailures)
                report(ServiceReply::message(reply));
            outcome = Outcome::Failed;
            break;
        }
        const QList<Map> records = mapsOf(reply.list(m_rowsKey));
        takeTotal(reply);
        changedRows = true;
        if (merge == Merge::Replace) {
            replaceRows(records);
            m_nextPage = 2;
            m_ended = endsPaging(records);
            break;
        }
        const int fresh = mergeOnTop(records);
        // Only a full page of new records may hide more of them behind it.
        if (fresh < records.size() || m_pageSize <= 0 || records.size() < m_pageSize)
            break;
    }
    m_polling = false;
    if (changedRows)
        emit changed();
    co_return outcome;
}

QCoro::Task<PagedList::Outcome> PagedList::pollWatched(FetchIds fetchIds, int most,
                                                       std::function<void(const Map &)> apply)
{
    if (m_polling || m_watched.isEmpty())
        co_return Outcome::Skipped;
    QPointer<PagedList> guard(this);
    const quint64 generation = m_generation;
    m_polling = true;
    const QList<qint64> asked = m_watched.mid(0, most);
    const Map reply = co_await fetchIds(asked);
    if (!guard)
        co_return Outcome::Dropped;
    m_polling = false;
    if (m_generation != generation)
        co_return Outcome::Dropped;
    if (!ServiceReply::ok(reply)) {
        if (m_reportPollFailures)
            report(ServiceReply::message(reply));
        co_return Outcome::Failed;
    }
    // Without apply each row changes in place (rowChanged only); an apply
    // may move or drop rows, so the whole list is told after it.
    for (const Map &fresh : mapsOf(reply.list(m_rowsKey))) {
        if (apply)
            apply(shaped(fresh));
        else
            replace(idOf(fresh), fresh);
    }
    if (apply)
        emit changed();
    co_return Outcome::Done;
}

// --- Local changes ---

bool PagedList::replace(qint64 id, const Map &record)
{
    const int row = indexOf(id);
    if (row < 0)
        return false;
    m_rows[row] = shaped(record);
    // A record that arrives under another id would leave the old id pointing here; dropping it and
    // lowering the mark makes the next lookup index the new one.
    if (idOf(m_rows.at(row)) != id) {
        m_index.remove(id);
        m_indexValidTo = std::min(m_indexValidTo, row);
    }
    emit rowChanged(row);
    return true;
}

// Keys not in changes keep their values. The changes bypass the row transform and the index, so
// they must be in the shaped form and must not alter the id.
bool PagedList::update(qint64 id, const Map &changes)
{
    const int row = indexOf(id);
    if (row < 0)
        return false;
    for (const Map::Entry &entry : changes)
        m_rows[row].insert(entry.first, entry.second);
    emit rowChanged(row);
    return true;
}

bool PagedList::insert(int row, const Map &record)
{
    const qint64 id = idOf(record);
    if (indexOf(id) >= 0)
        return false;
    const int at = std::clamp(row, 0, int(m_rows.size()));
    m_rows.insert(at, shaped(record));
    m_index.insert(id, at);
    m_indexValidTo = std::min(m_indexValidTo, at + 1);
    emit changed();
    return true;
}

bool PagedList::remove(qint64 id)
{
    const int row = indexOf(id);
    if (row < 0)
        return false;
    m_rows.removeAt(row);
    m_index.remove(id);
    m_indexValidTo = std::min(m_indexValidTo, row);
    m_watched.removeOne(id);
    emit changed();
    return true;
}

bool PagedList::move(qint64 id, int row)
{
    const int from = indexOf(id);
    if (from < 0)
        return false;
    const int to = std::clamp(row, 0, int(m_rows.size()) - 1);
    if (from != to) {
        m_rows.move(from, to);
        // Rows between the two places shift by one; a move from 4 to 1 leaves only row 0 indexed
        // correctly.
        m_indexValidTo = std::min({m_indexValidTo, from, to});
    }
    emit changed();
    return true;
}

// Leaves the watched ids, the paging position and the total to the caller, and does not run the
// watch rule.
void PagedList::replaceRows(const QList<Map> &records)
{
    m_rows.clear();
    m_index.clear();
    m_indexValidTo = 0;
    QSet<qint64> seen;
    for (const Map &item : records) {
        const qint64 id = idOf(item);
        if (seen.contains(id))
            continue;
        seen.insert(id);
        m_rows.append(shaped(item));
    }
}

// The generation stays as it is, so a load or poll under way still merges its reply into these
// rows unless invalidate() is called as well.
void PagedList::setRows(const QList<Map> &records, qint64 total)
{
    replaceRows(records);
    m_total = total;
    emit changed();
}

void PagedList::clear()
{
    ++m_generation;
    resetRows();
    emit cleared();
    emit changed();
}

void PagedList::watch(qint64 id)
{
    if (!m_watched.contains(id))
        m_watched.append(id);
}

void PagedList::unwatch(qint64 id)
{
    m_watched.removeOne(id);
}
