#pragma once
// AddonInstallError: why an address could not be installed as an add-on. Each kind carries the
// Arabic message the settings screen shows; what() gives it in UTF-8.
#include <QString>

#include <exception>
#include <string>

namespace vezl {

class AddonInstallError : public std::exception {
public:
    enum class Kind {
        badUrl,           // not an https address with a host once completed
        unreachable,      // transport failure, time-out, or a status other than 200
        notAStremioAddon, // not a manifest, or a manifest without a "stream" resource
    };

    explicit AddonInstallError(Kind kind);

    Kind kind() const { return m_kind; }
    QString description() const;
    static QString description(Kind kind);
    const char* what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const AddonInstallError& a, const AddonInstallError& b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
    std::string m_what;
};

} // namespace vezl
