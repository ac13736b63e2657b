#pragma once
// PlayerMessages: every text the player model chooses, in one place: why nothing plays, what
// the subtitle notice says, the error of an adapter as the user reads it, the labels it gives a
// pasted link and a live channel. Fixed labels stay in the QML.
#include <QString>

namespace vezl {

struct PlayerMessages {
    // Why nothing plays.
    static QString noSourceTimeout() { return QStringLiteral("تعذّر العثور على مصدر — حاول مرة أخرى."); }
    static QString noSources() { return QStringLiteral("لا توجد مصادر متاحة لهذا العنوان."); }
    static QString dubbedUnavailable() { return QStringLiteral("تعذّر تجهيز البث لهذه الحلقة."); }
    static QString engineUnavailable() { return QStringLiteral("تعذّر تشغيل محرّك العرض."); }
    static QString channelUnavailable() { return QStringLiteral("تعذّر تشغيل هذه القناة — جرّب قناة أخرى."); }

    // Why the session gave up on a stalled source.
    static QString startupFailed() { return QStringLiteral("تعذر بدء التشغيل من هذا السيرفر"); }
    static QString streamCut() { return QStringLiteral("انقطع تحميل البث"); }
    static QString stallOutlastedRecovery() { return QStringLiteral("تعذّر متابعة البث من هذا المصدر"); }

    // How a source without a length ended: it ran out, or its connection was lost for good.
    static QString broadcastEnded() { return QStringLiteral("انتهى البث."); }
    static QString broadcastLost() { return QStringLiteral("انقطع البث — تعذّرت إعادة الاتصال بالمصدر."); }

    // An adapter's error, by the words in it.
    static QString networkFailed() { return QStringLiteral("تعذّر الاتصال — تحقّق من الإنترنت."); }
    static QString decodeFailed() { return QStringLiteral("تعذّر فك ترميز هذا المصدر — جرّب مصدرًا آخر."); }
    static QString sourceRefused() { return QStringLiteral("المصدر غير متاح — جرّب مصدرًا آخر."); }

    // The subtitle notice.
    static QString fellBackToEnglish() { return QStringLiteral("لا توجد ترجمة عربية — تم عرض الإنجليزية"); }
    static QString shownArabic() { return QStringLiteral("تم عرض الترجمة العربية"); }
    static QString shownEnglish() { return QStringLiteral("تم عرض الترجمة الإنجليزية"); }
    static QString noArabic() { return QStringLiteral("لا توجد ترجمة عربية"); }
    static QString noEnglish() { return QStringLiteral("لا توجد ترجمة إنجليزية"); }
    static QString subtitlesOff() { return QStringLiteral("تم إيقاف الترجمة"); }

    // Labels the model gives what it plays.
    static QString directLink() { return QStringLiteral("رابط مباشر"); }
    static QString live() { return QStringLiteral("بث مباشر"); }
    // "الحلقة 5".
    static QString episode(long long number) { return QStringLiteral("الحلقة %1").arg(number); }
};

} // namespace vezl
