/*
 * Works out how the service runs in layers: built-in defaults, then environment variables, then
 * program arguments. fromEnvironment has to run before applyArguments, since it sets the data
 * folder and the key file whatever they held before. Both write straight into the caller's options
 * and return an error text at the first bad value, so fields set before that point stay changed.
 */
#include "ServiceOptions.h"

#include <Poco/Environment.h>
#include <Poco/NumberParser.h>
#include <Poco/Path.h>

namespace moorcell {

namespace {

std::optional<std::uint16_t> parsePort(const std::string &text)
{
    unsigned value = 0;
    // The range is checked before the cast, because 65536 would otherwise wrap to 0, which means
    // any free port. 0 itself is accepted.
    if (!Poco::NumberParser::tryParseUnsigned(text, value) || value > 65535)
        return std::nullopt;
    return std::uint16_t(value);
}

// An unset variable and an empty one give the same result, so callers treat both as not given.
std::string environmentValue(const std::string &name)
{
    return Poco::Environment::get(name, "");
}

} // namespace

std::string ServiceOptions::defaultDataDir()
{
    const std::string xdg = environmentValue("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored in favour of the home folder. forDirectory takes the
    // last part as a folder even without a closing slash, so /srv/data gives /srv/data/moorcell/.
    Poco::Path base;
    if (!xdg.empty() && Poco::Path(xdg).isAbsolute())
        base = Poco::Path::forDirectory(xdg);
    else
        base = Poco::Path::forDirectory(Poco::Path::home()).pushDirectory(".local").pushDirectory("share");
    base.pushDirectory("moorcell");
    return base.toString();
}

std::string ServiceOptions::defaultServiceKeyFile()
{
    const std::string xdg = environmentValue("XDG_CONFIG_HOME");
    Poco::Path base;
    if (!xdg.empty() && Poco::Path(xdg).isAbsolute())
        base = Poco::Path::forDirectory(xdg);
    else
        base = Poco::Path::forDirectory(Poco::Path::home()).pushDirectory(".config");
    // Unlike the data folder, this path ends in a file name: /etc/cfg as XDG_CONFIG_HOME gives
    // /etc/cfg/tarnwick/service.key.
    base.pushDirectory("tarnwick");
    base.setFileName("service.key");
    return base.toString();
}

std::string ServiceOptions::effectiveServiceKeyFile() const
{
    return serviceKeyFile.empty() ? defaultServiceKeyFile() : serviceKeyFile;
}

std::optional<std::string> ServiceOptions::fromEnvironment(ServiceOptions &options)
{
    options.dataDir = defaultDataDir();

    const std::string port = environmentValue("MOORCELL_PORT");
    if (!port.empty()) {
        const auto parsed = parsePort(port);
        if (!parsed)
            return "MOORCELL_PORT is not a port number: " + port;
        options.port = *parsed;
    }
    const std::string dataDir = environmentValue("MOORCELL_DATA_DIR");
    if (!dataDir.empty())
        options.dataDir = dataDir;
    // Only the exact text 1 switches this on; otherwise the delay variable is not read, so a bad
    // value there raises no error.
    options.testEcho = environmentValue("MOORCELL_TEST_ECHO") == "1";
    if (options.testEcho) {
        const std::string delay = environmentValue("MOORCELL_TEST_SETUP_DELAY_MS");
        if (!delay.empty()) {
            unsigned value = 0;
            if (!Poco::NumberParser::tryParseUnsigned(delay, value) || value > 60000)
                return "MOORCELL_TEST_SETUP_DELAY_MS is not a delay in milliseconds: " + delay;
            options.testSetupDelayMs = int(value);
        }
    }
    options.serviceKeyFile = environmentValue("TARNWICK_SERVICE_KEY_FILE");
    return std::nullopt;
}

std::optional<std::string> ServiceOptions::applyArguments(ServiceOptions &options,
                                                          const std::vector<std::string> &arguments)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        // Accepts --port=80 as well as --port 80. Only the first equals sign splits, so
        // --set=a=b=c leaves a=b=c as the value.
        const auto equals = name.find('=');
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        // Moves i past a value given as its own argument, so an option must call this only once.
        // An attached value wins even when empty, and a following argument is taken even if it
        // starts with two dashes.
        const auto takeValue = [&]() -> std::optional<std::string> {
            if (value)
                return value;
            if (i + 1 < arguments.size())
                return arguments[++i];
            return std::nullopt;
        };

        if (name == "--port") {
            const auto text = takeValue();
            if (!text)
                return std::string("--port needs a value");
            const auto parsed = parsePort(*text);
            if (!parsed)
                return "--port is not a port number: " + *text;
            options.port = *parsed;
        } else if (name == "--data-dir") {
            const auto text = takeValue();
            if (!text || text->empty())
                return std::string("--data-dir needs a folder");
            options.dataDir = *text;
        } else if (name == "--key-file") {
            const auto text = takeValue();
            if (!text || text->empty())
                return std::string("--key-file needs a file");
            options.serviceKeyFile = *text;
        } else if (name == "--set") {
            const auto text = takeValue();
            // Splits at the first equals sign: a=b=c stores b=c under a, and a= stores an empty
            // text. Repeated keys are all kept, in the order given.
            const auto split = text ? text->find('=') : std::string::npos;
            if (!text || split == std::string::npos || split == 0)
                return std::string("--set needs KEY=VALUE");
            options.presetSettings.emplace_back(text->substr(0, split), text->substr(split + 1));
        } else {
            return "unknown argument: " + arguments[i];
        }
    }
    return std::nullopt;
}

const char *ServiceOptions::usage()
{
    // The port in this text is written by hand and has to be kept equal to defaultPort.
    return "usage: moorcell [--port N] [--data-dir DIR] [--key-file FILE] [--set KEY=VALUE]...\n"
           "  --port N           port on 127.0.0.1 (default 16898, 0 = any free port);\n"
           "                     environment MOORCELL_PORT\n"
           "  --data-dir DIR     data folder (default $XDG_DATA_HOME/moorcell or\n"
           "                     ~/.local/share/moorcell); environment MOORCELL_DATA_DIR\n"
           "  --key-file FILE    the service key shared with the application (default\n"
           "                     $XDG_CONFIG_HOME/tarnwick/service.key or\n"
           "                     ~/.config/tarnwick/service.key; created when missing);\n"
           "                     environment TARNWICK_SERVICE_KEY_FILE\n"
           "  --set KEY=VALUE    store a setting before serving (may repeat)\n";
}

} // namespace moorcell
