#pragma once
// DebridProvider: the debrid services whose tokens the preferences keep.
#include <QString>

#include <optional>

namespace vezl {

enum class DebridProvider { realDebrid, torBox };

// "realDebrid", "torBox".
QString toRaw(DebridProvider provider);
std::optional<DebridProvider> debridProviderFromRaw(const QString& raw);

} // namespace vezl
