#pragma once
// Small helpers several test folders share: a file's permission bits, an environment variable
// set for one scope, a scratch folder, and zlib's deflate to make input for the inflaters.
// Header-only: the test kit library does not link zlib; the tests that call deflated() do.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vezl::test {

// A new folder /tmp/<prefix>-XXXXXX, removed with everything in it at the end of the scope.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix)
    {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder like " + pattern);
        m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The permission bits of `path` itself (a symlink is not followed), 0 when it does not exist.
inline mode_t modeOf(const std::filesystem::path& path)
{
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

inline mode_t modeOf(const QString& path)
{
    return modeOf(std::filesystem::path(QFile::encodeName(path).toStdString()));
}

// Sets an environment variable (unsets it for a null value) until the end of the scope, then
// puts back what was there, unset included.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

enum class DeflateWrapping { raw, gzip };

// `data` compressed by zlib's deflate at `level`, as raw DEFLATE or as one gzip member.
inline std::string deflated(std::string_view data, DeflateWrapping wrapping, int level = 6)
{
    z_stream zs{};
    const int windowBits = wrapping == DeflateWrapping::raw ? -MAX_WBITS : 16 + MAX_WBITS;
    EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&zs, uLong(data.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

} // namespace vezl::test
