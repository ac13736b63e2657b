#pragma once

#include <pthread.h>

#include <string>

namespace vezl::test {

// The OS name of the calling thread (at most 15 characters on Linux).
inline std::string currentThreadName()
{
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

} // namespace vezl::test
