/*
 * Lets the player screen run against three hand-set objects: FakeEngine holds the engine's format,
 * decoder and subtitle values, FakePrefs the viewer's aspect and speed settings, and FakePlayer
 * the playback state, reaching the engine through its plain QObject* engine property. A driving
 * program sets state through the set_ methods, and each one emits its change signal so the
 * screen's bindings update. The screen calls the Q_INVOKABLE operations, which append to calls and
 * sometimes change the player's own properties. The subtitle operations also reset or set the
 * engine's active embedded track when the engine is a FakeEngine. Sources and subtitle candidates
 * are row models filled from variant lists, not plain properties.
 */
#pragma once
// A player model for driving the player screen without media: the properties and operations
// the screen uses, under the real model's names, each settable by the program, with simple
// behaviour behind the operations and every call recorded in order.
#include "app/UI/RowListModel.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>

namespace vezl::test {

// The own engine's values the panels read.
class FakeEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString videoFormatLabel MEMBER m_videoFormatLabel NOTIFY videoFormatLabelChanged)
    Q_PROPERTY(QString sourceVideoFormatLabel MEMBER m_sourceVideoFormatLabel NOTIFY sourceVideoFormatLabelChanged)
    Q_PROPERTY(QString videoDecoderLabel MEMBER m_videoDecoderLabel NOTIFY videoDecoderLabelChanged)
    Q_PROPERTY(QString audioDecoderLabel MEMBER m_audioDecoderLabel NOTIFY audioDecoderLabelChanged)
    Q_PROPERTY(QString playbackBackendLabel MEMBER m_playbackBackendLabel NOTIFY playbackBackendLabelChanged)
    Q_PROPERTY(bool networkStalled MEMBER m_networkStalled NOTIFY networkStalledChanged)
    Q_PROPERTY(
        QVariantList embeddedSubtitleOptions MEMBER m_embeddedSubtitleOptions NOTIFY embeddedSubtitleOptionsChanged)
    Q_PROPERTY(int activeEmbeddedSubtitleId MEMBER m_activeEmbeddedSubtitleId NOTIFY activeEmbeddedSubtitleIdChanged)
    Q_PROPERTY(bool embeddedSubtitlesLoading MEMBER m_embeddedSubtitlesLoading NOTIFY embeddedSubtitlesLoadingChanged)
    Q_PROPERTY(int currentVideoHeight MEMBER m_currentVideoHeight NOTIFY currentVideoHeightChanged)
    Q_PROPERTY(QVariantList embeddedTextCues MEMBER m_embeddedTextCues NOTIFY embeddedTextCuesChanged)
    Q_PROPERTY(QVariant embeddedBitmapCues MEMBER m_embeddedBitmapCues NOTIFY embeddedBitmapCuesChanged)
    Q_PROPERTY(qint64 subtitlePositionMs MEMBER m_subtitlePositionMs NOTIFY subtitlePositionMsChanged)
