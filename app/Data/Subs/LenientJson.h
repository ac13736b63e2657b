#pragma once
// Key-by-key reading of service answers: one odd field never costs its row. Pure, any thread.
#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace vezl::LenientJson {

// The body parsed, or a discarded value when it is not JSON (never throws). Bodies are capped by
// the HTTP layer before they get here.
nlohmann::json parse(const QByteArray& body);

// The key's value when it is a JSON string; absent when missing, null or of another type.
std::optional<QString> string(const nlohmann::json& object, const char* key);

} // namespace vezl::LenientJson
