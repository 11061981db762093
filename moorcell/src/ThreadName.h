#pragma once

#include <pthread.h>

#include <string>

namespace moorcell {

// Names the calling thread "mc-<what>" (at most 15 characters are kept), so
// that the service's threads can be told apart from those of a program that
// loads it (in /proc/<pid>/task/*/comm, top, a debugger).
inline void nameThisThread(const std::string &what)
{
    const std::string name = ("mc-" + what).substr(0, 15);
    ::pthread_setname_np(::pthread_self(), name.c_str());
}

} // namespace moorcell
