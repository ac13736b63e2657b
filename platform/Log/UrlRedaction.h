#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace plat {

// Shortens a URL to what a log line may hold: scheme, host and the last path component.
// User info, port, the rest of the path, the query and the fragment never appear, since
// IPTV and debrid links carry credentials and tokens there; nor does a last component that
// looks like a credential itself (a long run of letters and digits, a UUID), which becomes "…".
//
//   "https://user:pw@cdn.example.com:8443/a/b/seg-7.m4s?token=x" -> "https://cdn.example.com/…/seg-7.m4s"
//   "http://host/index.m3u8"                                     -> "http://host/index.m3u8"
//   "/home/me/film.mkv" (a local path)                           -> "…/film.mkv"
//   "data:text/plain,secret"                                     -> "data:…"
//   "https://debrid.example/resolve/4KX9Q2ZP7LM3N8RT5VW1"        -> "https://debrid.example/…"
//
// Pure function, any thread, never fails: text that is not a URL gives "<not a url>".
// Control characters in the kept parts are percent-encoded so a line cannot be forged.
std::string redactUrl(std::string_view url);
QString redactUrl(const QString& url);

} // namespace plat
