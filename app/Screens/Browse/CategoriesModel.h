#pragma once
// CategoriesModel: the categories tab: the choice its chips make (films or series, anime, one
// genre or all, the sort), the endless grid over the browse model, and the surprise button.
//
// start() (the screen's first appearance) makes the browse model before it applies the first
// choice, so the first page of popular films always loads; any later start() re-applies the
// choice, which reloads only an empty grid. Every chip change applies the new choice at once.
// A card among the last eight of the grid that comes into view asks for the next page (the
// model's guards keep repeated asks to one request). One surprise runs at a time; a title it
// finds is handed out like a clicked poster. Main thread; set `app` once.
#include "app/App/VezlApp.h"
#include "app/Data/Tmdb/Genres.h"
#include "app/Screens/Browse/BrowseViewModel.h"
#include "app/UI/RowListModel.h"
#include "platform/Dispatch/TaskHandle.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vezl {

class CategoriesModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::VezlApp* app READ app WRITE setApp NOTIFY appChanged)
    // Null until the first start().
    Q_PROPERTY(vezl::BrowseViewModel* browse READ browse NOTIFY browseChanged)
    Q_PROPERTY(QString contentType READ contentType NOTIFY choiceChanged) // "movie" or "tv"
    Q_PROPERTY(bool anime READ anime NOTIFY choiceChanged)
    Q_PROPERTY(int genreId READ genreId NOTIFY choiceChanged) // -1: all genres
    Q_PROPERTY(QString sort READ sort NOTIFY choiceChanged)   // "popular", "topRated", "newest"
    Q_PROPERTY(bool surprising READ surprising NOTIFY surprisingChanged)
    // The genre chips in order, roles `genreId` and `name`: first all genres (-1, no name),
    // then each genre.
    Q_PROPERTY(vezl::ListModelBase* genres READ genres CONSTANT)
public:
    explicit CategoriesModel(QObject* parent = nullptr);
    ~CategoriesModel() override;

    VezlApp* app() const { return m_app; }
    void setApp(VezlApp* app);
    BrowseViewModel* browse() const { return m_browse.get(); }
    const BrowseQuery& choice() const { return m_choice; }
    QString contentType() const { return toRaw(m_choice.contentType); }
    bool anime() const { return m_choice.anime; }
    int genreId() const { return m_choice.genreId ? int(*m_choice.genreId) : -1; }
    QString sort() const { return toRaw(m_choice.sort); }
    bool surprising() const { return m_surprising; }
    ListModelBase* genres() { return &m_genres; }

    // Tests fix the surprise's draws.
    void setDraw(BrowseViewModel::Draw draw) { m_draw = std::move(draw); }

    Q_INVOKABLE void start();
    Q_INVOKABLE void chooseFilms();
    Q_INVOKABLE void chooseSeries();
    Q_INVOKABLE void chooseAnime();
    Q_INVOKABLE void chooseSort(const QString& sort);
    Q_INVOKABLE void chooseGenre(int genreId);
    Q_INVOKABLE void itemAppeared(int row);
    Q_INVOKABLE void open(int row);
    Q_INVOKABLE void surprise();

Q_SIGNALS:
    void appChanged();
    void browseChanged();
    void choiceChanged();
    void surprisingChanged();
    void itemChosen(double tmdbId, const QString& type);

private:
    void choose(BrowseQuery choice);
    void applyChoice();
    void setSurprising(bool on);

    RowListModel<GenreEntry> m_genres;
    QPointer<VezlApp> m_app;
    std::unique_ptr<BrowseViewModel> m_browse;
    BrowseViewModel::Draw m_draw;
    BrowseQuery m_choice;
    bool m_surprising = false;
    plat::TaskHandle m_query;
};

} // namespace vezl
