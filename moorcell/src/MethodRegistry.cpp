/*
 * Keeps methods in a map sorted by name, refusing bad registrations with an exception and
 * answering lookups with pointers into it.
 */
#include "MethodRegistry.h"

#include <stdexcept>

namespace moorcell {

bool isOpenMethod(const Method &method)
{
    // rfind from position 0 tests the prefix only: "test.a" matches, "latest.a" does not.
    return method.options.beforeInit || method.options.withoutSignIn || method.name.rfind("test.", 0) == 0;
}

void MethodRegistry::registerMethod(const std::string &name, MethodHandler handler, MethodOptions options)
{
    if (name.empty() || !handler)
        throw std::logic_error("a method needs a name and a handler");
    // On a duplicate, emplace leaves the first registration in place.
    if (!m_methods.emplace(name, Method{name, std::move(handler), options}).second)
        throw std::logic_error("method registered twice: " + name);
}

const Method *MethodRegistry::find(const std::string &name) const
{
    const auto it = m_methods.find(name);
    // Later registrations leave this pointer valid, since std::map never moves its nodes.
    return it == m_methods.end() ? nullptr : &it->second;
}

std::vector<std::string> MethodRegistry::names() const
{
    std::vector<std::string> result;
    result.reserve(m_methods.size());
    for (const auto &entry : m_methods)
        result.push_back(entry.first);
    return result;
}

} // namespace moorcell
