/*
 * Classifies pasted text as either a playable URL or a reason for refusal. parse trims the text
 * and sorts out absolute paths and text with no scheme, checked applies the rules for each scheme,
 * and describe maps a refusal to its message. canPlay, message and play all re-parse the current
 * text, so they always agree with it.
 */
#include "app/Screens/Shell/ResolveSheetModel.h"

#include "app/Screens/Shell/ShellMessages.h"

#include <QDir>

namespace vezl {

namespace {
QUrl localFile(const QString& path) { return QUrl::fromLocalFile(QDir::cleanPath(path)); }

ResolveSheetModel::Parsed checked(const QUrl& url)
{
    using Refusal = ResolveSheetModel::Refusal;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") {
        if (url.host().isEmpty()) return Refusal::noHost;
        QUrl normalised = url;
        normalised.setScheme(scheme);
        return normalised;
    }
    if (scheme == u"file") {
        const QString host = url.host().toLower();
        // An empty host or "localhost" counts as this machine. The URL is then rebuilt from its
        // path alone, which drops that host.
        if (!host.isEmpty() && host != u"localhost") return Refusal::remoteFile;
        if (url.path().isEmpty()) return Refusal::notALink;
        return localFile(url.path());
    }
    return Refusal::unsupportedScheme;
}
} // namespace

ResolveSheetModel::ResolveSheetModel(QObject* parent)
    : QObject(parent)
{
}

ResolveSheetModel::Parsed ResolveSheetModel::parse(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return Refusal::empty;
    // A leading "/" is taken as a local path before any URL parsing, so characters that strict
    // parsing would refuse, such as spaces, still pass.
    if (trimmed.startsWith(u'/')) return localFile(trimmed);
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) return Refusal::notALink;
    if (url.scheme().isEmpty()) return Refusal::noScheme;
    return checked(url);
}

QString ResolveSheetModel::describe(Refusal refusal)
{
    switch (refusal) {
    // An empty field is refused without a message, so the sheet shows nothing before the user
    // types.
    case Refusal::empty: return {};
    case Refusal::notALink: return ResolveMessages::notALink();
    case Refusal::noScheme: return ResolveMessages::noScheme();
    case Refusal::unsupportedScheme: return ResolveMessages::unsupportedScheme();
    case Refusal::noHost: return ResolveMessages::noHost();
    case Refusal::remoteFile: return ResolveMessages::remoteFile();
    }
    return {};
}

void ResolveSheetModel::setUrlText(const QString& text)
{
    if (m_urlText == text) return;
    m_urlText = text;
    Q_EMIT urlTextChanged();
}

bool ResolveSheetModel::canPlay() const { return std::holds_alternative<QUrl>(parse(m_urlText)); }

QString ResolveSheetModel::message() const
{
    const Parsed parsed = parse(m_urlText);
    if (const auto* refusal = std::get_if<Refusal>(&parsed)) return describe(*refusal);
    return {};
}

void ResolveSheetModel::play()
{
    const Parsed parsed = parse(m_urlText);
    if (const auto* url = std::get_if<QUrl>(&parsed)) Q_EMIT playRequested(*url);
}

} // namespace vezl
