#pragma once
// A machine for the store tests: the two defaults domains in a temporary folder, a memory
// cloud store, a fake clock, and a restart that drops every object and reopens the files.
#include "platform/Dispatch/FakeClock.h"
#include "platform/Storage/Defaults.h"
#include "platform/Storage/MemoryCloudStore.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

namespace vezl::test {

inline QString tempRoot()
{
    const QByteArray root = qgetenv("VEZL_TEST_TMP");
    return root.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(root);
}

struct Machine {
    QTemporaryDir dir{tempRoot() + "/stores-XXXXXX"};
    plat::FakeClock clock;
    plat::MemoryCloudStore cloud;
    std::unique_ptr<plat::Defaults> standard;
    std::unique_ptr<plat::Defaults> group;

    Machine() { open(); }

    void open()
    {
        standard = std::make_unique<plat::Defaults>(dir.path() + "/config", plat::Defaults::Domain::standard);
        group = plat::Defaults::openApplicationGroup(dir.path() + "/config");
    }
    // Callers drop the stores built over the defaults first.
    void reopen()
    {
        group.reset();
        standard.reset();
        open();
    }

    std::int64_t nowMs() const
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(clock.wallNow().time_since_epoch()).count();
    }
    void advanceMs(int ms) { clock.advance(std::chrono::milliseconds(ms)); }
};

inline nlohmann::json jsonOf(const QByteArray& bytes)
{
    return nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
}

inline QByteArray bytesOf(const nlohmann::json& json)
{
    const std::string text = json.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Hands what machine `from` wrote under `key` to machine `to`, as a synced folder would.
inline void carry(const plat::MemoryCloudStore& from, plat::MemoryCloudStore& to, const QString& key)
{
    to.simulateExternalChange(key, from.data(key));
}

} // namespace vezl::test
