// The operator's accounts with model and translation services:
// "api.account.search", "api.account.save", "api.account.delete", and the
// language lists of the translation services ("ai.trans.lan"). Every
// provider keeps at least one account per use: a fresh store holds one blank
// account for each, and deleting the last one of a provider and use leaves a
// blank one in its place. The "api" map (the credentials) is kept sealed
// (SecretBox) and never written to a log. moorcell never reaches the
// services, so an account counts as ready once all its credentials are filled.

#include "ApiError.h"
#include "ApiRequest.h"
#include "Clock.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "References.h"
#include "SecretBox.h"
#include "ServiceContext.h"
#include "Store.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>
#include <Poco/String.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

constexpr int failureCode = -1;
constexpr const char *missingMessage = References::modelAccount.missing;

// One provider and use: the keys of its "api" map with their blank values
// ("MODEL" is the first of the provider's models).
struct ProviderRow
{
    // Name and type together identify a row: one name is listed under both "text" and "image".
    const char *name;
    const char *type;
    std::vector<std::pair<const char *, const char *>> keys;
};

// The table is built on the first call and not changed afterwards, so the pointers findProvider
// returns stay valid while the program runs.
const std::vector<ProviderRow> &providerRows()
{
    static const std::vector<ProviderRow> rows = {
        {"讯飞星火", "text", {{"APPID", ""}, {"APISecret", ""}, {"APIKey", ""}, {"APIUrl", ""}}},
        {"通义千问", "text", {{"API_KEY", ""}, {"MODEL", "qwen-max"}}},
        {"智谱清言", "text", {{"API_KEY", ""}, {"MODEL", "glm-4-plus"}}},
        {"DeepSeek", "text", {{"API_KEY", ""}, {"MODEL", "deepseek-chat"}}},
        {"Kimi", "text", {{"API_KEY", ""}, {"MODEL", "moonshot-v1-auto"}}},
        {"OpenApi",
         "text",
         {{"BASE", "OpenAi"}, {"API_KEY", ""}, {"MODEL", ""}, {"BASE_URL", ""}, {"THREAD", ""}}},
        {"智谱清言", "image", {{"API_KEY", ""}, {"MODEL", "cogview-3-plus"}}},
        {"百度翻译", "trans", {{"APPID", ""}, {"APISecret", ""}}},
    };
    return rows;
}

// Both texts must match exactly. The result is null for a pair outside the table, which can also
// happen with a stored account, so callers have to check it.
const ProviderRow *findProvider(const std::string &name, const std::string &type)
{
    for (const ProviderRow &row : providerRows()) {
        if (name == row.name && type == row.type)
            return &row;
    }
    return nullptr;
}

// The languages each translation service offers ({id, name}); the source
// list starts with "auto".
const std::vector<std::pair<const char *, const char *>> &baiduLanguages()
{
    static const std::vector<std::pair<const char *, const char *>> list = {
        {"zh", "中文"},     {"en", "英语"},     {"cht", "繁体中文"}, {"jp", "日语"},   {"kor", "韩语"},
        {"fra", "法语"},    {"de", "德语"},     {"spa", "西班牙语"}, {"pt", "葡萄牙语"}, {"ru", "俄语"},
        {"it", "意大利语"}, {"ara", "阿拉伯语"}, {"th", "泰语"},     {"vie", "越南语"}, {"id", "印尼语"},
    };
    return list;
}

// One row of api_accounts with its "api" map already opened, so the credentials are in plain text
// here. An id of 0 means the account is not stored yet.
struct AccountRow
{
    std::int64_t id = 0;
    std::string name;
    std::string type;
    std::string alias;
    std::vector<std::pair<std::string, std::string>> api;
};

// Copies the row's starting values in table order. A new account may therefore have its MODEL
// filled in already, but its status is still 0, since each provider in the table has at least one
// key that starts empty.
std::vector<std::pair<std::string, std::string>> blankApi(const ProviderRow &provider)
{
    std::vector<std::pair<std::string, std::string>> api;
    for (const auto &[key, value] : provider.keys)
        api.emplace_back(key, value);
    return api;
}

