/*
 * Takes a POST through three steps: check reads the form and decides whether the call may run, run
 * invokes the handler, and callMethod turns a result or an exception into JSON text. The request
 * thread does all of this itself unless the entry is marked hashesPassword, in which case run
 * happens on the hashing pool. The ApiRequest is therefore shared, so that it outlives handle.
 * Refusals found by check skip the later steps.
 */
#include "ApiRequestHandler.h"

#include "ApiError.h"
#include "ApiRequest.h"
#include "FormParser.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "ServiceContext.h"

#include <Poco/Exception.h>
#include <Poco/String.h>

#include <iostream>

namespace moorcell {

namespace {

// Leaves the HTTP status at its default, so an API error reaches the client as a code inside the
// body.
HttpResponse jsonReply(std::string body, bool close = false)
{
    HttpResponse response;
    response.contentType = "application/json; charset=utf-8";
    response.body = std::move(body);
    response.close = close;
    return response;
}

// A reply written through replyWriter wins over the returned payload. An ApiError passes its own
// code and text to the client; other exceptions are logged and answered with a general message,
// which keeps their details in the log.
std::string callMethod(const Method &entry, ApiRequest &call)
{
    try {
        const Poco::JSON::Object::Ptr payload = entry.handler(call);
        if (auto written = call.takeWrittenReply())
            return std::move(*written);
        // A payload may override either default: {"code": 5} alone gives code 5 with the success
        // text. A value that cannot be converted throws, and ends as a 500 reply below.
        int code = 0;
        std::string msg = "操作成功";
        if (payload && payload->has("code"))
            code = payload->get("code").convert<int>();
        if (payload && payload->has("msg"))
            msg = payload->get("msg").convert<std::string>();
        return JsonReply::text(code, msg, payload);
    } catch (const ApiError &e) {
        return JsonReply::text(e.code(), e.what());
    } catch (const Poco::Exception &e) {
        // Poco's what() gives just the class name; displayText adds the message.
        std::cerr << "moorcell: " << call.method() << " failed: " << e.displayText() << std::endl;
        return JsonReply::text(500, internalErrorMessage);
    } catch (const std::exception &e) {
        std::cerr << "moorcell: " << call.method() << " failed: " << e.what() << std::endl;
        return JsonReply::text(500, internalErrorMessage);
    } catch (...) {
        std::cerr << "moorcell: " << call.method() << " failed" << std::endl;
        return JsonReply::text(500, internalErrorMessage);
    }
}

} // namespace

// All four are kept as references, spoolDir included, so the arguments must outlive the handler; a
// temporary string would dangle.
ApiRequestHandler::ApiRequestHandler(const MethodRegistry &methods, ServiceContext &context, WorkerPool &hashing,
                                     const std::string &spoolDir)
    : m_methods(methods)
    , m_context(context)
    , m_hashing(hashing)
    , m_spoolDir(spoolDir)
{
}

void ApiRequestHandler::handle(HttpRequest &request, const HttpServer::Responder &respond)
{
    if (request.method != "POST")
        return respond(jsonResponse(405, 405, "不支持的请求方式：" + request.method));

    std::shared_ptr<ApiRequest> call;
    const Method *entry = nullptr;
    if (auto refused = check(request, call, entry))
        return respond(std::move(*refused));

    // The posted lambda copies call and respond but holds entry as a plain pointer, so the
    // registry entry must still exist when the pool gets to it. It does not touch request, which
    // belongs to the caller.
    if (!entry->options.hashesPassword)
        return respond(run(*entry, *call));
    // A waiting sign-in holds no request thread.
    const bool posted = m_hashing.post([entry, call, respond] { respond(run(*entry, *call)); });
    if (!posted)
        respond(jsonReply(JsonReply::text(500, internalErrorMessage), true));
}

std::optional<HttpResponse> ApiRequestHandler::check(HttpRequest &request, std::shared_ptr<ApiRequest> &call,
                                                     const Method *&entry)
{
    ParsedForm form;
    try {
        form = parseForm(request.header("Content-Type").value_or(""), request.body, m_spoolDir);
    } catch (const FormError &e) {
        // A malformed body leaves the connection in doubt: it is not reused.
        HttpResponse refused =
            jsonReply(JsonReply::text(e.code(), e.what()), e.what() == std::string(FormLimits::malformed));
        // Too much text is refused as the connection refuses too long a body.
        if (e.code() == 413)
            refused.status = 413;
        return refused;
    } catch (const std::exception &e) {
        std::cerr << "moorcell: cannot read a form: " << e.what() << std::endl;
        const ApiError reply = replyErrorOf(e);
        return jsonReply(JsonReply::text(reply.code(), reply.what()));
    }

    std::string method;
    std::optional<std::string> token;
    ParamList params;
    // The two reserved names are taken out here, so handlers do not find them among the
    // parameters. When one is repeated its first value counts, and only the method name is
    // trimmed: " a.b " is looked up as "a.b".
    for (auto &[name, values] : form.fields.takeEntries()) {
        if (name == "method")
            method = Poco::trim(values.front());
        else if (name == "access_token")
            token = values.front();
        else
            for (std::string &value : values)
                params.add(name, std::move(value));
    }

    if (method.empty())
        return jsonReply(JsonReply::text(400, "缺少参数 method"));
    entry = m_methods.find(method);
    if (!entry)
        return jsonReply(JsonReply::text(404, "未知的方法：" + method));
    if (!entry->options.beforeInit && !m_context.isInitialized())
        return jsonReply(JsonReply::text(17, "服务未初始化"));

    // The token check: the caller is known to every handler; methods that are
    // not open refuse a request without a valid session.
    std::optional<Caller> caller;
    // An empty token counts as none. A token that yields no caller does not stop an open method,
    // but a failing lookup ends the call even for those.
    if (token && !token->empty()) {
        try {
            caller = m_context.resolveCaller(*token);
        } catch (const std::exception &e) {
            std::cerr << "moorcell: token check failed: " << e.what() << std::endl;
            return jsonReply(JsonReply::text(500, internalErrorMessage));
        }
    }
    if (!caller && !isOpenMethod(*entry))
        return jsonReply(JsonReply::text(notSignedInCode, notSignedInMessage));

    // Set only once every check has passed: an empty result promises handle that both call and
    // entry are usable.
    call = std::make_shared<ApiRequest>(m_context, method, std::move(params), std::move(form.files), std::move(token));
    call->setCaller(std::move(caller));
    call->setHost(request.header("Host").value_or(""));
    return std::nullopt;
}

HttpResponse ApiRequestHandler::run(const Method &entry, ApiRequest &call)
{
    HttpResponse response = jsonReply(callMethod(entry, call), call.closesConnection());
    // Read after callMethod has returned, because handlers register these actions while they run.
    response.afterSent = call.afterReplyActions();
    return response;
}

} // namespace moorcell
