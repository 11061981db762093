#include "ApiRequestHandler.h"

#include "ApiError.h"
#include "ApiRequest.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "ServiceContext.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/Net/PartHandler.h>
#include <Poco/NullStream.h>
#include <Poco/StreamCopier.h>
#include <Poco/String.h>

#include <iostream>

namespace moorcell {

namespace {

const std::string malformedMessage = "请求格式错误";

struct MalformedRequest : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Keeps every file part with its field name, file name, type and content.
class FilePartCollector : public Poco::Net::PartHandler
{
public:
    explicit FilePartCollector(std::vector<FileUpload> &files)
        : m_files(files)
    {
    }

    void handlePart(const Poco::Net::MessageHeader &header, std::istream &stream) override
    {
        FileUpload upload;
        std::string disposition;
        Poco::Net::NameValueCollection parameters;
        Poco::Net::MessageHeader::splitParameters(header.get("Content-Disposition", ""), disposition, parameters);
        upload.fieldName = parameters.get("name", "");
        upload.fileName = parameters.get("filename", "");
        upload.contentType = header.get("Content-Type", "application/octet-stream");
        Poco::StreamCopier::copyToString(stream, upload.content);
        m_files.push_back(std::move(upload));
    }

private:
    std::vector<FileUpload> &m_files;
};

void readForm(Poco::Net::HTTPServerRequest &request, ParamList &fields, std::vector<FileUpload> &files)
{
    std::string mediaType;
    Poco::Net::NameValueCollection parameters;
    Poco::Net::MessageHeader::splitParameters(request.getContentType(), mediaType, parameters);
    mediaType = Poco::toLower(Poco::trim(mediaType));
    if (mediaType == "multipart/form-data") {
        if (parameters.get("boundary", "").empty())
            throw MalformedRequest("multipart body without boundary");
    } else if (mediaType != "application/x-www-form-urlencoded") {
        throw MalformedRequest("unsupported content type: " + mediaType);
    }

    Poco::Net::HTMLForm form;
    form.setFieldLimit(ApiRequestHandler::maxFields);
    form.setValueLengthLimit(ApiRequestHandler::maxFieldLength);
    FilePartCollector collector(files);
    form.load(request, request.stream(), collector);
    for (const auto &[name, value] : form)
        fields.add(name, value);
}

void drain(std::istream &stream)
{
    try {
        Poco::NullOutputStream sink;
        Poco::StreamCopier::copyStream(stream, sink);
    } catch (...) {
    }
}

} // namespace

void sendJson(Poco::Net::HTTPServerRequest &request, Poco::Net::HTTPServerResponse &response, int httpStatus,
              const std::string &body, bool keepAlive)
{
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTPStatus(httpStatus));
    response.setContentType("application/json; charset=utf-8");
    response.setKeepAlive(keepAlive && request.getKeepAlive());
    response.sendBuffer(body.data(), body.size());
}

ApiRequestHandler::ApiRequestHandler(const MethodRegistry &methods, ServiceContext &context)
    : m_methods(methods)
    , m_context(context)
{
}

void ApiRequestHandler::handleRequest(Poco::Net::HTTPServerRequest &request, Poco::Net::HTTPServerResponse &response)
{
    std::optional<ApiRequest> call;
    bool closeConnection = false;
    int httpStatus = Poco::Net::HTTPResponse::HTTP_OK;
    std::string body;
    if (request.getMethod() != Poco::Net::HTTPRequest::HTTP_POST) {
        httpStatus = Poco::Net::HTTPResponse::HTTP_METHOD_NOT_ALLOWED;
        body = JsonReply::text(405, "不支持的请求方式：" + request.getMethod());
    } else {
        body = answer(request, call, closeConnection);
    }
    drain(request.stream());

    if (call && call->closesConnection())
        closeConnection = true;
    try {
        sendJson(request, response, httpStatus, body, !closeConnection);
    } catch (const Poco::Exception &e) {
        std::cerr << "moorcell: reply not sent: " << e.displayText() << std::endl;
    }
    if (call) {
        for (const auto &action : call->afterReplyActions()) {
            try {
                action();
            } catch (const std::exception &e) {
                std::cerr << "moorcell: after-reply action failed: " << e.what() << std::endl;
            }
        }
    }
}

std::string ApiRequestHandler::answer(Poco::Net::HTTPServerRequest &request, std::optional<ApiRequest> &call,
                                      bool &closeConnection)
{
    ParamList fields;
    std::vector<FileUpload> files;
    try {
        readForm(request, fields, files);
    } catch (const std::exception &) {
        // Poco's exceptions too. The body may be half read: the connection
        // is not reused.
        closeConnection = true;
        return JsonReply::text(400, malformedMessage);
    }

    std::string method;
    std::optional<std::string> token;
    ParamList params;
    for (const auto &[name, values] : fields.entries()) {
        if (name == "method")
            method = Poco::trim(values.front());
        else if (name == "access_token")
            token = values.front();
        else
            for (const std::string &value : values)
                params.add(name, value);
    }

    if (method.empty())
        return JsonReply::text(400, "缺少参数 method");
    const Method *entry = m_methods.find(method);
    if (!entry)
        return JsonReply::text(404, "未知的方法：" + method);
    if (!entry->options.beforeInit && !m_context.isInitialized())
        return JsonReply::text(17, "服务未初始化");

    // The token check: the caller is known to every handler; methods that are
    // not open refuse a request without a valid session.
    std::optional<Caller> caller;
    if (token && !token->empty()) {
        try {
            caller = m_context.resolveCaller(*token);
        } catch (const std::exception &e) {
            std::cerr << "moorcell: token check failed: " << e.what() << std::endl;
            return JsonReply::text(500, "服务内部错误");
        }
    }
    if (!caller && !isOpenMethod(*entry))
        return JsonReply::text(notSignedInCode, notSignedInMessage);

    call.emplace(m_context, method, std::move(params), std::move(files), std::move(token));
    call->setCaller(std::move(caller));
    return callMethod(*call);
}

std::string ApiRequestHandler::callMethod(ApiRequest &call)
{
    const Method *entry = m_methods.find(call.method());
    try {
        const Poco::JSON::Object::Ptr payload = entry->handler(call);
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
        std::cerr << "moorcell: " << call.method() << " failed: " << e.displayText() << std::endl;
        return JsonReply::text(500, "服务内部错误：" + e.displayText());
    } catch (const std::exception &e) {
        std::cerr << "moorcell: " << call.method() << " failed: " << e.what() << std::endl;
        return JsonReply::text(500, std::string("服务内部错误：") + e.what());
    } catch (...) {
        std::cerr << "moorcell: " << call.method() << " failed" << std::endl;
        return JsonReply::text(500, "服务内部错误");
    }
}

JsonErrorHandler::JsonErrorHandler(int httpStatus, int code, std::string message)
    : m_httpStatus(httpStatus)
    , m_code(code)
    , m_message(std::move(message))
{
}

void JsonErrorHandler::handleRequest(Poco::Net::HTTPServerRequest &request, Poco::Net::HTTPServerResponse &response)
{
    drain(request.stream());
    sendJson(request, response, m_httpStatus, JsonReply::text(m_code, m_message));
}

} // namespace moorcell