public:
    // Defaults the statistics panel shows until the program sets other labels; the output and
    // source formats differ so the panel has both lines to show.
    QString m_videoFormatLabel = "H.264 1080p";
    QString m_sourceVideoFormatLabel = "HEVC Main10 2160p";
    QString m_videoDecoderLabel = "hevc (VAAPI)";
    QString m_audioDecoderLabel = "eac3";
    QString m_playbackBackendLabel = "";
    bool m_networkStalled = false;
    QVariantList m_embeddedSubtitleOptions = {};
    // -1 is the value the player's subtitle operations write here when no embedded track should be
    // active (an external pick or subtitles off), so this default starts with none.
    int m_activeEmbeddedSubtitleId = -1;
    bool m_embeddedSubtitlesLoading = false;
    int m_currentVideoHeight = 1080;
    QVariantList m_embeddedTextCues = {};
    QVariant m_embeddedBitmapCues = {};
    qint64 m_subtitlePositionMs = 0;

    // Each setter assigns and emits even when the value is unchanged, so every call re-runs the
    // bindings that read the property; only writes made from QML through the MEMBER property skip
    // the signal for an equal value.
    void set_videoFormatLabel(const QString& v)
    {
        m_videoFormatLabel = v;
        Q_EMIT videoFormatLabelChanged();
    }
    void set_sourceVideoFormatLabel(const QString& v)
    {
        m_sourceVideoFormatLabel = v;
        Q_EMIT sourceVideoFormatLabelChanged();
    }
    void set_videoDecoderLabel(const QString& v)
    {
        m_videoDecoderLabel = v;
        Q_EMIT videoDecoderLabelChanged();
    }
    void set_audioDecoderLabel(const QString& v)
    {
        m_audioDecoderLabel = v;
        Q_EMIT audioDecoderLabelChanged();
    }
    void set_playbackBackendLabel(const QString& v)
    {
        m_playbackBackendLabel = v;
        Q_EMIT playbackBackendLabelChanged();
    }
    void set_networkStalled(const bool& v)
    {
        m_networkStalled = v;
        Q_EMIT networkStalledChanged();
    }
    void set_embeddedSubtitleOptions(const QVariantList& v)
    {
        m_embeddedSubtitleOptions = v;
        Q_EMIT embeddedSubtitleOptionsChanged();
    }
    void set_activeEmbeddedSubtitleId(const int& v)
    {
        m_activeEmbeddedSubtitleId = v;
        Q_EMIT activeEmbeddedSubtitleIdChanged();
    }
    void set_embeddedSubtitlesLoading(const bool& v)
    {
        m_embeddedSubtitlesLoading = v;
        Q_EMIT embeddedSubtitlesLoadingChanged();
    }
    void set_currentVideoHeight(const int& v)
    {
        m_currentVideoHeight = v;
        Q_EMIT currentVideoHeightChanged();
    }
    void set_embeddedTextCues(const QVariantList& v)
    {
        m_embeddedTextCues = v;
        Q_EMIT embeddedTextCuesChanged();
    }
    void set_embeddedBitmapCues(const QVariant& v)
    {
        m_embeddedBitmapCues = v;
        Q_EMIT embeddedBitmapCuesChanged();
    }
    void set_subtitlePositionMs(const qint64& v)
    {
        m_subtitlePositionMs = v;
        Q_EMIT subtitlePositionMsChanged();
    }

Q_SIGNALS:
    void videoFormatLabelChanged();
    void sourceVideoFormatLabelChanged();
    void videoDecoderLabelChanged();
    void audioDecoderLabelChanged();
    void playbackBackendLabelChanged();
    void networkStalledChanged();
    void embeddedSubtitleOptionsChanged();
    void activeEmbeddedSubtitleIdChanged();
    void embeddedSubtitlesLoadingChanged();
    void currentVideoHeightChanged();
    void embeddedTextCuesChanged();
    void embeddedBitmapCuesChanged();
    void subtitlePositionMsChanged();
};

// Only aspectMode and playbackSpeed have setters and change signals; the four subtitle style
// properties are CONSTANT, so a field changed after QML has read it is never seen again. Writing
// the MEMBER aspectMode or playbackSpeed from QML still stores the value and emits.
class FakePrefs : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString aspectMode MEMBER m_aspectMode NOTIFY aspectModeChanged)
    Q_PROPERTY(double playbackSpeed MEMBER m_playbackSpeed NOTIFY playbackSpeedChanged)
    Q_PROPERTY(double subtitleScale MEMBER m_subtitleScale CONSTANT)
    Q_PROPERTY(double subtitleBoxOpacity MEMBER m_subtitleBoxOpacity CONSTANT)
    Q_PROPERTY(bool subtitleOutline MEMBER m_subtitleOutline CONSTANT)
    Q_PROPERTY(QString subtitlePosition MEMBER m_subtitlePosition CONSTANT)
