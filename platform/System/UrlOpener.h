#pragma once

#include <QUrl>

namespace plat {

// Opens a web address in the user's default browser. Only http and https addresses are
// handed on (schemes compared case-insensitively); anything else is refused and logged.
// Main thread. Returns whether the desktop accepted the request.
class UrlOpener {
public:
    static bool isOpenable(const QUrl& url);
    static bool open(const QUrl& url);
};

} // namespace plat
