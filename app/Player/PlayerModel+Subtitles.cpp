// External subtitles: automatic discovery and choice, the panel's commands, the remembered
// choice per title, embedded tracks of the own engine, and the copy into the panel.
#include "app/App/AppEnvironment.h"
#include "app/Data/Subs/SubtitleText.h"
#include "app/Player/PiPController.h"
#include "app/Player/PlayerMessages.h"
#include "app/Player/PlayerModel.h"
#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"

#include <QPointer>

#include <algorithm>

namespace vezl {

namespace {

// Keeps at most the first two characters of what beforeDash returns, lowercased; for example,
// "Ara" becomes "ar".
QString discoveryCode(const QString& lang) { return beforeDash(lang).left(2).toLower(); }

// Stable sort by key, ties in list order.
QList<SubtitleCandidate> ranked(QList<SubtitleCandidate> list, const std::function<int(const SubtitleCandidate&)>& key)
{
    // The sort is stable, so candidates with equal keys keep their list order. The list is taken
    // by value, so the caller's list is unchanged.
    std::stable_sort(list.begin(), list.end(),
                     [&](const SubtitleCandidate& a, const SubtitleCandidate& b) { return key(a) < key(b); });
    return list;
}

} // namespace

// The model's own step of one subtitle search or choice; holds the model weakly.
struct PlayerModelSubtitleSteps {
    // Resolves one candidate. On failure it returns false without touching any state. On success
    // it drops any embedded track, installs the subtitle, marks the candidate active, turns
    // subtitles on and returns true, which stops the callers' loops.
    static QCoro::Task<bool> applyCandidate(QPointer<PlayerModel> self, SubtitleResolver* resolver,
                                            SubtitleCandidate candidate, StreamRequest request, bool remember)
    {
        auto resolved = co_await resolver->resolveCandidate(candidate, request, 0);
        // The result is false both when the model is gone and when resolution yields nothing, so
        // callers check self again.
        if (!self || !resolved) co_return false;
        self->clearEmbeddedTrack();
        self->setResolvedSub(std::move(resolved));
        self->setActiveSubId(candidate.id);
        self->setSubsOff(false);
        // A target without a route just skips the remembering step.
        const auto* route = self->m_target->route();
        // Remembering happens only for a user's choice (remember true) on a route with an IMDb id.
        // It stores the active language, not the candidate's own.
        if (remember && route && !route->imdbId.isEmpty())
            self->m_env->prefs().rememberSubtitleChoice(candidate.source, candidate.title, self->m_activeSubLang,
                                                        route->imdbId);
        self->pushPiPSubtitle();
        co_return true;
    }

    static QCoro::Task<> loadSubtitles(QPointer<PlayerModel> self, SubtitleResolver* resolver, StreamRequest request,
                                       plat::CancelToken token)
    {
        // self is dereferenced unchecked; both callers test it just before awaiting this.
        PrefsStore& prefs = self->m_env->prefs();
        const auto remembered = prefs.rememberedSubtitleChoice(request.imdbId);
        const QString fallbackLang = prefs.subtitleLang() == u"en" ? QStringLiteral("en") : QStringLiteral("ar");
        self->setActiveSubLang(remembered ? remembered->lang : fallbackLang);
        QList<SubtitleCandidate> list;
        bool fromRemembered = false;
        if (remembered) {
            // The remembered language is searched first. If that finds nothing, the general search
            // runs and the active language falls back. fromRemembered is true only when the
            // remembered-language search found something.
            list = co_await resolver->discoverCandidates(request, discoveryCode(remembered->lang), token);
            if (!self) co_return;
            fromRemembered = !list.isEmpty();
            if (list.isEmpty()) {
                list = co_await resolver->discoverCandidates(request, token);
                if (!self) co_return;
                self->setActiveSubLang(fallbackLang);
            }
        } else {
            list = co_await resolver->discoverCandidates(request, token);
        }
        if (!self || token.isCancelled()) co_return;
        // The source's own subtitle is offered only while the language is "ar". It is put first,
        // so the stable ranking tries it before others with the same key.
        if (self->m_activeSubLang == u"ar")
            if (auto own = self->sourceSubtitleCandidate()) list.prepend(*own);
        self->setSubCandidates(list);
        // A stored off preference wins: candidates are still listed, but nothing is applied.
        if (prefs.isSubtitleOffPreferred(request.imdbId)) {
            self->setSubsOff(true);
            co_return;
        }
        // Without default-on and without a remembered choice, the search only fills the panel.
        if (!prefs.subtitleDefaultOn() && !remembered) co_return;
        // A choice the user made during the search, either turning subtitles off or picking one,
        // is never overridden.
        if (self->m_subsOff || self->m_resolvedSub) co_return;
        // With a remembered choice, the ranking is: same source and same title 0, same source 1,
        // anything else 2. For example, remembered (a, "t") orders candidates (b), (a, "u"), (a,
        // "t") as (a, "t"), (a, "u"), (b). Otherwise non-forced candidates come before forced
        // ones.
        const auto order = fromRemembered
            ? ranked(list,
                     [&](const SubtitleCandidate& c) {
                         if (c.source != remembered->source) return 2;
                         return c.title && remembered->title && *c.title == *remembered->title ? 0 : 1;
                     })
            : ranked(list, [](const SubtitleCandidate& c) { return c.forced ? 1 : 0; });
        for (const auto& candidate : order) {
            if (token.isCancelled()) co_return;
            // Automatic picks pass remember false, so only user choices are stored.
            if (co_await applyCandidate(self, resolver, candidate, request, false)) break;
            if (!self) co_return;
        }
        if (!self || remembered) co_return;
        // Shown only for a non-remembered search that asked for Arabic but resolved an English
        // subtitle; the active language is then corrected to "en".
        if (self->m_resolvedSub && request.subLang.startsWith(u"ar") && self->m_resolvedSub->language == u"en") {
            self->setSubMessage(PlayerMessages::fellBackToEnglish());
            self->setActiveSubLang(QStringLiteral("en"));
            self->clearSubMessageSoon();
        }
    }

