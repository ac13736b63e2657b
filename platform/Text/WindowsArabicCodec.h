#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace plat {

// Windows code page 1256 (Windows Arabic), which Qt's own codecs lack. The table of the upper
// 128 bytes comes once from the system's iconv; every byte has a character there, so decoding
// cannot fail once the table exists.
class WindowsArabicCodec {
public:
    WindowsArabicCodec() = delete;

    // Absent only when the system's iconv does not know the code page.
    static std::optional<QString> decode(QByteArrayView bytes);
};

} // namespace plat
