#pragma once

#include <Poco/Net/HTTPRequestHandler.h>

#include <optional>
#include <string>

namespace moorcell {

class ApiRequest;
class MethodRegistry;
class ServiceContext;

// POST /api_v1: reads the form (multipart/form-data or URL-encoded), calls the
// method's handler and writes its JSON reply. Every failure becomes a reply;
// nothing a client sends can take the server down.
class ApiRequestHandler : public Poco::Net::HTTPRequestHandler
{
public:
    ApiRequestHandler(const MethodRegistry &methods, ServiceContext &context);

    void handleRequest(Poco::Net::HTTPServerRequest &request, Poco::Net::HTTPServerResponse &response) override;

    // Field and size limits of one request.
    static constexpr int maxFields = 100000;
    static constexpr int maxFieldLength = 64 * 1024 * 1024;

private:
    std::string answer(Poco::Net::HTTPServerRequest &request, std::optional<ApiRequest> &call, bool &closeConnection);
    std::string callMethod(ApiRequest &call);

    const MethodRegistry &m_methods;
    ServiceContext &m_context;
};

// Sends a JSON text with the given HTTP status (never compressed).
void sendJson(Poco::Net::HTTPServerRequest &request, Poco::Net::HTTPServerResponse &response, int httpStatus,
              const std::string &body, bool keepAlive = true);

// Answers any request with a fixed JSON error and HTTP status.
class JsonErrorHandler : public Poco::Net::HTTPRequestHandler
{
public:
    JsonErrorHandler(int httpStatus, int code, std::string message);

    void handleRequest(Poco::Net::HTTPServerRequest &request, Poco::Net::HTTPServerResponse &response) override;

private:
    int m_httpStatus;
    int m_code;
    std::string m_message;
};

} // namespace moorcell
