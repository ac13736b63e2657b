/*
 * Turns INI-like text into a flat key-to-string map, then lets prefixed environment variables
 * override it. fromText starts from the given defaults, and each later line replaces an earlier
 * value for the same key. Section headers are skipped, so keys in different sections share one
 * namespace. load reads the file only if it exists; a missing or unreadable file leaves the
 * defaults, and the environment is applied last.
 */
#include "platform/System/ConfigReader.h"
#include "platform/System/SystemLog.h"

#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace plat {

namespace {
constexpr auto kEnvPrefix = "VEZL_";
}

ConfigReader ConfigReader::fromText(const QByteArray& text, const QMap<QString, QString>& defaults)
{
    ConfigReader reader;
    reader.m_values = defaults;
    QByteArray body = text;
    if (body.startsWith("\xEF\xBB\xBF")) body.remove(0, 3);
    const QList<QByteArray> lines = body.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        // Lines ending in "\r\n" lose the carriage return before the value is taken.
        if (line.endsWith('\r')) line.chop(1);
        const QByteArray trimmed = line.trimmed();
        // Blank lines and lines starting with '#' or ';' are comments.
        if (trimmed.isEmpty() || trimmed.startsWith('#') || trimmed.startsWith(';')) continue;
        if (trimmed.startsWith('[') && trimmed.endsWith(']')) continue;
        // The split is at the first '=', and only the key is trimmed; e.g. "A = b=c" gives key "A"
        // and value " b=c".
        const qsizetype eq = line.indexOf('=');
        const QString key = eq < 0 ? QString() : QString::fromUtf8(line.left(eq)).trimmed();
        if (key.isEmpty()) {
            // The line may hold a secret, so only its number is logged.
            qCWarning(lcSystem) << "Info.ini: ignoring line" << (i + 1) << "(no key=value)";
            continue;
        }
        reader.m_values.insert(key, QString::fromUtf8(line.mid(eq + 1)));
    }
    return reader;
}

ConfigReader ConfigReader::load(const QString& filePath, const QProcessEnvironment& environment,
                                const QMap<QString, QString>& defaults)
{
    QByteArray text;
    QFile file(filePath);
    if (file.exists()) {
        if (file.open(QIODevice::ReadOnly))
            text = file.readAll();
        else
            qCWarning(lcSystem) << "cannot read" << filePath << file.errorString();
    }
    return fromText(text, defaults).withEnvironment(environment);
}

QString ConfigReader::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/vezl/Info.ini";
}

ConfigReader ConfigReader::withEnvironment(const QProcessEnvironment& environment) const
{
    // Works on a copy, so the receiver keeps its values.
    ConfigReader out = *this;
    for (const QString& name : environment.keys()) {
        // A variable that is only the prefix is skipped; otherwise the prefix is stripped, e.g.
        // <prefix>CLOUD_STORE_FOLDER sets CLOUD_STORE_FOLDER.
        if (!name.startsWith(kEnvPrefix) || name.size() == int(qstrlen(kEnvPrefix))) continue;
        out.m_values.insert(name.mid(int(qstrlen(kEnvPrefix))), environment.value(name));
    }
    return out;
}

std::optional<QString> ConfigReader::value(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) return std::nullopt;
    return *it;
}

} // namespace plat
