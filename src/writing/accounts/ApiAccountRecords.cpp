/*
 * Turns a record's "type" and provider name into what the account page and dialog show: the kind
 * of card, the section, the title, the shortened credential and the drop-down choices. The
 * functions depend on their arguments alone and change no shared state. cardKind() makes the main
 * decision and sectionOf() builds on it, so a record without a card has no section either.
 */
#include "writing/accounts/ApiAccountRecords.h"

#include <QStringList>

namespace ApiAccounts {

namespace {

// Each pair becomes a map with "id", the value to be stored, and "name", the label. The texts are
// read as UTF-8, because some of them are Chinese.
QVariantList choices(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    QVariantList list;
    for (const auto &[id, label] : entries) {
        Map entry;
        entry.insert(QStringLiteral("id"), QString::fromUtf8(id));
        entry.insert(QStringLiteral("name"), QString::fromUtf8(label));
        list.append(QVariant::fromValue(entry));
    }
    return list;
}

// The names whose text accounts are set up with a single API key. The list is built on the first
// call and lives until the program ends, so the reference stays valid.
const QStringList &apiKeyProviders()
{
    static const QStringList names{QStringLiteral("通义千问"), QStringLiteral("智谱清言"), QStringLiteral("DeepSeek"),
                                   QStringLiteral("Kimi"), QStringLiteral("OpenApi")};
    return names;
}

} // namespace

// Shows the first three and last four characters. "abcdefghijkl" (12) becomes "abc******ijkl";
// with 11 or fewer only stars appear, since seven visible characters would give most of it away.
// The number of stars is fixed and does not tell the length.
QString maskCredential(const QString &secret)
{
    if (secret.isEmpty())
        return {};
    const QString stars = QStringLiteral("******");
    if (secret.size() < 12)
        return stars;
    return secret.left(3) + stars + secret.right(4);
}

// The name "Kimi" with the alias "test" gives "Kimi - test"; without an alias there is no dash.
QString accountTitle(const Map &record)
{
    const QString name = record.text(QStringLiteral("name"));
    const QString alias = record.text(QStringLiteral("alias"));
    return alias.isEmpty() ? name : name + QStringLiteral(" - ") + alias;
}

QVariantList modelChoices(const QString &name, const QString &type)
{
    if (name == QStringLiteral("通义千问"))
        return choices({{"qwen-max", "通义千问-Max"},
                        {"qwen-plus", "通义千问-Plus"},
                        {"qwen-turbo", "通义千问-Turbo"},
                        {"qwen-long", "通义千问-Long"}});
    // Has to stand before the next test, which accepts the same name with any type and would offer
    // text models for an image account.
    if (name == QStringLiteral("智谱清言") && type == QLatin1String("image"))
        return choices({{"cogview-3-plus", "智谱-cogview-3-plus"},
                        {"cogview-3", "智谱-cogview-3"},
                        {"cogview-3-flash", "智谱-cogview-3-flash 免费"}});
    if (name == QStringLiteral("智谱清言"))
        return choices({{"glm-4-plus", "智谱-glm-4-plus"},
                        {"glm-4-0520", "智谱-glm-4-0520"},
                        {"glm-4", "智谱-glm-4"},
                        {"glm-4-air", "智谱-glm-4-air"},
                        {"glm-4-airx", "智谱-glm-4-airx"},
                        {"glm-4-long", "智谱-glm-4-long"},
                        {"glm-4-flashx", "智谱-glm-4-flashx"},
                        {"glm-4-flash", "智谱-glm-4-flash 免费"}});
    if (name == QLatin1String("DeepSeek"))
        return choices({{"deepseek-chat", "deepseek-chat"}, {"deepseek-reasoner", "deepseek-reasoner"}});
    if (name == QLatin1String("Kimi"))
        return choices({{"moonshot-v1-auto", "moonshot-v1-auto 自动选择模型"},
                        {"moonshot-v1-8k", "moonshot-v1-8k"},
                        {"moonshot-v1-32k", "moonshot-v1-32k"},
                        {"moonshot-v1-128k", "moonshot-v1-128k"}});
    // Names without a fixed list end up here, among them "OpenApi", whose form has a text field
    // for the model.
    return {};
}

QVariantList baseChoices()
{
    return choices({{"OpenAi", "OpenAi"},
                    {"智谱清言", "智谱清言"},
                    {"DeepSeek", "DeepSeek"},
                    {"通义千问", "通义千问"},
                    {"Kimi", "Kimi"}});
}

// The type is looked at first, because one name can occur under several. "Kimi" is an ApiKey card
// as "text" but None as "image"; for "trans" any name will do.
CardKind cardKind(const Map &record)
{
    const QString type = record.text(QStringLiteral("type"));
    const QString name = record.text(QStringLiteral("name"));
    if (type == QLatin1String("text")) {
        if (name == QStringLiteral("讯飞星火"))
            return CardKind::Spark;
        return apiKeyProviders().contains(name) ? CardKind::ApiKey : CardKind::None;
    }
    if (type == QLatin1String("image"))
        return name == QStringLiteral("智谱清言") ? CardKind::ApiKey : CardKind::None;
    if (type == QLatin1String("trans"))
        return CardKind::Translation;
    return CardKind::None;
}

QString sectionOf(const Map &record)
{
    if (cardKind(record) == CardKind::None)
        return {};
    const QString type = record.text(QStringLiteral("type"));
    if (type == QLatin1String("text"))
        return QStringLiteral("文本生成");
    if (type == QLatin1String("image"))
        return QStringLiteral("图片生成");
    // Only "trans" is left at this point: cardKind() has answered None for every type other than
    // the three.
    return QStringLiteral("翻译");
}

} // namespace ApiAccounts
