// The operator's CDN accounts (Cloudflare: an e-mail address and its Global
// API Key), which sites take their HTTPS through: "cdn.account.search",
// "cdn.account.save", "cdn.account.get" and "cdn.account.delete". The keys
// are kept sealed (SecretBox); moorcell never reaches Cloudflare.

#include "ApiError.h"
#include "ApiRequest.h"
#include "CdnAccounts.h"
#include "Clock.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "SecretBox.h"
#include "ServiceContext.h"

#include <Poco/JSON/Parser.h>
#include <Poco/String.h>

#include <memory>

namespace moorcell {

namespace {

constexpr int failureCode = -1;
constexpr const char *defaultBase = "Cloudflare";
constexpr const char *missingMessage = "Cloudflare账号不存在或已被删除";

// A text member of an object, "" when missing or not text.
std::string member(const Poco::JSON::Object::Ptr &object, const std::string &name)
{
    if (!object || !object->has(name) || !object->get(name).isString())
        return {};
    return object->getValue<std::string>(name);
}

class CdnAccountMethods
{
public:
    explicit CdnAccountMethods(ServiceContext &context)
        : m_context(context)
        , m_secrets(context.options().dataDir)
    {
    }

    // "base" ("" = every CDN service) -> "account_list".
    Poco::JSON::Object::Ptr search(ApiRequest &request)
    {
        request.signedInCaller();
        Poco::JSON::Array::Ptr list = JsonReply::array();
        for (const CdnAccountRow &account :
             CdnAccounts::search(m_context.store(), m_secrets, Poco::trim(request.text("base"))))
            list->add(CdnAccounts::object(account));
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("account_list", list);
        return reply;
    }

    // "id" (0: a new account), "base", "name", "api" (the JSON text of
    // {"account", "key"}) -> "account", the saved record. An account without a
    // name of its own is named after its service and e-mail address.
    Poco::JSON::Object::Ptr save(ApiRequest &request)
    {
        request.signedInCaller();
        CdnAccountRow account;
        account.id = request.integer("id", 0);
        if (account.id < 0)
            throw ApiError(failureCode, missingMessage);
        account.base = Poco::trim(request.text("base"));
        if (account.base.empty())
            account.base = defaultBase;
        const Poco::JSON::Object::Ptr api = apiObject(request);
        account.account = Poco::trim(member(api, "account"));
        account.key = Poco::trim(member(api, "key"));
        if (account.account.empty() || account.key.empty())
            throw ApiError(failureCode, "请输入账号和密钥");

        std::optional<CdnAccountRow> old;
        if (account.id > 0) {
            old = CdnAccounts::find(m_context.store(), m_secrets, account.id);
            if (!old)
                throw ApiError(failureCode, missingMessage);
        }
        account.name = Poco::trim(request.text("name"));
        // A name sent back as the service made it follows the new address.
        if (account.name.empty() || (old && account.name == CdnAccounts::displayName(old->base, old->account)))
            account.name = CdnAccounts::displayName(account.base, account.account);
        account.createTime = old ? old->createTime : m_context.clock().unixSeconds();
        account.upTime = m_context.clock().unixSeconds();

        account.id = CdnAccounts::save(m_context.store(), m_secrets, account);
        if (account.id == 0)
            throw ApiError(failureCode, missingMessage);
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("msg", std::string("保存成功"));
        reply->set("account", CdnAccounts::object(account));
        return reply;
    }

    // "id" -> "account"; code 0 only when the account exists.
    Poco::JSON::Object::Ptr get(ApiRequest &request)
    {
        request.signedInCaller();
        const auto account = CdnAccounts::find(m_context.store(), m_secrets, request.integer("id", 0));
        if (!account)
            throw ApiError(failureCode, missingMessage);
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("account", CdnAccounts::object(*account));
        return reply;
    }

    Poco::JSON::Object::Ptr remove(ApiRequest &request)
    {
        request.signedInCaller();
        if (!CdnAccounts::remove(m_context.store(), request.integer("id", 0)))
            throw ApiError(failureCode, missingMessage);
        return nullptr;
    }

private:
    // "api" as one JSON text, or as the fields api[account] and api[key].
    static Poco::JSON::Object::Ptr apiObject(const ApiRequest &request)
    {
        if (request.has("api")) {
            try {
                Poco::JSON::Parser parser;
                const Poco::Dynamic::Var parsed = parser.parse(request.text("api"));
                if (parsed.type() == typeid(Poco::JSON::Object::Ptr))
                    return parsed.extract<Poco::JSON::Object::Ptr>();
            } catch (const Poco::Exception &) {
            }
            throw ApiError(400, "参数格式错误：api");
        }
        const Poco::Dynamic::Var group = request.group("api");
        if (group.type() == typeid(Poco::JSON::Object::Ptr))
            return group.extract<Poco::JSON::Object::Ptr>();
        return nullptr;
    }

    ServiceContext &m_context;
    SecretBox m_secrets;
};

void install(ModuleSetup &setup)
{
    auto methods = std::make_shared<CdnAccountMethods>(setup.context);
    const auto bindMethod = [&setup, methods](const char *name, auto member) {
        setup.methods.registerMethod(name, [methods, member](ApiRequest &request) {
            return ((*methods).*member)(request);
        });
    };
    bindMethod("cdn.account.search", &CdnAccountMethods::search);
    bindMethod("cdn.account.save", &CdnAccountMethods::save);
    bindMethod("cdn.account.get", &CdnAccountMethods::get);
    bindMethod("cdn.account.delete", &CdnAccountMethods::remove);
}

const Module cdnAccountsModule("cdn_accounts", &install);

} // namespace

} // namespace moorcell
