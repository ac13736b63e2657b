#pragma once
// ProfileMessages: every text a model of the profile screens chooses, in one place, so the lock
// screen and both code sheets say the same thing and a wording is changed once. Fixed labels
// stay in the QML.
#include <QString>

namespace vezl {

// The lines the code screens show under the dots.
struct CodeMessages {
    static QString wrongCode() { return QStringLiteral("رمز خاطئ — حاول مجدداً"); }
    static QString mismatch() { return QStringLiteral("الرمزان غير متطابقين — حاول مجدداً"); }
    // After five wrong codes in a row, entry is refused for 30 seconds (CodeLockout).
    static QString lockedOut() { return QStringLiteral("محاولات خاطئة كثيرة — انتظر 30 ثانية ثم حاول مجدداً"); }
};

// The headings and prompts of the code screens, by step.
struct CodeHeadings {
    static QString unlockApp() { return QStringLiteral("أدخل رمز الدخول"); }
    static QString newAppCode() { return QStringLiteral("إنشاء رمز دخول"); }
    static QString confirmAppCode() { return QStringLiteral("تأكيد رمز الدخول"); }
    static QString newProfileCode() { return QStringLiteral("إنشاء رمز القفل"); }
    static QString confirmProfileCode() { return QStringLiteral("تأكيد رمز القفل"); }
    static QString chooseCode() { return QStringLiteral("اختر رمزاً من 4 أرقام"); }
    static QString typeAgain() { return QStringLiteral("أعد إدخال الرمز للتأكيد"); }
};

// The gate's and the editor's titles, by mode.
struct ProfileHeadings {
    static QString whoIsWatching() { return QStringLiteral("من يشاهد؟"); }
    static QString manageProfiles() { return QStringLiteral("إدارة الملفات"); }
    static QString manage() { return QStringLiteral("تعديل"); }
    static QString done() { return QStringLiteral("تم"); }
    static QString newProfile() { return QStringLiteral("ملف جديد"); }
    static QString editProfile() { return QStringLiteral("تعديل الملف"); }
    static QString create() { return QStringLiteral("إنشاء"); }
    static QString save() { return QStringLiteral("حفظ"); }
};

} // namespace vezl
