#pragma once
// DetailViewModel: the catalogue data of one film or series page: the detail record, the related
// titles, the error text of a failed load, the chosen season and its episodes. It reads neither
// the progress store nor the watchlist; the page does.
//
// Loading starts the detail and related requests together; the page can draw as soon as the
// record is there. A failed detail request (also a cancelled one) sets the one Arabic error
// text and drops the related answer; a failed related request gives an empty list; a failed
// season gives no episodes. For a series the first season above 0 (else 1) is chosen and loaded
// before the load ends.
//
// Seasons: every choice is requested anew. Only the answer for the latest choice is stored, and
// only the latest request clears `episodesLoading`: an earlier, slower answer is dropped. Like
// every field, `episodes` tells its observers only when the list differs.
//
// Main thread. Destroying the model cancels its requests; a request that ends afterwards
// touches nothing. The repository must outlive the model.
#include "app/Data/Tmdb/TmdbRepository.h"
#include "app/Data/Tmdb/TmdbSeasonEpisode.h"
#include "app/Domain/ListItem.h"
#include "app/Domain/MovieDetail.h"
#include "app/Domain/TvDetail.h"
#include "platform/Dispatch/CancelToken.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vezl {

class DetailViewModel : public QObject {
    Q_OBJECT
public:
    static const QString kLoadFailed; // "تعذّر تحميل التفاصيل."

    explicit DetailViewModel(TmdbRepository& tmdb, QObject* parent = nullptr);
    ~DetailViewModel() override;

    const std::optional<MovieDetail>& movie() const { return m_movie; }
    const std::optional<TvDetail>& series() const { return m_series; }
    const std::vector<ListItem>& similar() const { return m_similar; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    std::int64_t selectedSeason() const { return m_selectedSeason; }
    // The episodes of the chosen season that carry an episode number, in the answer's order.
    const std::vector<TmdbSeasonEpisode>& episodes() const { return m_episodes; }
    bool episodesLoading() const { return m_episodesLoading; }

    // None of these throws; `token` is the caller's (the page's loading task).
    QCoro::Task<> loadMovie(std::int64_t tmdbId, plat::CancelToken token = {});
    QCoro::Task<> loadSeries(std::int64_t tmdbId, plat::CancelToken token = {});
    QCoro::Task<> selectSeason(std::int64_t season, std::int64_t tmdbId, plat::CancelToken token = {});

    // The first season numbered above 0 in stored order; 1 when there is none.
    static std::int64_t firstSeason(const TvDetail& series);

Q_SIGNALS:
    void movieChanged();
    void seriesChanged();
    void similarChanged();
    void errorMessageChanged();
    void selectedSeasonChanged();
    void episodesChanged();
    void episodesLoadingChanged();

private:
    void setSimilar(std::vector<ListItem> items);
    void setErrorMessage(QString text);
    void setEpisodesLoading(bool loading);

    TmdbRepository& m_tmdb;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // false once destruction began
    plat::CancelToken m_lifetime; // cancelled by the destructor; every request holds a child
    std::optional<MovieDetail> m_movie;
    std::optional<TvDetail> m_series;
    std::vector<ListItem> m_similar;
    std::optional<QString> m_errorMessage;
    std::int64_t m_selectedSeason = 1;
    std::vector<TmdbSeasonEpisode> m_episodes;
    bool m_episodesLoading = false;
    std::uint64_t m_seasonRequest = 0; // the generation of the latest season choice
};

} // namespace vezl
