#pragma once

#include <exception>
#include <string>

namespace brisen {

// The error of the disc file-system readers (ISO 9660 and UDF).
class DiscError : public std::exception {
public:
    enum class Kind { directoryNotFound, malformed, notISO9660, notUDF };

    static DiscError directoryNotFound(std::string name) { return {Kind::directoryNotFound, std::move(name)}; }
    static DiscError malformed(std::string text) { return {Kind::malformed, std::move(text)}; }
    static DiscError notISO9660() { return {Kind::notISO9660, {}}; }
    static DiscError notUDF() { return {Kind::notUDF, {}}; }

    Kind kind() const { return kind_; }
    // The name looked for (directoryNotFound) or the short text (malformed); empty otherwise.
    const std::string& payload() const { return payload_; }

    // `notUDF`, or `malformed("no LVD")` for the cases with a payload.
    std::string toString() const;
    const char* what() const noexcept override { return rendered_.c_str(); }

    bool operator==(const DiscError& other) const { return kind_ == other.kind_ && payload_ == other.payload_; }

private:
    DiscError(Kind kind, std::string payload);

    Kind kind_;
    std::string payload_;
    std::string rendered_;
};

} // namespace brisen