    static QCoro::Task<> switchLanguage(QPointer<PlayerModel> self, SubtitleResolver* resolver, StreamRequest request,
                                        QString lang, plat::CancelToken token)
    {
        // The panel is emptied first, so it never shows the old language's list during the search.
        self->setSubCandidates({});
        const auto list = co_await resolver->discoverCandidates(request, discoveryCode(lang), token);
        if (!self || token.isCancelled()) co_return;
        self->setSubCandidates(list);
        for (const auto& candidate : list) {
            if (token.isCancelled()) co_return;
            // The first candidate that resolves is applied and remembered.
            if (co_await applyCandidate(self, resolver, candidate, request, true)) {
                if (!self) co_return;
                self->setSubMessage(lang == u"ar" ? PlayerMessages::shownArabic() : PlayerMessages::shownEnglish());
                self->clearSubMessageSoon();
                co_return;
            }
            if (!self) co_return;
        }
        // When no candidate resolves, any current subtitle is cleared, and the message names the
        // requested language.
        self->setResolvedSub(std::nullopt);
        self->setSubMessage(lang == u"ar" ? PlayerMessages::noArabic() : PlayerMessages::noEnglish());
        self->clearSubMessageSoon();
    }
};

// Builds a candidate from the active source's subtitle URL. The id hashes that URL, so the same
// URL always gives the same id. There is no candidate when the URL is missing or empty.
std::optional<SubtitleCandidate> PlayerModel::sourceSubtitleCandidate() const
{
    const auto source = activeSource();
    if (!source || !source->subtitleUrl || source->subtitleUrl->isEmpty()) return std::nullopt;
    SubtitleCandidate c;
    c.id = QStringLiteral("kawaii-") + SubtitleCandidate::textHash(*source->subtitleUrl);
    c.source = QStringLiteral("tesk");
    c.title = QStringLiteral("كواي · عربي");
    c.author = QStringLiteral("Kawaii");
    c.language = QStringLiteral("ar");
    c.teskEntry = TeskSubtitleEntry{QStringLiteral("العربية"), *source->subtitleUrl, QStringLiteral("vtt"),
                                    QStringLiteral("kawaii")};
    return c;
}

void PlayerModel::triggerSubtitleDiscoveryIfNeeded(const HlsStreamSource& source)
{
    if (!m_services.subtitleDiscovery || isLiveChannel() || !m_currentRequest) return;
    // A source without a subtitle URL uses an empty key, so two such sources in a row count as the
    // same.
    const QString key = source.subtitleUrl.value_or(QString());
    // The same key skips everything, so switching between sources that share a subtitle URL keeps
    // the current subtitle.
    if (m_subbedUrlKey == key) return;
    m_subbedUrlKey = key;
    m_subsTask.cancel();
    setResolvedSub(std::nullopt);
    setActiveSubId(std::nullopt);
    QPointer<PlayerModel> self(this);
    SubtitleResolver* resolver = subtitleResolver();
    const StreamRequest request = *m_currentRequest;
    // Kept apart from m_tasks so that the next distinct key can cancel just this search; restart
    // cancels it explicitly.
    m_subsTask = plat::spawn([self, resolver, request](plat::CancelToken token) -> QCoro::Task<> {
        if (!self || token.isCancelled()) co_return;
        co_await PlayerModelSubtitleSteps::loadSubtitles(self, resolver, request, token);
    });
}

void PlayerModel::clearEmbeddedTrack()
{
    // Only the own engine carries embedded subtitle tracks.
    if (m_engine && m_engineIsBrisen) m_engine->clearEmbeddedSubtitle();
}

void PlayerModel::clearSubMessageSoon()
{
    QPointer<PlayerModel> self(this);
    plat::Scheduler* scheduler = m_services.scheduler;
    const auto lifetime = m_services.timings.noticeLifetime;
    m_tasks.push_back(plat::spawn([self, scheduler, lifetime](plat::CancelToken token) -> QCoro::Task<> {
        // The sleep's result is ignored, so a cancelled wait still clears the message at once
        // while the model exists.
        co_await plat::sleep(lifetime, token, *scheduler);
        if (self) self->setSubMessage(std::nullopt);
    }));
}

void PlayerModel::selectSubtitleLanguage(const QString& lang)
{
    if (lang == m_activeSubLang) return;
    // Without a current request there is nothing to search, so only the language is recorded.
    if (!m_currentRequest) {
        setActiveSubLang(lang);
        return;
    }
    setActiveSubLang(lang);
    clearEmbeddedTrack();
    QPointer<PlayerModel> self(this);
    SubtitleResolver* resolver = subtitleResolver();
    const StreamRequest request = *m_currentRequest;
    m_tasks.push_back(plat::spawn([self, resolver, request, lang](plat::CancelToken token) -> QCoro::Task<> {
        if (!self || token.isCancelled()) co_return;
        co_await PlayerModelSubtitleSteps::switchLanguage(self, resolver, request, lang, token);
    }));
}

void PlayerModel::selectSubtitle(const QString& candidateId)
{
    // The first candidate with that id is applied; an unknown id does nothing.
    for (const auto& candidate : m_subCandidates) {
        if (candidate.id != candidateId) continue;
        selectSubtitle(candidate);
        return;
    }
}

void PlayerModel::selectSubtitle(const SubtitleCandidate& candidate)
{
    if (!m_currentRequest) return;
    QPointer<PlayerModel> self(this);
    SubtitleResolver* resolver = subtitleResolver();
    const StreamRequest request = *m_currentRequest;
    // This task takes no cancel token, so the choice completes unless the model itself goes away.
    m_tasks.push_back(plat::spawn([self, resolver, request, candidate]() -> QCoro::Task<> {
        if (!self) co_return;
        co_await PlayerModelSubtitleSteps::applyCandidate(self, resolver, candidate, request, true);
    }));
}

void PlayerModel::selectEmbeddedSubtitle(int optionId)
{
    if (!m_engine || !m_engineIsBrisen) return;
    m_engine->selectEmbeddedSubtitle(optionId);
    // The external subtitle is cleared so that pushPiPSubtitle picks the embedded cues.
    setResolvedSub(std::nullopt);
    setActiveSubId(std::nullopt);
    setSubsOff(false);
    pushPiPSubtitle();
}

void PlayerModel::turnOffSubs()
{
    setSubsOff(true);
    setResolvedSub(std::nullopt);
    setActiveSubId(std::nullopt);
    clearEmbeddedTrack();
    const auto* route = m_target ? m_target->route() : nullptr;
    // The off choice is stored per IMDb id; loadSubtitles checks it on the next discovery.
    if (route && !route->imdbId.isEmpty()) m_env->prefs().rememberSubtitleOff(route->imdbId);
    setSubMessage(PlayerMessages::subtitlesOff());
    clearSubMessageSoon();
    pushPiPSubtitle();
}

void PlayerModel::pushPiPSubtitle()
{
    if (!m_services.pip || !pip().active()) return;
    QList<SubtitleCue> cues;
    if (!m_subsOff) {
        // Embedded cues from the own engine take precedence over an external subtitle; subtitles
        // that are off give an empty cue list.
        if (m_engine && m_engineIsBrisen && m_engine->activeEmbeddedSubtitleId())
            cues = m_engine->embeddedTextCues();
        else if (m_resolvedSub)
            cues = m_resolvedSub->cues;
    }
    PiPModel& model = *pip().model();
    const PrefsStore& prefs = m_env->prefs();
    model.setCues(cues);
    model.setSubsOff(m_subsOff);
    model.setOffsetMs(m_subtitleOffsetMs);
    // The PiP scale is the preference times 0.6; for example, 1.5 gives 0.9.
    model.setScale(prefs.subtitleScale() * 0.6);
    model.setBoxOpacity(prefs.subtitleBoxOpacity());
    model.setOutline(prefs.subtitleOutline());
}

} // namespace vezl
