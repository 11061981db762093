/*
 * Keeps the state of a batch selection and converts it to and from maps. Ticking and unticking
 * edit two id lists whose meaning depends on the select-all mode. toRequest() picks the fields a
 * method takes and lets writeTo() add them, while toRouteArguments() stores the whole state for
 * another page, where fromArguments() can rebuild it.
 */
#include "sites/SiteBatchSelection.h"

#include "sites/SiteApi.h"

namespace {

QVariantList idList(const QList<qint64> &ids)
{
    QVariantList list;
    list.reserve(ids.size());
    for (qint64 id : ids)
        list.append(id);
    return list;
}

// Reads ids in order and keeps the first of any duplicates, as the class holds no id twice: [5, 3,
// 5] gives [5, 3]. Anything that is not a list gives no ids.
QList<qint64> idsFrom(const QVariant &value)
{
    QList<qint64> ids;
    if (!isListValue(value))
        return ids;
    for (const QVariant &item : value.toList()) {
        const qint64 id = item.toLongLong();
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

template<typename T>
QVariant orNull(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : jsonNull();
}

} // namespace

// The flags are bits, so "web.tip.clear" gives 0x1E (all but Tap) and "web.task.stop" 0x0A. A new
// method gets all fields unless it is given a case here.
SiteBatchSelection::Fields SiteBatchSelection::fieldsFor(const QString &method)
{
    if (method == QLatin1String("web.tip.clear"))
        return Filter | CheckAll | CheckIds | UncheckIds;
    if (method == QLatin1String("web.task.stop"))
        return Filter | CheckIds;
    return AllFields;
}

SiteBatchSelection SiteBatchSelection::fromArguments(const Map &arguments)
{
    SiteBatchSelection selection;
    // A null tab stays unset while "" is kept as a value, so the two remain distinct when written
    // out again.
    const QVariant tap = arguments.value(QStringLiteral("tap"));
    if (!isNullValue(tap))
        selection.m_tap = plainText(tap);
    selection.m_gid = optionalInteger(arguments.value(QStringLiteral("gid")));
    selection.m_hostId = optionalInteger(arguments.value(QStringLiteral("host_id")));
    selection.m_keyword = arguments.text(QStringLiteral("keyword"));
    selection.m_checkAll = arguments.flag(QStringLiteral("check_all"));
    // The lists are taken as given, without the rules of tick() and untick(); ticked ids that
    // arrive together with select-all stay until the next change.
    selection.m_checkIds = idsFrom(arguments.value(QStringLiteral("check_ids")));
    selection.m_uncheckIds = idsFrom(arguments.value(QStringLiteral("uncheck_ids")));
    return selection;
}

void SiteBatchSelection::tick(qint64 id)
{
    if (!m_checkIds.contains(id))
        m_checkIds.append(id);
    m_uncheckIds.removeAll(id);
    // In select-all mode an id counts as selected unless it is unticked, so removing it from the
    // unticked ids is enough. After untick(7), tick(7) leaves both lists empty.
    if (m_checkAll)
        m_checkIds.clear();
}

void SiteBatchSelection::untick(qint64 id)
{
    m_checkIds.removeAll(id);
    if (m_checkAll && !m_uncheckIds.contains(id))
        m_uncheckIds.append(id);
}

// Both lists are emptied even when the mode does not change, because their ids were exceptions to
// the previous state.
void SiteBatchSelection::setCheckAll(bool on)
{
    m_checkAll = on;
    m_checkIds.clear();
    m_uncheckIds.clear();
}

bool SiteBatchSelection::isSelected(qint64 id) const
{
    // The unticked ids win: with select-all on and 7 unticked, 7 is not selected and 8 is.
    return (m_checkAll || m_checkIds.contains(id)) && !m_uncheckIds.contains(id);
}

// Looks only at the ticks and the mode; a filter alone does not make the selection non-empty.
bool SiteBatchSelection::isEmpty() const
{
    return m_checkIds.isEmpty() && m_uncheckIds.isEmpty() && !m_checkAll;
}

// A field outside the mask is left out of the request, whereas a chosen filter value that is unset
// is written as null.
void SiteBatchSelection::writeTo(Map &request, Fields fields) const
{
    if (fields & Tap)
        request.insert(QStringLiteral("tap"), orNull(m_tap));
    if (fields & Filter) {
        request.insert(QStringLiteral("gid"), orNull(m_gid));
        request.insert(QStringLiteral("host_id"), orNull(m_hostId));
        QVariantList keywords;
        for (const QString &keyword : splitKeywords(m_keyword))
            keywords.append(keyword);
        request.insert(QStringLiteral("keywords"), keywords);
    }
    if (fields & CheckAll)
        request.insert(QStringLiteral("check_all"), m_checkAll);
    if (fields & CheckIds)
        request.insert(QStringLiteral("check_ids"), idList(m_checkIds));
    if (fields & UncheckIds)
        request.insert(QStringLiteral("uncheck_ids"), idList(m_uncheckIds));
}

Map SiteBatchSelection::toRequest(const QString &method) const
{
    Map request;
    request.insert(QStringLiteral("method"), method);
    writeTo(request, fieldsFor(method));
    return request;
}

Map SiteBatchSelection::toRouteArguments(const Map &listArguments) const
{
    Map arguments;
    arguments.insert(QStringLiteral("tap"), orNull(m_tap));
    arguments.insert(QStringLiteral("gid"), orNull(m_gid));
    arguments.insert(QStringLiteral("host_id"), orNull(m_hostId));
    // Stored as typed, because fromArguments() reads a single text and the splitting happens in
    // writeTo().
    arguments.insert(QStringLiteral("keyword"), m_keyword);
    arguments.insert(QStringLiteral("check_all"), m_checkAll);
    arguments.insert(QStringLiteral("check_ids"), idList(m_checkIds));
    arguments.insert(QStringLiteral("uncheck_ids"), idList(m_uncheckIds));
    arguments.insert(QStringLiteral("arg"), QVariant::fromValue(listArguments));
    return arguments;
}
