#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace plat {

// The application's information dictionary: key-value text read from an "Info.ini" file
// ($XDG_CONFIG_HOME/vezl/Info.ini in the program), overlaid by environment variables named
// "VEZL_" + key. Every value is text; no credential is built into the program.
//
// File rules (each odd line has a fixed outcome and never stops the read):
//   - UTF-8; a leading byte-order mark is skipped; lines end with LF or CRLF.
//   - Blank lines, and lines whose first non-blank character is '#' or ';', are ignored.
//   - "[section]" lines are ignored: keys are not grouped.
//   - "KEY=value": the key is the text before the first '=' with blanks trimmed; the value is
//     everything after it, exactly as written (later processing trims where it needs to), so
//     a value may contain '=' and an empty value is an empty text that is present.
//   - A line without '=' or with an empty key is ignored (logged with its line number only).
//   - A key given twice keeps its last value.
// An environment variable that is set overrides the file, even when set to the empty text.
//
// Immutable once built: any thread may read it. Building never fails: a missing file gives
// an empty dictionary, an unreadable one is logged and read as empty.
class ConfigReader {
public:
    ConfigReader() = default;

    // `defaults` are entries the file and the environment may override.
    static ConfigReader fromText(const QByteArray& text, const QMap<QString, QString>& defaults = {});
    static ConfigReader load(const QString& filePath, const QProcessEnvironment& environment,
                             const QMap<QString, QString>& defaults = {});

    // $XDG_CONFIG_HOME/vezl/Info.ini
    static QString standardFilePath();

    // A copy with every "VEZL_" + key variable of `environment` applied over the entries.
    ConfigReader withEnvironment(const QProcessEnvironment& environment) const;

    std::optional<QString> value(const QString& key) const;
    QStringList keys() const { return m_values.keys(); }

private:
    QMap<QString, QString> m_values;
};

} // namespace plat