// 1 when every credential of the provider's row is filled.
int statusOf(const AccountRow &account)
{
    const ProviderRow *provider = findProvider(account.name, account.type);
    if (!provider)
        return 0;
    // The provider's keys drive the check, so a key missing from the account counts as unfilled
    // and extra entries are ignored. With the keys API_KEY and MODEL, the values "k" and "m" give
    // 1, while "  " and "m" give 0 because the value is trimmed first.
    for (const auto &[key, blank] : provider->keys) {
        bool filled = false;
        for (const auto &[name, value] : account.api) {
            if (name == key)
                filled = !Poco::trim(value).empty();
        }
        if (!filled)
            return 0;
    }
    return 1;
}

// Gives the credentials as plain JSON, meant to be sealed before it is stored. If a key occurs
// twice, the later value wins.
std::string apiText(const std::vector<std::pair<std::string, std::string>> &api)
{
    Poco::JSON::Object::Ptr object = JsonReply::object();
    for (const auto &[key, value] : api)
        object->set(key, value);
    return JsonReply::stringify(object);
}

// The reverse of apiText. Text that is empty, malformed or not a JSON object gives an empty map
// instead of an error, so one unreadable row does not make a whole search fail; such an account
// then shows status 0.
std::vector<std::pair<std::string, std::string>> apiFromText(const std::string &text)
{
    std::vector<std::pair<std::string, std::string>> api;
    if (text.empty())
        return api;
    try {
        // ParseHandler(true) keeps the keys in the order of the text, so getNames returns them as
        // they were written.
        Poco::JSON::Parser parser(new Poco::JSON::ParseHandler(true));
        const Poco::Dynamic::Var parsed = parser.parse(text);
        if (parsed.type() != typeid(Poco::JSON::Object::Ptr))
            return api;
        const auto object = parsed.extract<Poco::JSON::Object::Ptr>();
        std::vector<std::string> names;
        object->getNames(names);
        for (const std::string &name : names) {
            const Poco::Dynamic::Var value = object->get(name);
            // A JSON null becomes an empty text and a number becomes its text form.
            api.emplace_back(name, value.isEmpty() ? std::string() : value.convert<std::string>());
        }
    } catch (const Poco::Exception &) {
    }
    return api;
}

// Builds the form in which clients see an account. It carries the credentials unsealed, so the
// object must stay out of logs.
Poco::JSON::Object::Ptr accountObject(const AccountRow &account)
{
    Poco::JSON::Object::Ptr api = JsonReply::object();
    for (const auto &[key, value] : account.api)
        api->set(key, value);
    Poco::JSON::Object::Ptr object = JsonReply::object();
    object->set("id", Poco::Int64(account.id));
    object->set("name", account.name);
    object->set("type", account.type);
    object->set("alias", account.alias);
    // The status is worked out from the credentials each time and is not read from the table.
    object->set("status", statusOf(account));
    object->set("api", api);
    object->set("sort", 0);
    return object;
}

// Keeps sealing in one place: save seals the map and rowsOf opens it, so callers handle plain
// AccountRow values. find and save take a session so that a caller can join them in one
// transaction, while search and addMissingBlanks start their own access to the store.
class AccountStore
{
public:
    explicit AccountStore(ServiceContext &context)
        : m_context(context)
        , m_secrets(context.options().dataDir)
    {
    }

    // Every account of one use ("" = all), oldest first.
    std::vector<AccountRow> search(const std::string &type)
    {
        return m_context.store().read([&](Poco::Data::Session &session) {
            Poco::Data::Statement select(session);
            // The type is bound twice, once per placeholder. An empty type makes the left test
            // true for every row; "text" fails it and leaves the choice to the right one.
            select << "SELECT id, name, type, alias, api FROM api_accounts WHERE ? = '' OR type = ? ORDER BY id";
            select.addBind(bind(type));
            select.addBind(bind(type));
            select.execute();
            return rowsOf(Poco::Data::RecordSet(select));
        });
    }

