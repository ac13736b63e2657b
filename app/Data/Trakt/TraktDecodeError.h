#pragma once
// TraktDecodeError: a Trakt answer that does not fit the record asked for (a missing required
// member, a member of the wrong kind, a date in neither accepted form). The message names the
// member's path; it never holds a token, since only answers' structure is described.
#include <stdexcept>
#include <string>

namespace vezl {

class TraktDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace vezl
