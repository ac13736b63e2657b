#pragma once
// CodeMessages: the lines the code screens show under the dots, in one place so the lock
// screen and both profile code sheets say the same thing.
#include <QString>

namespace vezl {

struct CodeMessages {
    static QString wrongCode() { return QStringLiteral("رمز خاطئ — حاول مجدداً"); }
    static QString mismatch() { return QStringLiteral("الرمزان غير متطابقين — حاول مجدداً"); }
    // After five wrong codes in a row, entry is refused for 30 seconds (CodeLockout).
    static QString lockedOut() { return QStringLiteral("محاولات خاطئة كثيرة — انتظر 30 ثانية ثم حاول مجدداً"); }
};

} // namespace vezl
