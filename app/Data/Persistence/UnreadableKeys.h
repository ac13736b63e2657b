#pragma once
// UnreadableKeys: the keys of the standard defaults whose stored value could not be read (wrong
// kind, undecodable JSON). Such a value is copied to "<key>.unreadable" before the first write
// replaces it. Main thread only.
#include "platform/Storage/Defaults.h"

#include <QSet>
#include <QString>

#include <optional>

namespace vezl {

class UnreadableKeys {
public:
    explicit UnreadableKeys(plat::Defaults& defaults)
        : m_defaults(defaults)
    {
    }

    // Passes a typed read through, noting the key when it holds a value of another kind.
    template <typename T>
    std::optional<T> read(const QString& key, std::optional<T> value)
    {
        if (!value && m_defaults.contains(key)) m_keys.insert(key);
        return value;
    }

    void mark(const QString& key) { m_keys.insert(key); }

    // Keeps an unreadable stored value aside before its first overwrite.
    void beforeWrite(const QString& key)
    {
        if (m_keys.remove(key)) m_defaults.keepAside(key);
    }

private:
    plat::Defaults& m_defaults;
    QSet<QString> m_keys;
};

} // namespace vezl
