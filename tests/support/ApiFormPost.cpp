#include "ApiFormPost.h"

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

std::string postApiForm(Poco::Net::HTTPClientSession &session,
                        const std::vector<std::pair<std::string, std::string>> &fields, const std::string &encoding)
{
    Poco::Net::HTMLForm form(encoding);
    for (const auto &[name, value] : fields)
        form.add(name, value);
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/api_v1", Poco::Net::HTTPMessage::HTTP_1_1);
    form.prepareSubmit(request);
    form.write(session.sendRequest(request));
    Poco::Net::HTTPResponse response;
    std::string body;
    Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
    return body;
}
