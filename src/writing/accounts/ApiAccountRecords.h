#pragma once

#include "service/Map.h"

#include <QString>
#include <QVariantList>

// What the account screens read off an ApiAccountRecord.
namespace ApiAccounts {

// A credential as cards show it: its first 3 and last 4 characters around
// "******" from 12 characters on, else "******" alone; an empty one stays empty.
QString maskCredential(const QString &secret);

// The provider name, then " - " and the alias when the alias is not empty.
QString accountTitle(const Map &record);

// The drop-down entries {"id", "name"} of the provider's built-in models (the
// "智谱清言" image account gets the cogview models); empty for any other name.
QVariantList modelChoices(const QString &name, const QString &type);
// The "OpenApi" form's base names, id and label equal.
QVariantList baseChoices();

// The card a record gets on the accounts page.
enum class CardKind { None, Spark, ApiKey, Translation };
// The section ("文本生成", "图片生成", "翻译") and card of a record.
CardKind cardKind(const Map &record);
QString sectionOf(const Map &record);

} // namespace ApiAccounts
