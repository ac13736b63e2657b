// Machine translation of SRT files: batching of the text lines, the waves of requests and
// putting the answers back in their lines.
#include "app/Data/Subs/SubtitleCatClient.h"

#include "app/Data/Subs/LenientJson.h"
#include "app/Data/Subs/SubtitleCatState.h"
#include "app/Data/Subs/SubtitleHttp.h"

#include "platform/Dispatch/TaskGroup.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <nlohmann/json.hpp>

#include <utility>

namespace vezl {

using namespace Qt::StringLiterals;

namespace {

// `text` is the cleaned lines joined by "\n"; `lines` holds their indices in the split file, in
// the same order.
struct Batch {
    QString text;
    QList<qsizetype> lines;
};

using BatchAnswer = std::pair<qsizetype, std::optional<QStringList>>;

// Counts boundaries after the start; each one ends one grapheme cluster, so the count is the
// cluster count.
qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0) ++count;
    return count;
}

// Lines of only digits and spaces (including empty ones) are cue numbers or blanks, and "-->"
// marks a timing line; these stay out of batches.
bool isSentLine(const QString& line)
{
    static const QRegularExpression numberOrBlank(uR"(^[0-9 ]*$)"_s);
    return !numberOrBlank.match(line).hasMatch() && !line.contains(u"-->"_s);
}

// The opening font tag is matched case-sensitively, the closing one in any case.
QString cleanLine(QString line)
{
    static const QRegularExpression fontOpen(uR"(<font[^>]*>)"_s);
    static const QRegularExpression fontClose(uR"(</font>)"_s, QRegularExpression::CaseInsensitiveOption);
    return line.remove(fontOpen).remove(fontClose).replace(u'&', u"and"_s);
}

QList<Batch> gatherBatches(const QStringList& lines)
{
    QList<Batch> batches;
    Batch current;
    qsizetype currentLength = 0;
    const auto flush = [&] {
        if (!current.lines.isEmpty()) batches.append(current);
        current = {};
        currentLength = 0;
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!isSentLine(lines[i])) continue;
        const QString cleaned = cleanLine(lines[i]);
        const qsizetype length = graphemeCount(cleaned);
        // The check runs before the line is added. Example: 1990 graphemes gathered, a line of 9:
        // 1990 + 9 + 1 = 2000 reaches the limit, so the batch is closed and the line starts a new
        // one. A single line over the limit still gets a batch of its own, because flushing an
        // empty batch adds nothing.
        if (currentLength + length + 1 >= SubtitleCatClient::maxBatchGraphemes) flush();
        // A line feed is a grapheme of its own, so the joined length adds up.
        currentLength = current.text.isEmpty() ? length : currentLength + 1 + length;
        current.text = current.text.isEmpty() ? cleaned : current.text + u'\n' + cleaned;
        current.lines.append(i);
    }
    flush();
    return batches;
}

std::optional<QStringList> readTranslation(const QByteArray& body)
{
    const auto json = LenientJson::parse(body);
    // The answer is expected as an array whose first element is an array of segments; anything
    // else counts as failed.
    if (!json.is_array() || json.empty() || !json[0].is_array()) return std::nullopt;
    QString text;
    // Segments whose first element is not a string are skipped, and the rest are joined before
    // splitting on "\n" to give back one entry per sent line.
    for (const auto& segment : json[0])
        if (segment.is_array() && !segment.empty() && segment[0].is_string())
            text += QString::fromStdString(segment[0].get_ref<const std::string&>());
    return text.split(u'\n');
}

QCoro::Task<std::optional<QStringList>> gtxTranslate(std::shared_ptr<SubtitleCatClient::State> state, QString text,
                                                     QString tl, plat::CancelToken token)
{
    const auto q = SubtitleHttp::queryValue(text);
    const auto language = SubtitleHttp::queryValue(tl);
    // When either value cannot be escaped for the query, no request is sent.
    if (!q || !language) co_return std::nullopt;
    const auto url =
        SubtitleHttp::parseUrl(state->environment.translateOrigin + u"/translate_a/single?client=gtx&sl=auto&tl="_s +
                               *language + u"&dt=t&q="_s + *q);
    if (!url) co_return std::nullopt;
    const auto body =
        co_await SubtitleHttp::get(state->http, *url, SubtitleHttp::headers(SubtitleHttp::desktopUserAgent(), "*/*"),
                                   state->http->options().maxBodyBytes, token);
    co_return body ? readTranslation(*body) : std::nullopt;
}

// Puts one batch's answer into its lines; whether the answer counted as a translation.
bool applyAnswer(QStringList& lines, const Batch& batch, const std::optional<QStringList>& answer)
{
    if (!answer || answer->isEmpty()) return false;
    // When the line counts match, lines map one to one. Otherwise the whole answer, joined by
    // spaces, goes into the batch's first line and its other lines are emptied. Example: three
    // lines answered with two gives "a b", "", "".
    if (answer->size() == batch.lines.size()) {
        for (qsizetype k = 0; k < batch.lines.size(); ++k) lines[batch.lines[k]] = (*answer)[k];
    } else {
        lines[batch.lines.first()] = answer->join(u' ');
        for (qsizetype k = 1; k < batch.lines.size(); ++k) lines[batch.lines[k]].clear();
    }
    return true;
}

QCoro::Task<bool> runWave(std::shared_ptr<SubtitleCatClient::State> state, QList<Batch> batches, qsizetype first,
                          QString targetLang, QStringList& lines, plat::CancelToken token)
{
    plat::TaskGroup<BatchAnswer> group(token);
    // A wave covers batches first to first + waveSize - 1, fewer at the end.
    const qsizetype end = std::min<qsizetype>(first + SubtitleCatClient::waveSize, batches.size());
    for (qsizetype b = first; b < end; ++b) {
        // Answers come back in finish order, so each task carries its batch index to find its
        // lines again.
        group.add([state, text = batches[b].text, targetLang, b](plat::CancelToken child) -> QCoro::Task<BatchAnswer> {
            co_return BatchAnswer{b, co_await gtxTranslate(state, text, targetLang, child)};
        });
    }
    bool translated = false;
    while (auto answer = co_await group.next())
        translated = applyAnswer(lines, batches[answer->first], answer->second) || translated;
    co_return translated;
}

QCoro::Task<std::optional<QString>> runTranslate(std::shared_ptr<SubtitleCatClient::State> state, QString text,
                                                 QString targetLang, plat::CancelToken token)
{
    // CRLF and lone CR become LF before splitting, so the result's lines are always joined by LF
    // whatever the input used.
    text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    const QList<Batch> batches = gatherBatches(lines);
    // With no batches, or more than maxBatches, the text is refused before any request is made.
    if (batches.isEmpty() || batches.size() > SubtitleCatClient::maxBatches) co_return std::nullopt;
    bool translated = false;
    // Waves run one after another; cancellation is checked only between waves, and a cancelled run
    // still returns whatever earlier waves translated.
    for (qsizetype first = 0; first < batches.size() && !token.isCancelled(); first += SubtitleCatClient::waveSize)
        translated = co_await runWave(state, batches, first, targetLang, lines, token) || translated;
    if (!translated) co_return std::nullopt;
    co_return lines.join(u'\n');
}

} // namespace

QCoro::Task<std::optional<QString>> SubtitleCatClient::translateSrt(QString text, QString targetLang,
                                                                    plat::CancelToken token) const
{
    // The coroutine gets its own reference to the state, so it outlives a client destroyed
    // meanwhile.
    return runTranslate(m_state, std::move(text), std::move(targetLang), std::move(token));
}

} // namespace vezl
