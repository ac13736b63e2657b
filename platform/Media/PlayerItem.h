#pragma once
// PlayerItem: one piece of media for SystemPlayer (a URL with its request header fields) and
// the state the player reports about it while it is the player's current item.
//
// Created by the caller, handed to SystemPlayer::replaceCurrentItem(); only the player writes
// its state. Main thread only. Signals are the item's notifications: connect with a context
// object so a receiver that is gone is never called.
#include "platform/Media/AccessLogEvent.h"
#include "platform/Media/ErrorLogEvent.h"
#include "platform/Media/HttpHeaderFields.h"
#include "platform/Media/MediaStreamInfo.h"
#include "platform/Media/PlayerError.h"
#include "platform/Media/PlayerItemStatus.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

class SystemPlayer;

class PlayerItem : public QObject {
    Q_OBJECT
public:
    explicit PlayerItem(std::string url, HttpHeaderFields headerFields = {});
    ~PlayerItem() override;

    const std::string& url() const { return m_url; }
    const HttpHeaderFields& headerFields() const { return m_headerFields; }

    // How much media the HLS client fetches ahead, in seconds; 0 leaves its default (30 s).
    // Read when the item becomes current.
    double preferredForwardBufferDuration() const { return m_forwardBuffer; }
    void setPreferredForwardBufferDuration(double seconds) { m_forwardBuffer = seconds; }

    PlayerItemStatus status() const { return m_status; }
    const std::optional<PlayerError>& error() const { return m_error; }
    // Seconds; NaN while unknown and for live media (indefinite).
    double duration() const { return m_duration; }

    const std::vector<AccessLogEvent>& accessLog() const { return m_accessLog; }
    const std::vector<ErrorLogEvent>& errorLog() const { return m_errorLog; }

    // Every stream of the media, and the audio and subtitle ones alone.
    const std::vector<MediaStreamInfo>& streams() const { return m_streams; }
    std::vector<MediaStreamInfo> audioOptions() const;
    std::vector<MediaStreamInfo> subtitleOptions() const;

    // Whether a player has ever played this item (time ran at least once).
    bool hasPlayed() const { return m_hasPlayed; }

Q_SIGNALS:
    void statusChanged();
    void durationChanged();
    void tracksChanged();
    void didPlayToEndTime();
    void failedToPlayToEndTime(const plat::PlayerError& error);
    void playbackStalled();
    void newAccessLogEntry();
    void newErrorLogEntry();
    // A cue of the selected subtitle rendition (text, start and duration in seconds).
    void subtitleOutput(const QString& text, double start, double duration);

private:
    friend class SystemPlayer;

    std::string m_url;
    HttpHeaderFields m_headerFields;
    double m_forwardBuffer = 0;
    PlayerItemStatus m_status = PlayerItemStatus::unknown;
    std::optional<PlayerError> m_error;
    double m_duration;
    std::vector<AccessLogEvent> m_accessLog;
    std::vector<ErrorLogEvent> m_errorLog;
    std::vector<MediaStreamInfo> m_streams;
    bool m_hasPlayed = false;
};

} // namespace plat
