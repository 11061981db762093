#pragma once

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <string>

namespace moorcell {

// Reply texts of the service: one JSON object with "code" first, then "msg",
// then the payload keys in the order the handler set them.
namespace JsonReply {

// An object that keeps its keys in insertion order.
Poco::JSON::Object::Ptr object();
Poco::JSON::Array::Ptr array();

// Compact JSON text of {"code": code, "msg": msg, ...payload}. Payload keys
// "code" and "msg" are left out (the arguments win).
std::string text(int code, const std::string &msg, const Poco::JSON::Object::Ptr &payload = nullptr);

// Compact JSON text of any value.
std::string stringify(const Poco::Dynamic::Var &value);

// The value of a JSON text; an empty value for a text that is no JSON.
Poco::Dynamic::Var parse(const std::string &text);
// The object a JSON text (as stringify wrote it) holds; null for a text
// that is no JSON object.
Poco::JSON::Object::Ptr parseObject(const std::string &text);
// The same for a list.
Poco::JSON::Array::Ptr parseArray(const std::string &text);

} // namespace JsonReply

} // namespace moorcell
