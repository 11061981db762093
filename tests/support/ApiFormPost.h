#pragma once

#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPClientSession.h>

#include <string>
#include <utility>
#include <vector>

// One call to moorcell's "/api_v1" as a bare Poco client sends it (no
// application client in between): the fields as a form of the encoding
// given, on the session's connection (kept alive when the session keeps it).
// Gives the reply's body.
std::string postApiForm(Poco::Net::HTTPClientSession &session,
                        const std::vector<std::pair<std::string, std::string>> &fields,
                        const std::string &encoding = Poco::Net::HTMLForm::ENCODING_URL);
