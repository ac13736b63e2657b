#pragma once
// TmdbDecodeError: a catalogue document did not have the shape its record requires (not JSON,
// a required key missing or null, a value of the wrong kind, one bad list element). It names
// where the fault is, never the document's contents. Not retried by the client.
#include <stdexcept>
#include <string>

namespace vezl {

class TmdbDecodeError : public std::runtime_error {
public:
    explicit TmdbDecodeError(const std::string& what)
        : std::runtime_error(what)
    {
    }
};

} // namespace vezl
