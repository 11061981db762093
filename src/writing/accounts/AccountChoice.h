#pragma once

#include "service/Map.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

#include <qcoro/qcorotask.h>

class Page;

// What the model drop-downs (the model picker, the image dialog, the writing
// dialogs) share: an account's entry, and the operator's choice of one.

// An account as a drop-down lists it: the record as the service sent it, with
// its label ("name", then " - " and the alias) in "title".
Map accountEntry(const Map &record);
// The entries of an "api.account.search" reply's "account_list", in order.
QList<Map> accountEntries(const Map &reply);
// The entries as the items of a SelectField.
QVariantList accountItems(const QList<Map> &entries);
// The entry of that id when the account is ready ("status" 1).
std::optional<Map> readyAccountEntry(const QList<Map> &entries, qint64 id);
// Whether the list has an entry of that id.
bool hasAccountEntry(const QList<Map> &entries, qint64 id);
// A chosen account as a preference remembers it: JSON of the record without
// "api" and "title".
QString rememberedAccountText(const Map &entry);

// The operator's choice in a model drop-down (the entry's id as text). An
// account that is not ready (id above 0, "status" not 1) opens the account
// dialog first: the saved record replaces its entry (with its "title"); a
// deleted one ({"is_del": true}) leaves the list. Completes with the entry
// chosen, or nothing when nothing was chosen: an unknown id, the dialog
// closed (the old choice stays), the account deleted, or the owner gone.
// entries belongs to owner: it is touched only while owner is shown.
QCoro::Task<std::optional<Map>> chooseAccount(Page *owner, QList<Map> *entries, QString idText);
