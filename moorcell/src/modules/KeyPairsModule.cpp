// SSH key pairs: "ssh.search", "ssh.add", "ssh.update", "ssh.delete" and
// "rsa.make". Private keys are kept sealed in the store (SecretBox) and handed
// out encrypted with the caller's session key; public keys are derived from
// the private key here, never taken from the request.

#include "ApiError.h"
#include "ApiRequest.h"
#include "Clock.h"
#include "JsonReply.h"
#include "KeyPairs.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "SecretBox.h"
#include "ServiceContext.h"
#include "SessionCrypto.h"
#include "Store.h"

#include <Poco/Data/Session.h>
#include <Poco/JSON/Array.h>
#include <Poco/String.h>

#include <memory>
#include <optional>
#include <vector>

namespace moorcell {

namespace {

using namespace Poco::Data::Keywords;

constexpr int failureCode = -1;
constexpr const char *noSuchKeyPair = "密钥对不存在";

struct KeyPairRow
{
    Poco::Int64 id = 0;
    std::string name;
    std::string privateKey; // plain PEM
    std::string publicKey;
    std::string createTime;
};

class KeyPairMethods
{
public:
    explicit KeyPairMethods(ServiceContext &context)
        : m_context(context)
        , m_secrets(context.options().dataDir)
    {
    }

    Poco::JSON::Object::Ptr search(ApiRequest &request)
    {
        const std::string &sessionKey = request.signedInCaller().sessionKey;
        Poco::JSON::Array::Ptr list = JsonReply::array();
        for (const KeyPairRow &row : all())
            list->add(object(row, sessionKey));
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("ssh_list", list);
        return reply;
    }

    // "name", "private_key": PEM as typed, or the session-encrypted text that
    // "rsa.make" handed out.
    Poco::JSON::Object::Ptr add(ApiRequest &request)
    {
        const Caller &caller = request.signedInCaller();
        KeyPairRow row;
        row.name = Poco::trim(request.text("name"));
        if (row.name.empty())
            throw ApiError(failureCode, "请输入密钥对名称");
        const std::string sent = Poco::trim(request.text("private_key"));
        std::optional<std::string> publicKey;
        if (sent.rfind("-----BEGIN", 0) == 0) {
            row.privateKey = sent;
            publicKey = KeyPairs::publicKeyOf(sent);
        } else if (const auto opened = SessionCrypto::decrypt(caller.sessionKey, sent)) {
            row.privateKey = Poco::trim(*opened);
            publicKey = KeyPairs::publicKeyOf(row.privateKey);
        }
        if (!publicKey)
            throw ApiError(failureCode, "RSA私钥不正确");
        row.publicKey = *publicKey;
        row.createTime = m_context.clock().localDateTime();
        std::string sealed = m_secrets.seal(row.privateKey);
        row.id = m_context.store().transaction([&](Poco::Data::Session &session) {
            session << "INSERT INTO ssh_keys (name, private_key, public_key, create_time) VALUES (?, ?, ?, ?)",
                use(row.name), use(sealed), use(row.publicKey), use(row.createTime), now;
            Poco::Int64 id = 0;
            session << "SELECT last_insert_rowid()", into(id), now;
            return id;
        });
        return reply(row, caller.sessionKey);
    }

    // "ssh_id" (or "id"), "name". Only the name changes: the keys a client
    // sends back are ignored.
    Poco::JSON::Object::Ptr update(ApiRequest &request)
    {
        const Caller &caller = request.signedInCaller();
        Poco::Int64 id = request.integer("ssh_id", request.integer("id", 0));
        std::string name = Poco::trim(request.text("name"));
        if (name.empty())
            throw ApiError(failureCode, "请输入密钥对名称");
        const bool found = m_context.store().transaction([&](Poco::Data::Session &session) {
            session << "UPDATE ssh_keys SET name = ? WHERE id = ?", use(name), use(id), now;
            int changed = 0;
            session << "SELECT changes()", into(changed), now;
            return changed > 0;
        });
        const auto row = found ? find(id) : std::nullopt;
        if (!row)
            throw ApiError(failureCode, noSuchKeyPair);
        return reply(*row, caller.sessionKey);
    }

