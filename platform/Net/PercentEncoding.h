#pragma once
// Percent-encoding with the character sets the application's clients name, and a strict
// decoder. Pure functions on QString, safe on any thread.
//
// encode() writes every character outside the chosen set as "%" and two upper-case hex digits
// per UTF-8 byte; it fails (no value) only on text that is not valid UTF-16 (a lone surrogate),
// which has no UTF-8 form. decode() fails on a "%" not followed by two hex digits and on
// decoded bytes that are not UTF-8; callers decide what a failure means (often: keep the raw text).
#include <QString>

#include <optional>

namespace plat::PercentEncoding {

enum class CharacterSet {
    // Letters, digits and "-._~!$&'()*+,;=:[]": what may stand in a URL's host.
    urlHostAllowed,
    // Letters, digits and "-._~!$&'()*+,=:@/" (";" is escaped).
    urlPathAllowed,
    // Letters, digits and "-._~!$&'()*+,;=:@/?": "&", "=" and "+" pass, so a query value
    // holding them needs more escaping than this set gives.
    urlQueryAllowed,
    // Unicode letters, marks and digits; everything else is escaped (ASCII punctuation too).
    alphanumerics,
};

std::optional<QString> encode(const QString& text, CharacterSet allowed);
// One query value: urlQueryAllowed with "+", "&" and "=" escaped too, so the value arrives as
// itself and cannot add parameters of its own.
std::optional<QString> encodeQueryValue(const QString& text);
std::optional<QString> decode(const QString& text);

} // namespace plat::PercentEncoding
