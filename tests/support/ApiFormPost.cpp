/*
 * Sends the fields as one POST on the caller's session and reads the reply to its end, by its
 * stated length if it has one. The HTTP status is not looked at, and Poco's exceptions pass to the
 * caller.
 */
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
    // Sets the content type and length headers, so it must come before sendRequest(), which writes
    // them out.
    form.prepareSubmit(request);
    form.write(session.sendRequest(request));
    Poco::Net::HTTPResponse response;
    std::istream &in = session.receiveResponse(response);
    std::string body;
    if (response.hasContentLength()) {
        // A long list read in one go, not grown a buffer at a time.
        body.resize(std::size_t(response.getContentLength64()));
        in.read(body.data(), std::streamsize(body.size()));
        // Cuts the body to what really arrived if the stream ended early.
        body.resize(std::size_t(in.gcount()));
    } else {
        Poco::StreamCopier::copyToString(in, body);
    }
    return body;
}