    // "ssh_id". Refused while a server signs in with the pair.
    Poco::JSON::Object::Ptr remove(ApiRequest &request)
    {
        Poco::Int64 id = request.integer("ssh_id", 0);
        m_context.store().transaction([&](Poco::Data::Session &session) {
            int users = 0;
            session << "SELECT COUNT(*) FROM hosts WHERE ssh_id = ?", use(id), into(users), now;
            if (users > 0)
                throw ApiError(failureCode, "该密钥对正在被服务器使用，请先修改这些服务器的登录方式");
            session << "DELETE FROM ssh_keys WHERE id = ?", use(id), now;
            int changed = 0;
            session << "SELECT changes()", into(changed), now;
            if (changed == 0)
                throw ApiError(failureCode, noSuchKeyPair);
        });
        return nullptr;
    }

    // A new 2048-bit pair, not stored: "private_key" encrypted with the
    // caller's session key, "public_key" in OpenSSH form.
    Poco::JSON::Object::Ptr make(ApiRequest &request)
    {
        const Caller &caller = request.signedInCaller();
        KeyPairs::KeyPair pair;
        try {
            pair = KeyPairs::generate(2048);
        } catch (const std::exception &) {
            throw ApiError(failureCode, "生成密钥对失败");
        }
        Poco::JSON::Object::Ptr result = JsonReply::object();
        result->set("private_key", SessionCrypto::encrypt(caller.sessionKey, pair.privateKey));
        result->set("public_key", pair.publicKey);
        return result;
    }

private:
    std::vector<KeyPairRow> all()
    {
        std::vector<KeyPairRow> rows;
        std::vector<Poco::Int64> ids;
        std::vector<std::string> names, sealed, publicKeys, createTimes;
        m_context.store().withSession([&](Poco::Data::Session &session) {
            session << "SELECT id, name, private_key, public_key, create_time FROM ssh_keys ORDER BY id",
                into(ids), into(names), into(sealed), into(publicKeys), into(createTimes), now;
        });
        for (std::size_t i = 0; i < ids.size(); ++i)
            rows.push_back({ids[i], names[i], m_secrets.open(sealed[i]), publicKeys[i], createTimes[i]});
        return rows;
    }

    std::optional<KeyPairRow> find(Poco::Int64 id)
    {
        for (const KeyPairRow &row : all()) {
            if (row.id == id)
                return row;
        }
        return std::nullopt;
    }

    static Poco::JSON::Object::Ptr object(const KeyPairRow &row, const std::string &sessionKey)
    {
        Poco::JSON::Object::Ptr object = JsonReply::object();
        object->set("id", row.id);
        object->set("name", row.name);
        object->set("private_key", row.privateKey.empty() ? std::string() : SessionCrypto::encrypt(sessionKey, row.privateKey));
        object->set("public_key", row.publicKey);
        object->set("create_time", row.createTime);
        return object;
    }

    static Poco::JSON::Object::Ptr reply(const KeyPairRow &row, const std::string &sessionKey)
    {
        Poco::JSON::Object::Ptr result = JsonReply::object();
        result->set("ssh", object(row, sessionKey));
        return result;
    }

    ServiceContext &m_context;
    SecretBox m_secrets;
};

void install(ModuleSetup &setup)
{
    auto methods = std::make_shared<KeyPairMethods>(setup.context);
    const auto bindMethod = [&setup, methods](const char *name, auto member) {
        setup.methods.registerMethod(name, [methods, member](ApiRequest &request) {
            return ((*methods).*member)(request);
        });
    };
    bindMethod("ssh.search", &KeyPairMethods::search);
    bindMethod("ssh.add", &KeyPairMethods::add);
    bindMethod("ssh.update", &KeyPairMethods::update);
    bindMethod("ssh.delete", &KeyPairMethods::remove);
    bindMethod("rsa.make", &KeyPairMethods::make);
}

const Module keyPairsModule("keypairs", &install);

} // namespace

} // namespace moorcell
