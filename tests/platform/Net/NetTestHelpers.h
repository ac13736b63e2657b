#pragma once

#include <string>

namespace vezl::test {

// Longer than a DNS name may be, so the resolver refuses it without sending a query.
inline const std::string unresolvableHost = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
    std::string(63, 'c') + "." + std::string(63, 'd') + ".invalid";

} // namespace vezl::test
