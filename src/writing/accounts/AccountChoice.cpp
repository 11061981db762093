/*
 * Turns account records into list entries and picks one of them, opening a dialog for an account
 * that is not ready. An entry is a record plus a computed title; the title is taken off again
 * before the record goes to the dialog or is written as text. Entries are found by id, and the
 * position is looked up anew after the dialog.
 */
#include "writing/accounts/AccountChoice.h"

#include "controls/Page.h"
#include "service/Json.h"
#include "service/Utf8.h"
#include "writing/accounts/ApiAccountDialog.h"
#include "writing/accounts/ApiAccountRecords.h"

#include <QPointer>

#include <algorithm>

namespace {

const QString IdKey = QStringLiteral("id");
const QString StatusKey = QStringLiteral("status");
const QString TitleKey = QStringLiteral("title");

int indexOf(const QList<Map> &entries, qint64 id)
{
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].integer(IdKey) == id)
            return i;
    }
    return -1;
}

} // namespace

Map accountEntry(const Map &record)
{
    Map entry = record;
    entry.insert(TitleKey, ApiAccounts::accountTitle(record));
    return entry;
}

QList<Map> accountEntries(const Map &reply)
{
    QList<Map> entries;
    for (const Map &account : mapsOf(reply.list(QStringLiteral("account_list"))))
        entries.append(accountEntry(account));
    return entries;
}

QVariantList accountItems(const QList<Map> &entries)
{
    QVariantList items;
    for (const Map &entry : entries)
        items.append(QVariant::fromValue(entry));
    return items;
}

std::optional<Map> readyAccountEntry(const QList<Map> &entries, qint64 id)
{
    const int index = indexOf(entries, id);
    if (index < 0 || entries[index].integer(StatusKey) != 1)
        return std::nullopt;
    return entries[index];
}

bool hasAccountEntry(const QList<Map> &entries, qint64 id)
{
    return indexOf(entries, id) >= 0;
}

QString rememberedAccountText(const Map &entry)
{
    Map remembered = entry;
    // The credentials and the computed title are dropped, so neither is part of the remembered
    // text.
    remembered.remove(QStringLiteral("api"));
    remembered.remove(TitleKey);
    return Json::stringify(remembered);
}

QCoro::Task<std::optional<Map>> chooseAccount(Page *owner, QList<Map> *entries, QString idText)
{
    QPointer<Page> guard(owner);
    // Text that is not a number becomes 0, which then finds an entry only if one has id 0.
    const qint64 id = idText.toLongLong();
    const int index = indexOf(*entries, id);
    if (index < 0)
        co_return std::nullopt;
    Map entry = entries->at(index);
    // With "12" and status 0 the dialog opens; with status 1, or an id that is not positive, the
    // entry is returned at once.
    if (id > 0 && entry.integer(StatusKey) != 1) {
        Map record = entry;
        record.remove(TitleKey);
        const QVariant result = co_await showApiAccountDialog(owner, record);
        // entries is used again only after this check, so the list has to live as long as owner
        // does.
        if (!guard || !guard->isShown() || !result.isValid())
            co_return std::nullopt;
        const Map saved = toMap(result);
        // The list may have changed while the dialog was open: find the entry again.
        const int now = indexOf(*entries, id);
        if (saved.flag(str("is_del"))) {
            if (now >= 0)
                entries->removeAt(now);
            co_return std::nullopt;
        }
        entry = accountEntry(saved);
        if (now >= 0)
            (*entries)[now] = entry;
    }
    co_return entry;
}