public:
    QString m_aspectMode = "fit";
    double m_playbackSpeed = 1.0;
    double m_subtitleScale = 1.0;
    double m_subtitleBoxOpacity = 0.42;
    bool m_subtitleOutline = false;
    QString m_subtitlePosition = "";

    void set_aspectMode(const QString& v)
    {
        m_aspectMode = v;
        Q_EMIT aspectModeChanged();
    }
    void set_playbackSpeed(const double& v)
    {
        m_playbackSpeed = v;
        Q_EMIT playbackSpeedChanged();
    }

Q_SIGNALS:
    void aspectModeChanged();
    void playbackSpeedChanged();
};

// Scalar state sits in MEMBER properties with set_ methods that always emit. The two list models
// are fixed objects whose rows are replaced, and the invokables keep their side effects small
// enough for the program to predict the resulting state.
class FakePlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString targetId MEMBER m_targetId NOTIFY targetIdChanged)
    Q_PROPERTY(bool isLiveChannel MEMBER m_isLiveChannel NOTIFY isLiveChannelChanged)
    Q_PROPERTY(QObject* engine MEMBER m_engine NOTIFY engineChanged)
    Q_PROPERTY(QObject* playerView MEMBER m_playerView NOTIFY playerViewChanged)
    Q_PROPERTY(bool engineIsBrisen MEMBER m_engineIsBrisen NOTIFY engineIsBrisenChanged)
    Q_PROPERTY(vezl::ListModelBase* sources READ sources CONSTANT)
    Q_PROPERTY(int activeIndex MEMBER m_activeIndex NOTIFY activeIndexChanged)
    Q_PROPERTY(bool started MEMBER m_started NOTIFY startedChanged)
    Q_PROPERTY(QString status MEMBER m_status NOTIFY statusChanged)
    Q_PROPERTY(double position MEMBER m_position NOTIFY positionChanged)
    Q_PROPERTY(double duration MEMBER m_duration NOTIFY durationChanged)
    Q_PROPERTY(double bufferedFraction MEMBER m_bufferedFraction NOTIFY bufferedFractionChanged)
    Q_PROPERTY(QString errorText MEMBER m_errorText NOTIFY errorTextChanged)
    Q_PROPERTY(QVariantList audioOptions MEMBER m_audioOptions NOTIFY audioOptionsChanged)
    Q_PROPERTY(vezl::ListModelBase* subCandidates READ subCandidates CONSTANT)
    Q_PROPERTY(bool hasResolvedSub MEMBER m_hasResolvedSub NOTIFY hasResolvedSubChanged)
    Q_PROPERTY(QVariantList resolvedSubCues MEMBER m_resolvedSubCues NOTIFY resolvedSubCuesChanged)
    Q_PROPERTY(QString activeSubId MEMBER m_activeSubId NOTIFY activeSubIdChanged)
    Q_PROPERTY(bool subsOff MEMBER m_subsOff NOTIFY subsOffChanged)
    Q_PROPERTY(QString activeSubLang MEMBER m_activeSubLang NOTIFY activeSubLangChanged)
    Q_PROPERTY(QString subMessage MEMBER m_subMessage NOTIFY subMessageChanged)
    Q_PROPERTY(qint64 subtitleOffsetMs MEMBER m_subtitleOffsetMs NOTIFY subtitleOffsetMsChanged)
    Q_PROPERTY(QVariantMap nextEpisode MEMBER m_nextEpisode NOTIFY nextEpisodeChanged)
    Q_PROPERTY(bool hasNextEpisode MEMBER m_hasNextEpisode NOTIFY hasNextEpisodeChanged)
    Q_PROPERTY(bool upNextActive MEMBER m_upNextActive NOTIFY upNextActiveChanged)
    Q_PROPERTY(int upNextCountdown MEMBER m_upNextCountdown NOTIFY upNextCountdownChanged)
    Q_PROPERTY(double volume MEMBER m_volume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted MEMBER m_muted NOTIFY mutedChanged)
    Q_PROPERTY(QString displayTitle MEMBER m_displayTitle NOTIFY displayTitleChanged)
    Q_PROPERTY(QString displaySubtitle MEMBER m_displaySubtitle NOTIFY displaySubtitleChanged)
    Q_PROPERTY(QString backdrop MEMBER m_backdrop NOTIFY backdropChanged)
    Q_PROPERTY(bool showLoader MEMBER m_showLoader NOTIFY showLoaderChanged)
    Q_PROPERTY(double currentSpeed MEMBER m_currentSpeed NOTIFY currentSpeedChanged)
    Q_PROPERTY(bool pipActive MEMBER m_pipActive NOTIFY pipActiveChanged)
