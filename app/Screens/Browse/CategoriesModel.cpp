/*
 * Holds the chip choice as a BrowseQuery and drives one owned BrowseViewModel. Each chooseX()
 * copies m_choice, changes one field and passes the result to choose(), which acts only on a real
 * change. applyChoice() then spawns the browse model's apply(), cancelling the previous task held
 * in m_query. Card visibility and the surprise button reach the browse model through spawned tasks
 * that capture it by QPointer, so a task that outlives the model does nothing.
 */
#include "app/Screens/Browse/CategoriesModel.h"

#include "platform/Dispatch/Spawn.h"

namespace vezl {

namespace {
// The cards whose appearance asks for the next page: the last eight.
constexpr int kPagingWindow = 8;
} // namespace

CategoriesModel::CategoriesModel(QObject* parent)
    : QObject(parent)
    , m_genres({{"genreId", [](const GenreEntry& g) { return QVariant(int(g.id)); }},
                {"name", [](const GenreEntry& g) { return QVariant(g.nameAr); }}},
               [](const GenreEntry& g) { return QString::number(g.id); })
{
    // The all-genres chip comes first with id -1, matching genreId()'s -1 and chooseGenre()'s
    // reading of any negative id as no genre.
    std::vector<GenreEntry> chips{GenreEntry{-1, {}, {}}};
    chips.insert(chips.end(), Genres::all().begin(), Genres::all().end());
    m_genres.setRows(std::move(chips));
}

CategoriesModel::~CategoriesModel() { m_query.cancel(); }

void CategoriesModel::setApp(VezlApp* app)
{
    if (m_app == app) return;
    m_app = app;
    Q_EMIT appChanged();
}

void CategoriesModel::start()
{
    if (!m_app) return;
    // The model exists before the first choice is applied: a first apply that found no model
    // would leave the grid empty until a chip changed the choice.
    if (!m_browse) {
        // The browse model gets its own copy of m_draw, so a setDraw() after this point no longer
        // reaches it; an empty m_draw leaves it on the system random source.
        m_browse = std::make_unique<BrowseViewModel>(m_app->env()->tmdb(), m_draw);
        Q_EMIT browseChanged();
    }
    applyChoice();
}

void CategoriesModel::chooseFilms()
{
    BrowseQuery next = m_choice;
    // Choosing films also leaves anime; the genre and the sort carry over.
    next.anime = false;
    next.contentType = ContentType::movie;
    choose(next);
}

void CategoriesModel::chooseSeries()
{
    BrowseQuery next = m_choice;
    next.anime = false;
    next.contentType = ContentType::tv;
    choose(next);
}

void CategoriesModel::chooseAnime()
{
    BrowseQuery next = m_choice;
    // contentType stays as it was; spec() ignores it while anime is on.
    next.anime = true;
    choose(next);
}

void CategoriesModel::chooseSort(const QString& sort)
{
    const auto parsed = browseSortFromRaw(sort);
    // An unknown sort name is ignored rather than resetting the sort.
    if (!parsed) return;
    BrowseQuery next = m_choice;
    next.sort = *parsed;
    choose(next);
}

void CategoriesModel::chooseGenre(int genreId)
{
    BrowseQuery next = m_choice;
    // Any negative id, not just -1, selects all genres.
    next.genreId = genreId < 0 ? std::nullopt : std::optional<std::int64_t>(genreId);
    choose(next);
}

void CategoriesModel::choose(BrowseQuery choice)
{
    // Clicking the chip that is already active emits nothing and starts no reload.
    if (choice == m_choice) return;
    m_choice = std::move(choice);
    Q_EMIT choiceChanged();
    applyChoice();
}

void CategoriesModel::applyChoice()
{
    if (!m_browse) return;
    m_query.cancel();
    QPointer<BrowseViewModel> browse(m_browse.get());
    // The choice is copied into the task, so later chip changes cannot alter what this task
    // applies.
    m_query = plat::spawn([browse, choice = m_choice]() -> QCoro::Task<> {
        if (browse) co_await browse->apply(choice);
    });
}

void CategoriesModel::itemAppeared(int row)
{
    if (!m_browse) return;
    const int count = m_browse->items()->count();
    // With 30 cards and a window of 8, rows 22 to 29 ask for more; rows outside the list are
    // ignored.
    if (row < 0 || row >= count || row < count - kPagingWindow) return;
    QPointer<BrowseViewModel> browse(m_browse.get());
    plat::spawn([browse]() -> QCoro::Task<> {
        if (browse) co_await browse->loadMore();
    });
}

void CategoriesModel::open(int row)
{
    if (!m_browse) return;
    if (const ListItem* item = m_browse->items()->at(row)) Q_EMIT itemChosen(double(item->tmdbId), toRaw(item->type));
}

void CategoriesModel::surprise()
{
    // m_surprising blocks a second click until the first draw resolves, whether it finds a title
    // or not.
    if (!m_browse || m_surprising) return;
    setSurprising(true);
    QPointer<CategoriesModel> self(this);
    QPointer<BrowseViewModel> browse(m_browse.get());
    plat::spawn([self, browse]() -> QCoro::Task<> {
        std::optional<ListItem> picked;
        if (browse) picked = co_await browse->randomPick();
        // The browse model is checked before the draw and this model after it, since either may be
        // gone by then.
        if (!self) co_return;
        self->setSurprising(false);
        if (picked) Q_EMIT self->itemChosen(double(picked->tmdbId), toRaw(picked->type));
    });
}

void CategoriesModel::setSurprising(bool on)
{
    if (m_surprising == on) return;
    m_surprising = on;
    Q_EMIT surprisingChanged();
}

} // namespace vezl
