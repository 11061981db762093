#pragma once

#include "service/Map.h"

#include <QFlags>
#include <QList>
#include <QString>

#include <optional>

// The sites a batch operation of the site list acts on: the list's filter
// (tab, group, server, search text) together with the select-all mode and the
// ids ticked one by one (mode off) or unticked (mode on).
//
// - tick(id): appends the id to the ticked ids and drops it from the unticked
//   ids; in select-all mode the ticked ids are then emptied.
// - untick(id): drops the id from the ticked ids; in select-all mode appends it
//   to the unticked ids.
// - setCheckAll(on): empties both id lists.
// - isSelected(id): (select-all or ticked) and not unticked.
// - isEmpty(): no ticked id, no unticked id and select-all off.
//
// An id is never held twice in one list.
class SiteBatchSelection
{
public:
    // Which parameters a batch method sends.
    enum Field {
        Tap = 0x01,        // "tap"
        Filter = 0x02,     // "gid", "host_id", "keywords"
        CheckAll = 0x04,   // "check_all"
        CheckIds = 0x08,   // "check_ids"
        UncheckIds = 0x10, // "uncheck_ids"
        AllFields = Tap | Filter | CheckAll | CheckIds | UncheckIds,
    };
    Q_DECLARE_FLAGS(Fields, Field)

    // The parameters of a batch method: "web.tip.clear" sends no "tap",
    // "web.task.stop" only the filter and the ticked ids; "web.delete",
    // "web.ssl.apply", "code.web.insert", "web.sql.make", "web.sql.run",
    // "web.tdk.make" and any other method send all of them.
    static Fields fieldsFor(const QString &method);

    SiteBatchSelection() = default;

    // A selection from an argument map: the site list's route arguments
    // ("tap", "gid", "host_id", "keyword") or the argument map of the batch
    // SQL and title/description/keyword pages (the same plus "check_all",
    // "check_ids", "uncheck_ids"). Missing or null values give the defaults.
    static SiteBatchSelection fromArguments(const Map &arguments);

    // The filter. A null tab, group or server is sent as null.
    std::optional<QString> tap() const { return m_tap; }
    void setTap(const std::optional<QString> &tap) { m_tap = tap; }
    std::optional<qint64> gid() const { return m_gid; }
    void setGid(std::optional<qint64> gid) { m_gid = gid; }
    std::optional<qint64> hostId() const { return m_hostId; }
    void setHostId(std::optional<qint64> hostId) { m_hostId = hostId; }
    // The search text as typed; sent split at every space as "keywords".
    QString keyword() const { return m_keyword; }
    void setKeyword(const QString &keyword) { m_keyword = keyword; }

    void tick(qint64 id);
    void untick(qint64 id);
    void setTicked(qint64 id, bool ticked) { ticked ? tick(id) : untick(id); }
    void setCheckAll(bool on);

    bool checkAll() const { return m_checkAll; }
    QList<qint64> checkIds() const { return m_checkIds; }
    QList<qint64> uncheckIds() const { return m_uncheckIds; }

    bool isSelected(qint64 id) const;
    bool isEmpty() const;
    // The select-all box shows ticked (and reads "取消全选"): select-all on and nothing unticked.
    bool showsAllTicked() const { return m_checkAll && m_uncheckIds.isEmpty(); }

    // Appends the chosen parameters to a request, in the order "tap", "gid",
    // "host_id", "keywords", "check_all", "check_ids", "uncheck_ids".
    void writeTo(Map &request, Fields fields = AllFields) const;
    // {"method": method} followed by the parameters that method sends.
    Map toRequest(const QString &method) const;
    // The argument map of the batch SQL and title/description/keyword pages:
    // "tap", "gid", "host_id", "keyword" (not split), "check_all", "check_ids",
    // "uncheck_ids" and "arg" (the site list's own argument map).
    Map toRouteArguments(const Map &listArguments) const;

    bool operator==(const SiteBatchSelection &other) const = default;

private:
    std::optional<QString> m_tap;
    std::optional<qint64> m_gid;
    std::optional<qint64> m_hostId;
    QString m_keyword;
    bool m_checkAll = false;
    QList<qint64> m_checkIds;
    QList<qint64> m_uncheckIds;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SiteBatchSelection::Fields)
