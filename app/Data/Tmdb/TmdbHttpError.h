#pragma once
// TmdbHttpError: the catalogue answered with a status other than 200. Carries the status and
// the path exactly as the caller passed it; no text meant for the user.
#include <QString>

#include <cstdint>
#include <exception>
#include <string>

namespace vezl {

class TmdbHttpError : public std::exception {
public:
    TmdbHttpError(std::int64_t statusCode, QString path);

    std::int64_t statusCode() const { return m_statusCode; }
    const QString& path() const { return m_path; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::int64_t m_statusCode;
    QString m_path;
    std::string m_what;
};

} // namespace vezl
