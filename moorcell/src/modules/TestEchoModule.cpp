// Test-only methods, registered when MOORCELL_TEST_ECHO=1:
//   "test.echo" answers with everything it parsed from the request;
//   "test.fail" throws, to show that a failing handler leaves the server up;
//   "test.store" reports the store's schema version and journal mode.

#include "ApiRequest.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "Migrations.h"
#include "ServiceContext.h"
#include "Store.h"

#include <Poco/Base64Encoder.h>

#include <sstream>
#include <stdexcept>

namespace moorcell {

namespace {

// Encodes the bytes as one unbroken line: a line length of 0 turns off the encoder's line breaks.
// close() has to come before the text is read, as it writes the last incomplete group and its
// padding; the single byte "a" becomes "YQ==" only then.
std::string base64(const std::string &bytes)
{
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    encoder.rdbuf()->setLineLength(0);
    encoder << bytes;
    encoder.close();
    return out.str();
}

Poco::JSON::Object::Ptr echo(ApiRequest &request)
{
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("method", request.method());
    // Without a token the value is an empty Var, written as JSON null, so a test can tell a
    // missing token from an empty one.
    reply->set("access_token", request.token() ? Poco::Dynamic::Var(*request.token()) : Poco::Dynamic::Var());

    Poco::JSON::Array::Ptr fields = JsonReply::array();
    Poco::JSON::Object::Ptr params = JsonReply::object();
    // Shows the same values in two shapes: a=1 and a=2 give "fields" [["a","1"],["a","2"]] and
    // "params" {"a":["1","2"]}. "fields" follows the order of entries(), grouped by name, which
    // need not be the order of arrival.
    for (const auto &[name, values] : request.params().entries()) {
        Poco::JSON::Array::Ptr list = JsonReply::array();
        for (const std::string &value : values) {
            Poco::JSON::Array::Ptr field = JsonReply::array();
            field->add(name);
            field->add(value);
            fields->add(field);
            list->add(value);
        }
        params->set(name, list);
    }
    reply->set("fields", fields);
    reply->set("params", params);
    reply->set("nested", request.params().nested());

    Poco::JSON::Array::Ptr files = JsonReply::array();
    for (const FileUpload &upload : request.files()) {
        Poco::JSON::Object::Ptr file = JsonReply::object();
        file->set("name", upload.fieldName);
        file->set("file_name", upload.fileName);
        file->set("content_type", upload.contentType);
        file->set("size", Poco::Int64(upload.size));
        // Base64, because a JSON string cannot carry arbitrary bytes. The size comes from the
        // upload's own field, not from these bytes, so a test can compare the two.
        file->set("content_base64", base64(upload.readAll()));
        files->add(file);
    }
    reply->set("files", files);
    return reply;
}

Poco::JSON::Object::Ptr storeState(ApiRequest &request)
{
    Store &store = request.context().store();
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("schema_version", store.schemaVersion());
    // Read from the last migration, so the list must not be empty and its newest entry must stay
    // last.
    reply->set("latest_version", migrations().back().version);
    const std::string journalMode = store.withSession([](Poco::Data::Session &session) {
        std::string mode;
        session << "PRAGMA journal_mode", Poco::Data::Keywords::into(mode), Poco::Data::Keywords::now;
        return mode;
    });
    reply->set("journal_mode", journalMode);
    return reply;
}

void install(ModuleSetup &setup)
{
    // Leaves before anything is registered, so without the option none of these methods exists.
    if (!setup.context.options().testEcho)
        return;
    setup.methods.registerMethod("test.echo", &echo);
    // Throws a plain runtime_error, not an ApiError, to stand for an unexpected failure. The
    // return type is spelled out because a body that only throws would be deduced as void.
    setup.methods.registerMethod("test.fail", [](ApiRequest &) -> Poco::JSON::Object::Ptr {
        throw std::runtime_error("test failure");
    });
    setup.methods.registerMethod("test.store", &storeState);
}

const Module testEchoModule("test_echo", &install);

} // namespace

} // namespace moorcell
