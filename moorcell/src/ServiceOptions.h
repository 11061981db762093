#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace moorcell {

// How one service instance runs: where it listens and where it keeps its data.
struct ServiceOptions
{
    static constexpr std::uint16_t defaultPort = 16898;

    // Always the loopback address: the service is for this machine only.
    std::string host = "127.0.0.1";
    // 0 binds a free port.
    std::uint16_t port = defaultPort;
    std::string dataDir;
    // Settings written into the store at start (program option --set KEY=VALUE).
    std::vector<std::pair<std::string, std::string>> presetSettings;
    // Registers the "test.echo" method (MOORCELL_TEST_ECHO=1).
    bool testEcho = false;
    // Test only: the set-up waits this long before it opens the store
    // (MOORCELL_TEST_SETUP_DELAY_MS, read only with MOORCELL_TEST_ECHO=1).
    int testSetupDelayMs = 0;
    // The file of the service key shared with the application; empty for the
    // default (see defaultServiceKeyFile).
    std::string serviceKeyFile;

    // Defaults, then MOORCELL_PORT, MOORCELL_DATA_DIR, MOORCELL_TEST_ECHO (with
    // MOORCELL_TEST_SETUP_DELAY_MS) and TARNWICK_SERVICE_KEY_FILE.
    // Returns an error text for an unusable value.
    static std::optional<std::string> fromEnvironment(ServiceOptions &options);

    // Applies program arguments over what is already set (options win over the
    // environment). Returns an error text for an unknown or malformed argument.
    static std::optional<std::string> applyArguments(ServiceOptions &options,
                                                     const std::vector<std::string> &arguments);

    // $XDG_DATA_HOME/moorcell, else ~/.local/share/moorcell.
    static std::string defaultDataDir();
    // $XDG_CONFIG_HOME/tarnwick/service.key, else ~/.config/tarnwick/service.key.
    static std::string defaultServiceKeyFile();
    // serviceKeyFile, or the default when it is empty.
    std::string effectiveServiceKeyFile() const;

    static const char *usage();
};

} // namespace moorcell