public:
    QString m_targetId = "route:tv:1399:1:3";
    bool m_isLiveChannel = false;
    // Not typed as FakeEngine: the subtitle operations cast it, and when it is null or another
    // type they only log and update the player's own fields.
    QObject* m_engine = nullptr;
    QObject* m_playerView = nullptr;
    bool m_engineIsBrisen = false;
    // Row index into sources; playSource writes it, and the program can set it directly.
    int m_activeIndex = 0;
    bool m_started = false;
    // togglePlayPause treats every status other than "playing" as paused, so the first toggle from
    // "loading" gives "playing".
    QString m_status = "loading";
    double m_position = 0;
    double m_duration = 0;
    double m_bufferedFraction = 0;
    QString m_errorText = "";
    QVariantList m_audioOptions = {};
    bool m_hasResolvedSub = false;
    QVariantList m_resolvedSubCues = {};
    QString m_activeSubId = "";
    bool m_subsOff = false;
    QString m_activeSubLang = "ar";
    QString m_subMessage = "";
    qint64 m_subtitleOffsetMs = 0;
    QVariantMap m_nextEpisode = {};
    bool m_hasNextEpisode = false;
    bool m_upNextActive = false;
    int m_upNextCountdown = 0;
    double m_volume = 1.0;
    bool m_muted = false;
    QString m_displayTitle = "";
    QString m_displaySubtitle = "";
    QString m_backdrop = "";
    bool m_showLoader = true;
    double m_currentSpeed = 1.0;
    bool m_pipActive = false;

    void set_targetId(const QString& v)
    {
        m_targetId = v;
        Q_EMIT targetIdChanged();
    }
    void set_isLiveChannel(const bool& v)
    {
        m_isLiveChannel = v;
        Q_EMIT isLiveChannelChanged();
    }
    void set_engine(QObject* v)
    {
        m_engine = v;
        Q_EMIT engineChanged();
    }
    void set_playerView(QObject* v)
    {
        m_playerView = v;
        Q_EMIT playerViewChanged();
    }
    void set_engineIsBrisen(const bool& v)
    {
        m_engineIsBrisen = v;
        Q_EMIT engineIsBrisenChanged();
    }
    // Rows of maps under the real model's role names; a role a map lacks reads as its default.
    static vezl::RowListModel<QVariantMap>* rowsOf(std::vector<std::pair<QByteArray, QVariant>> roles,
                                                   const char* key, QObject* parent)
    {
        // One role per name: the getter captures the field name and fallback by value, so it
        // outlives the roles vector. For example, a candidate map without "matchPercent" reads
        // -1.0 and one without "hi" reads false.
        std::vector<vezl::RowListModel<QVariantMap>::Role> table;
        for (const auto& [name, fallback] : roles) {
            const QString field = QString::fromLatin1(name);
            table.push_back({name, [field, fallback](const QVariantMap& m) { return m.value(field, fallback); }});
        }
        // Each row's key is the named field read as a string; sources use displayLabel and
        // candidates use candidateId.
        const QString keyField = QString::fromLatin1(key);
        return new vezl::RowListModel<QVariantMap>(
            std::move(table), [keyField](const QVariantMap& m) { return m.value(keyField).toString(); }, parent);
    }
    // rowsOf is static and the two models are built in declaration order during construction,
    // before any set_sources or set_subCandidates call can reach them.
    vezl::RowListModel<QVariantMap>* m_sourceRows =
        rowsOf({{"url", QString()}, {"label", QString()}, {"displayLabel", QString()}, {"sourceKey", QString()}},
               "displayLabel", this);
    vezl::RowListModel<QVariantMap>* m_candidateRows =
        rowsOf({{"candidateId", QString()},
                {"source", QString()},
                {"title", QString()},
                {"author", QString()},
                {"hi", false},
                {"forced", false},
                {"language", QString()},
                {"matchPercent", -1.0}},
               "candidateId", this);
    // The pointers never change, which is why the properties are CONSTANT; new rows reach QML
    // through the model's own signals after setRows, not through a property notify.
    vezl::ListModelBase* sources() const { return m_sourceRows; }
    vezl::ListModelBase* subCandidates() const { return m_candidateRows; }
    // Each element goes through QVariant::toMap, so an element that is not a map becomes an empty
    // map and all its roles read their fallbacks. No change signal is emitted here because the
    // model itself reports the new rows.
    void set_sources(const QVariantList& v)
    {
        std::vector<QVariantMap> rows;
        for (const QVariant& row : v) rows.push_back(row.toMap());
        m_sourceRows->setRows(std::move(rows));
    }
    void set_activeIndex(const int& v)
    {
        m_activeIndex = v;
        Q_EMIT activeIndexChanged();
    }
    void set_started(const bool& v)
    {
        m_started = v;
        Q_EMIT startedChanged();
    }
    void set_status(const QString& v)
    {
        m_status = v;
        Q_EMIT statusChanged();
    }
    void set_position(const double& v)
    {
        m_position = v;
        Q_EMIT positionChanged();
    }
    void set_duration(const double& v)
    {
        m_duration = v;
        Q_EMIT durationChanged();
    }
    void set_bufferedFraction(const double& v)
    {
        m_bufferedFraction = v;
        Q_EMIT bufferedFractionChanged();
    }
    void set_errorText(const QString& v)
    {
        m_errorText = v;
        Q_EMIT errorTextChanged();
    }
    void set_audioOptions(const QVariantList& v)
    {
        m_audioOptions = v;
        Q_EMIT audioOptionsChanged();
    }
    // Same conversion as set_sources, replacing every candidate row at once.
    void set_subCandidates(const QVariantList& v)
    {
        std::vector<QVariantMap> rows;
        for (const QVariant& row : v) rows.push_back(row.toMap());
        m_candidateRows->setRows(std::move(rows));
    }
    void set_hasResolvedSub(const bool& v)
    {
        m_hasResolvedSub = v;
        Q_EMIT hasResolvedSubChanged();
    }
    void set_resolvedSubCues(const QVariantList& v)
    {
        m_resolvedSubCues = v;
        Q_EMIT resolvedSubCuesChanged();
    }
    void set_activeSubId(const QString& v)
    {
        m_activeSubId = v;
        Q_EMIT activeSubIdChanged();
    }
    void set_subsOff(const bool& v)
    {
        m_subsOff = v;
        Q_EMIT subsOffChanged();
    }
    void set_activeSubLang(const QString& v)
    {
        m_activeSubLang = v;
        Q_EMIT activeSubLangChanged();
    }
    void set_subMessage(const QString& v)
    {
        m_subMessage = v;
        Q_EMIT subMessageChanged();
    }
    void set_subtitleOffsetMs(const qint64& v)
    {
        m_subtitleOffsetMs = v;
        Q_EMIT subtitleOffsetMsChanged();
    }
    void set_nextEpisode(const QVariantMap& v)
    {
        m_nextEpisode = v;
        Q_EMIT nextEpisodeChanged();
    }
    void set_hasNextEpisode(const bool& v)
    {
        m_hasNextEpisode = v;
        Q_EMIT hasNextEpisodeChanged();
    }
    void set_upNextActive(const bool& v)
    {
        m_upNextActive = v;
        Q_EMIT upNextActiveChanged();
    }
    void set_upNextCountdown(const int& v)
    {
        m_upNextCountdown = v;
        Q_EMIT upNextCountdownChanged();
    }
    void set_volume(const double& v)
    {
        m_volume = v;
        Q_EMIT volumeChanged();
    }
    void set_muted(const bool& v)
    {
        m_muted = v;
        Q_EMIT mutedChanged();
    }
    void set_displayTitle(const QString& v)
    {
        m_displayTitle = v;
        Q_EMIT displayTitleChanged();
    }
    void set_displaySubtitle(const QString& v)
    {
        m_displaySubtitle = v;
        Q_EMIT displaySubtitleChanged();
    }
    void set_backdrop(const QString& v)
    {
        m_backdrop = v;
        Q_EMIT backdropChanged();
    }
    void set_showLoader(const bool& v)
    {
        m_showLoader = v;
        Q_EMIT showLoaderChanged();
    }
    void set_currentSpeed(const double& v)
    {
        m_currentSpeed = v;
        Q_EMIT currentSpeedChanged();
    }
    void set_pipActive(const bool& v)
    {
        m_pipActive = v;
        Q_EMIT pipActiveChanged();
    }

    // Ordered record of every invokable call, one line each, in a fixed text format the program
    // can compare against after driving the screen.
    QStringList calls;

    Q_INVOKABLE void start() { calls << "start"; }
    Q_INVOKABLE void teardown() { calls << "teardown"; }
    Q_INVOKABLE void saveProgress(bool force, bool completed)
    {
        calls << QString("saveProgress %1 %2").arg(force).arg(completed);
    }
    Q_INVOKABLE void togglePlayPause()
    {
        calls << "togglePlayPause";
        // Status flips between "playing" and "paused" only; an "error" status also becomes
        // "playing".
        set_status(m_status == "playing" ? "paused" : "playing");
    }
    Q_INVOKABLE void seekBy(double s) { calls << QString("seekBy %1").arg(s); }
    Q_INVOKABLE void seekToFraction(double f)
    {
        // The fraction is logged to two decimals, then position becomes fraction times duration.
        // For example, 0.25 with duration 3120 logs "seekToFraction 0.25" and sets position 780;
        // with duration 0 the position stays 0.
        calls << QString("seekToFraction %1").arg(f, 0, 'f', 2);
        set_position(f * m_duration);
    }
    Q_INVOKABLE void zap(int d) { calls << QString("zap %1").arg(d); }
    // Unmutes before changing the volume, so mutedChanged is emitted first. The log holds the
    // clamped value: setVolume(1.3) logs "setVolume 1.00" and stores 1.0, and setVolume(-0.2)
    // stores 0.
    Q_INVOKABLE void setVolume(double v)
    {
        set_muted(false);
        set_volume(std::clamp(v, 0.0, 1.0));
        calls << QString("setVolume %1").arg(m_volume, 0, 'f', 2);
    }
    Q_INVOKABLE void toggleAspect() { calls << "toggleAspect"; }
    // Only flips pipActive; opening or closing any window is left to whatever binds to it.
    Q_INVOKABLE void togglePiP()
    {
        calls << "togglePiP";
        set_pipActive(!m_pipActive);
    }
    Q_INVOKABLE void setPlaybackSpeed(double s)
    {
        // Uses default double formatting, so 1.5 logs "setPlaybackSpeed 1.5". It sets currentSpeed
        // only, leaving FakePrefs.playbackSpeed untouched.
        calls << QString("setPlaybackSpeed %1").arg(s);
        set_currentSpeed(s);
    }
    // Rewrites a copy of the options so each map's isSelected is true exactly when its id matches,
    // then emits once. With ids 1 and 2, selectAudio(2) marks only the second; an id that matches
    // none clears every mark.
    Q_INVOKABLE void selectAudio(int id)
    {
        calls << QString("selectAudio %1").arg(id);
        QVariantList options = m_audioOptions;
        for (QVariant& o : options) {
            QVariantMap m = o.toMap();
            m["isSelected"] = m.value("id").toInt() == id;
            o = m;
        }
        set_audioOptions(options);
    }
    // Clears errorText before moving activeIndex, so an error overlay bound to the text goes away
    // first; resumeAt is only logged.
    Q_INVOKABLE void playSource(int index, qint64 resumeAt)
    {
        calls << QString("playSource %1 %2").arg(index).arg(resumeAt);
        set_errorText("");
        set_activeIndex(index);
    }
    // tryNextSource and advanceToNextEpisode change no state; the program sees them only in calls.
    Q_INVOKABLE void tryNextSource() { calls << "tryNextSource"; }
    Q_INVOKABLE void advanceToNextEpisode() { calls << "advanceToNextEpisode"; }
    // Hides the up-next card but leaves upNextCountdown as it was.
    Q_INVOKABLE void cancelUpNext()
    {
        calls << "cancelUpNext";
        set_upNextActive(false);
    }
    // Changes only the language; activeSubId and the engine's embedded track stay as they were.
    Q_INVOKABLE void selectSubtitleLanguage(const QString& lang)
    {
        calls << "selectSubtitleLanguage " + lang;
        set_activeSubLang(lang);
    }
    // An external pick clears subsOff and resets the engine's embedded track to -1, so an external
    // subtitle and an embedded one are never both marked active.
    Q_INVOKABLE void selectSubtitle(const QString& id)
    {
        calls << "selectSubtitle " + id;
        set_activeSubId(id);
        set_subsOff(false);
        if (auto* engine = qobject_cast<FakeEngine*>(m_engine)) engine->set_activeEmbeddedSubtitleId(-1);
    }
    // The embedded pick mirrors selectSubtitle but leaves activeSubId as it was; the screen has to
    // rely on the engine's id to tell which kind is in use.
    Q_INVOKABLE void selectEmbeddedSubtitle(int id)
    {
        calls << QString("selectEmbeddedSubtitle %1").arg(id);
        set_subsOff(false);
        if (auto* engine = qobject_cast<FakeEngine*>(m_engine)) engine->set_activeEmbeddedSubtitleId(id);
    }
    // Sets subsOff and clears the embedded id, but keeps activeSubId, so turning a subtitle back
    // on can find the last external pick.
    Q_INVOKABLE void turnOffSubs()
    {
        calls << "turnOffSubs";
        set_subsOff(true);
        if (auto* engine = qobject_cast<FakeEngine*>(m_engine)) engine->set_activeEmbeddedSubtitleId(-1);
    }
    // Logged only; nothing is pushed to a floating window.
    Q_INVOKABLE void pushPiPSubtitle() { calls << "pushPiPSubtitle"; }

Q_SIGNALS:
    void targetIdChanged();
    void isLiveChannelChanged();
    void engineChanged();
    void playerViewChanged();
    void engineIsBrisenChanged();
    void activeIndexChanged();
    void startedChanged();
    void statusChanged();
    void positionChanged();
    void durationChanged();
    void bufferedFractionChanged();
    void errorTextChanged();
    void audioOptionsChanged();
    void hasResolvedSubChanged();
    void resolvedSubCuesChanged();
    void activeSubIdChanged();
    void subsOffChanged();
    void activeSubLangChanged();
    void subMessageChanged();
    void subtitleOffsetMsChanged();
    void nextEpisodeChanged();
    void hasNextEpisodeChanged();
    void upNextActiveChanged();
    void upNextCountdownChanged();
    void volumeChanged();
    void mutedChanged();
    void displayTitleChanged();
    void displaySubtitleChanged();
    void backdropChanged();
    void showLoaderChanged();
    void currentSpeedChanged();
    void pipActiveChanged();
};

} // namespace vezl::test
