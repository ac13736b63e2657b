#pragma once
// ShellMessages: every text a model of the shell chooses, in one place; fixed labels stay in
// the QML.
#include <QString>

namespace vezl {

// Why the paste-a-link sheet refuses a text.
struct ResolveMessages {
    static QString notALink() { return QStringLiteral("هذا النص ليس رابطًا صالحًا."); }
    static QString noScheme() { return QStringLiteral("اكتب الرابط كاملًا، مثل https://…"); }
    static QString unsupportedScheme() { return QStringLiteral("لا تُقبل إلا روابط http وhttps والملفات المحلية."); }
    static QString noHost() { return QStringLiteral("الرابط لا يحمل اسم خادم."); }
    static QString remoteFile() { return QStringLiteral("لا تُقبل إلا الملفات المحلية على هذا الجهاز."); }
};

} // namespace vezl