    std::optional<AccountRow> find(Poco::Data::Session &session, std::int64_t id)
    {
        Poco::Data::Statement select(session);
        select << "SELECT id, name, type, alias, api FROM api_accounts WHERE id = ?";
        // bind copies its value, so a temporary can be passed here; use would keep a reference to
        // it.
        select.addBind(bind(Poco::Int64(id)));
        select.execute();
        auto rows = rowsOf(Poco::Data::RecordSet(select));
        if (rows.empty())
            return std::nullopt;
        return rows.front();
    }

    // Inserts the account when its id is 0, else updates it; gives its id.
    std::int64_t save(Poco::Data::Session &session, const AccountRow &account)
    {
        // These copies must outlive the statements below, since use binds by reference.
        std::string name = account.name;
        std::string type = account.type;
        std::string alias = account.alias;
        std::string sealed = m_secrets.seal(apiText(account.api));
        Poco::Int64 stamp = m_context.clock().unixSeconds();
        // An update leaves name, type and create_time as they are, so an account cannot move to
        // another provider. The whole "api" text is replaced, so the caller has to pass the merged
        // map and not just the changed keys.
        if (account.id > 0) {
            Poco::Int64 id = account.id;
            session << "UPDATE api_accounts SET alias = ?, api = ?, up_time = ? WHERE id = ?", use(alias),
                use(sealed), use(stamp), use(id), now;
            return id;
        }
        session << "INSERT INTO api_accounts (name, type, alias, api, create_time, up_time) VALUES (?, ?, ?, ?, ?, ?)",
            use(name), use(type), use(alias), use(sealed), use(stamp), use(stamp), now;
        // The id has to be read on the same session right after the insert, before another insert
        // replaces it.
        return Store::lastInsertId(session);
    }

    // Puts a blank account for every provider and use that has none.
    void addMissingBlanks()
    {
        // Without a usable key nothing could be stored sealed; saves refuse then.
        if (!m_secrets.isValid())
            return;
        // Counting and inserting share one transaction. Running this again adds nothing for a pair
        // that already has an account, so it can be repeated at each start.
        m_context.store().transaction([&](Poco::Data::Session &session) {
            for (const ProviderRow &provider : providerRows()) {
                std::string name = provider.name;
                std::string type = provider.type;
                int count = 0;
                session << "SELECT COUNT(*) FROM api_accounts WHERE name = ? AND type = ?", use(name), use(type),
                    into(count), now;
                if (count == 0)
                    save(session, AccountRow{0, provider.name, provider.type, "", blankApi(provider)});
            }
        });
    }

private:
    // Reads columns by position, so the SELECT lists in search and find must both keep the order
    // id, name, type, alias, api.
    std::vector<AccountRow> rowsOf(const Poco::Data::RecordSet &rows) const
    {
        std::vector<AccountRow> result;
        for (std::size_t row = 0; row < rows.rowCount(); ++row) {
            AccountRow account;
            account.id = integerAt(rows, 0, row);
            account.name = textAt(rows, 1, row);
            account.type = textAt(rows, 2, row);
            account.alias = textAt(rows, 3, row);
            account.api = apiFromText(m_secrets.open(textAt(rows, 4, row)));
            result.push_back(std::move(account));
        }
        return result;
    }

    // Held by reference, so the context must outlive this object.
    ServiceContext &m_context;
    SecretBox m_secrets;
};

