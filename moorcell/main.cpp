#include "Service.h"

#include <Poco/Exception.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

// The service as a program: serves in the foreground until "api.exit",
// SIGINT or SIGTERM, then exits 0. The first line on stdout names the address.
int main(int argc, char **argv)
{
    moorcell::ServiceOptions options;
    if (const auto error = moorcell::ServiceOptions::fromEnvironment(options)) {
        std::cerr << "moorcell: " << *error << std::endl;
        return 2;
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    for (const std::string &argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            std::cout << moorcell::ServiceOptions::usage();
            return 0;
        }
    }
    if (const auto error = moorcell::ServiceOptions::applyArguments(options, arguments)) {
        std::cerr << "moorcell: " << *error << '\n' << moorcell::ServiceOptions::usage();
        return 2;
    }

    // The stop signals are taken by sigwait below; every thread started from
    // here on inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // A file at the size limit fails its write (reported as a full disk)
    // rather than ending the service.
    signal(SIGXFSZ, SIG_IGN);

    moorcell::Service service(options);
    // "api.exit" ends the program the same way a SIGTERM does.
    service.setExitHandler([] { kill(getpid(), SIGTERM); });
    try {
        service.start();
    } catch (const Poco::Exception &e) {
        std::cerr << "moorcell: cannot start: " << e.displayText() << std::endl;
        return 1;
    } catch (const std::exception &e) {
        std::cerr << "moorcell: cannot start: " << e.what() << std::endl;
        return 1;
    }

    std::cout << "moorcell listening on " << options.host << ':' << service.port() << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    service.stop();
    return 0;
}
