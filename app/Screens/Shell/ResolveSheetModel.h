#pragma once
// ResolveSheetModel: the paste-a-link sheet's logic. The user types or pastes an address; the
// sheet plays it at once, bypassing the catalogue and the add-ons.
//
// Accepted (after trimming white space and line breaks): http and https URLs with a host, file
// URLs naming a local path, and absolute local paths (which become file URLs). Schemes are
// compared case-insensitively. Everything else is refused with an Arabic message, so no other
// scheme (ftp, data, pipe and the like) ever reaches the player from outside text.
// Main thread.
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <variant>

namespace vezl {

class ResolveSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString urlText READ urlText WRITE setUrlText NOTIFY urlTextChanged)
    // Whether the text is a link the sheet plays.
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY urlTextChanged)
    // Why the text is refused; empty while the field is empty or the link is accepted.
    Q_PROPERTY(QString message READ message NOTIFY urlTextChanged)
public:
    enum class Refusal { empty, notALink, noScheme, unsupportedScheme, noHost, remoteFile };
    using Parsed = std::variant<QUrl, Refusal>;

    explicit ResolveSheetModel(QObject* parent = nullptr);

    static Parsed parse(const QString& text);
    static QString describe(Refusal refusal);

    const QString& urlText() const { return m_urlText; }
    void setUrlText(const QString& text);
    bool canPlay() const;
    QString message() const;

    // The play button and Return: `playRequested` with the link when the text is one; nothing
    // otherwise (the sheet stays open).
    Q_INVOKABLE void play();

Q_SIGNALS:
    void urlTextChanged();
    void playRequested(const QUrl& url);

private:
    QString m_urlText;
};

} // namespace vezl