// The "api" field: the JSON text of a map of texts.
Poco::JSON::Object::Ptr sentApi(const ApiRequest &request)
{
    // A request without the field counts as an empty map, which lets a save change the alias alone
    // and leave the credentials untouched.
    if (!request.has("api"))
        return JsonReply::object();
    // Malformed JSON and valid JSON of another kind, such as [], both end in the 400 below.
    try {
        Poco::JSON::Parser parser;
        const Poco::Dynamic::Var parsed = parser.parse(request.text("api"));
        if (parsed.type() == typeid(Poco::JSON::Object::Ptr))
            return parsed.extract<Poco::JSON::Object::Ptr>();
    } catch (const Poco::Exception &) {
    }
    throw ApiError(400, "参数格式错误：api");
}

// The handlers behind the four registered methods. Each one calls signedInCaller before it touches
// the store or reads a field.
class ModelAccountMethods
{
public:
    explicit ModelAccountMethods(ServiceContext &context)
        : m_accounts(context)
        , m_context(context)
    {
    }

    // Lets install add the blank accounts through the same store object that the handlers use.
    AccountStore &accounts() { return m_accounts; }

    // "type" ("" = every account) -> "account_list".
    Poco::JSON::Object::Ptr search(ApiRequest &request)
    {
        request.signedInCaller();
        Poco::JSON::Array::Ptr list = JsonReply::array();
        for (const AccountRow &account : m_accounts.search(Poco::trim(request.text("type"))))
            list->add(accountObject(account));
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("account_list", list);
        return reply;
    }

    // "id" (0: a new account), "name", "type", "alias" (empty: as it was),
    // "api" (JSON text) -> "account". Only the keys of the provider's row are
    // taken; keys not sent keep their values.
    Poco::JSON::Object::Ptr save(ApiRequest &request)
    {
        request.signedInCaller();
        const std::int64_t id = request.integer("id", 0);
        // AccountStore::save inserts for any id that is not above 0, so a negative one is refused
        // here; otherwise it would create a new account.
        if (id < 0)
            throw ApiError(failureCode, missingMessage);
        // The map is parsed before the transaction starts, so a malformed one is refused without
        // any database work.
        const Poco::JSON::Object::Ptr api = sentApi(request);
        const std::string alias = Poco::trim(request.text("alias"));
        const std::string name = Poco::trim(request.text("name"));
        const std::string type = Poco::trim(request.text("type"));

        // Reading, merging and writing happen in one transaction, so the merge starts from the row
        // it is about to overwrite.
        const AccountRow saved = m_context.store().transaction([&](Poco::Data::Session &session) {
            AccountRow account;
            if (id > 0) {
                auto old = m_accounts.find(session, id);
                if (!old)
                    throw ApiError(failureCode, missingMessage);
                account = std::move(*old);
            } else {
                // The name and type sent matter only for a new account; an existing one keeps its
                // stored pair, whatever the request says.
                const ProviderRow *provider = findProvider(name, type);
                if (!provider)
                    throw ApiError(failureCode, "不支持的接口：" + name);
                account = AccountRow{0, provider->name, provider->type, "", blankApi(*provider)};
            }
            if (!alias.empty())
                account.alias = alias;
            // Looked up again because an existing account brings its own name and type. If that
            // pair is not in the table there are no keys to take, and only the alias can change.
            const ProviderRow *provider = findProvider(account.name, account.type);
            // The conditional yields a temporary vector, which the range-based loop keeps alive
            // until it ends. With {APPID: "a", APISecret: "b"} stored and {"APISecret": " c ",
            // "X": "1"} sent, the result is {APPID: "a", APISecret: "c"}: X is not a key of the
            // provider.
            for (const auto &[key, blank] : provider ? provider->keys : decltype(ProviderRow::keys){}) {
                // A value that is not a text, such as a number or null, is treated as not sent.
                if (!api->has(key) || !api->get(key).isString())
                    continue;
                // An empty text does count as sent and clears the credential, unlike an empty
                // alias, which keeps the old one.
                const std::string value = Poco::trim(api->getValue<std::string>(key));
                bool found = false;
                for (auto &entry : account.api) {
                    if (entry.first == key) {
                        entry.second = value;
                        found = true;
                    }
                }
                // Reached when the stored map lacks the key, for example because its text could
                // not be parsed.
                if (!found)
                    account.api.emplace_back(key, value);
            }
            // The id is put into the account before it is returned, so the reply for a new account
            // carries the id it was given.
            account.id = m_accounts.save(session, account);
            return account;
        });
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("msg", std::string("保存成功"));
        reply->set("account", accountObject(saved));
        return reply;
    }

    // "id": deletes the account; the last one of its provider and use is
    // emptied instead.
    Poco::JSON::Object::Ptr remove(ApiRequest &request)
    {
        request.signedInCaller();
        const std::int64_t id = request.integer("id", 0);
        m_context.store().transaction([&](Poco::Data::Session &session) {
            // The row is read before the delete because its name and type are needed afterwards
            // for the count.
            auto account = m_accounts.find(session, id);
            if (!account)
                throw ApiError(failureCode, missingMessage);
            Poco::Int64 key = id;
            session << "DELETE FROM api_accounts WHERE id = ?", use(key), now;
            std::string name = account->name;
            std::string type = account->type;
            int left = 0;
            // The count runs after the delete, so 0 means the removed account was the last of its
            // pair. Of two accounts, removing one leaves 1 and adds nothing; removing the second
            // leaves 0 and inserts a blank one. That is a fresh insert, so clients should not rely
            // on the old id.
            session << "SELECT COUNT(*) FROM api_accounts WHERE name = ? AND type = ?", use(name), use(type),
                into(left), now;
            if (const ProviderRow *provider = findProvider(name, type); provider && left == 0)
                m_accounts.save(session, AccountRow{0, provider->name, provider->type, "", blankApi(*provider)});
        });
        return nullptr;
    }

    // "name" (a translation service), "is_from" -> "lan_list".
    Poco::JSON::Object::Ptr languages(ApiRequest &request)
    {
        request.signedInCaller();
        const std::string name = Poco::trim(request.text("name"));
        // The name is only checked, not used to choose a list: any provider of type "trans" in the
        // table gets the same languages.
        if (!findProvider(name, "trans"))
            throw ApiError(failureCode, "不支持的翻译接口：" + name);
        Poco::JSON::Array::Ptr list = JsonReply::array();
        const auto entry = [&list](const std::string &id, const std::string &label) {
            Poco::JSON::Object::Ptr language = JsonReply::object();
            language->set("id", id);
            language->set("name", label);
            list->add(language);
        };
        // "auto" makes sense only for the language translated from, so it is added here and kept
        // out of the shared list.
        if (request.flag("is_from", false))
            entry("auto", "自动检测");
        for (const auto &[id, label] : baiduLanguages())
            entry(id, label);
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("lan_list", list);
        return reply;
    }

private:
    AccountStore m_accounts;
    ServiceContext &m_context;
};

void install(ModuleSetup &setup)
{
    // The handlers outlive this function, so each one holds a shared_ptr that keeps the methods
    // object and its AccountStore alive.
    auto methods = std::make_shared<ModelAccountMethods>(setup.context);
    // Blank accounts are added before the methods are registered, so the first search already
    // finds them.
    methods->accounts().addMissingBlanks();
    const auto bindMethod = [&setup, methods](const char *name, auto member) {
        // The stored handler captures only methods and member; setup is used by reference just
        // while install runs.
        setup.methods.registerMethod(name, [methods, member](ApiRequest &request) {
            return ((*methods).*member)(request);
        });
    };
    bindMethod("api.account.search", &ModelAccountMethods::search);
    bindMethod("api.account.save", &ModelAccountMethods::save);
    bindMethod("api.account.delete", &ModelAccountMethods::remove);
    bindMethod("ai.trans.lan", &ModelAccountMethods::languages);
}

const Module modelAccountsModule("model_accounts", &install);

} // namespace

} // namespace moorcell
