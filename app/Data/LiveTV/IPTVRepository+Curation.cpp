// Curation into rails for an Arabic-speaking audience: the best-known broadcasters first, then
// the World Cup, sports and Arabic channels, then one rail per category. Every channel lands in
// at most one rail; only Arab-country, English-speaking-country and World Cup channels take part
// beyond the first rail.
#include "app/Data/LiveTV/IPTVRepository.h"
#include "app/Data/LiveTV/IPTVParts.h"
#include "app/Data/LiveTV/IPTVPhraseList.h"
#include "app/Data/LiveTV/IPTVText.h"

#include <QHash>
#include <QLatin1StringView>
#include <QSet>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace vezl {

namespace {

namespace text = iptvtext;
using namespace Qt::StringLiterals;

// One part per this many channels: a list of under twice as many stays on the calling thread.
constexpr std::size_t kChannelsPerPart = 8192;

// The order is the ranking: featuredScore returns a brand's index, so a brand listed earlier puts
// its channels ahead in the first rail. Entries are lower-case because they are compared with
// lower-cased names, and each must be non-empty because featuredScore reads its first character.
const std::vector<QString>& featuredBrands()
{
    static const std::vector<QString> brands{u"mbc"_s,        u"bein"_s,
                                             u"rotana"_s,     u"al jazeera"_s,
                                             u"الجزيرة"_s,    u"al arabiya"_s,
                                             u"العربية"_s,    u"sky news arabia"_s,
                                             u"ssc"_s,        u"alkass"_s,
                                             u"al kass"_s,    u"dubai tv"_s,
                                             u"sama dubai"_s, u"dubai one"_s,
                                             u"دبي"_s,        u"abu dhabi"_s,
                                             u"أبوظبي"_s,     u"sharjah"_s,
                                             u"الشارقة"_s,    u"saudi"_s,
                                             u"السعودية"_s,   u"ksa sports"_s,
                                             u"cbc"_s,        u"dmc"_s,
                                             u"lbc"_s,        u"national geographic abu dhabi"_s};
    return brands;
}

// Matched as substrings anywhere in the lower-cased name, so "bein" also catches "beinsports 1". A
// PhraseList holds at most 32 phrases.
constexpr text::PhraseList kWorldCupPhrases(std::array<std::string_view, 10>{
    "bein", "fox sports", "fox deportes", "telemundo", "tudn", "univision", "alkass", "dubai sport", "ad sport",
    "abu dhabi sport"});

// Matched only as whole words through contains(), so a short token that appears inside a longer
// word does not mark the channel.
constexpr text::PhraseList kWorldCupTokens(std::array<std::string_view, 4>{"ssc", "fs1", "fs2", "tf1"});

// Lower-case two-letter codes, which is the form the parser's countryCode produces. The callers
// check the length before the lookup.
const QSet<QString>& arabicCountries()
{
    static const QSet<QString> codes{u"sa"_s, u"ae"_s, u"eg"_s, u"qa"_s, u"kw"_s, u"bh"_s, u"om"_s,
                                     u"jo"_s, u"lb"_s, u"sy"_s, u"iq"_s, u"ps"_s, u"ye"_s, u"sd"_s,
                                     u"ly"_s, u"tn"_s, u"dz"_s, u"ma"_s, u"mr"_s};
    return codes;
}

const QSet<QString>& englishCountries()
{
    static const QSet<QString> codes{u"us"_s, u"gb"_s, u"ca"_s, u"au"_s, u"ie"_s, u"nz"_s};
    return codes;
}

struct Category {
    int rank;
    QString title;
};

// The keys are lower-case, and every lookup lower-cases the group first. Rank decides rail order,
// for example news (0) comes before movies (3). Every unranked entry shares 99, the same value
// categoryRank gives to unknown groups, so all of these are ordered among themselves by code point
// alone.
const QHash<QString, Category>& categories()
{
    constexpr int unranked = 99;
    static const QHash<QString, Category> table{{u"news"_s, {0, u"الأخبار"_s}},
                                                {u"general"_s, {1, u"عام"_s}},
                                                {u"entertainment"_s, {2, u"ترفيه"_s}},
                                                {u"movies"_s, {3, u"أفلام"_s}},
                                                {u"series"_s, {4, u"مسلسلات"_s}},
                                                {u"music"_s, {5, u"موسيقى"_s}},
                                                {u"kids"_s, {6, u"أطفال"_s}},
                                                {u"documentary"_s, {7, u"وثائقي"_s}},
                                                {u"religious"_s, {8, u"ديني"_s}},
                                                {u"family"_s, {9, u"عائلي"_s}},
                                                {u"comedy"_s, {10, u"كوميديا"_s}},
                                                {u"lifestyle"_s, {11, u"أسلوب حياة"_s}},
                                                {u"culture"_s, {12, u"ثقافة"_s}},
                                                {u"cooking"_s, {13, u"طبخ"_s}},
                                                {u"education"_s, {14, u"تعليم"_s}},
                                                {u"business"_s, {unranked, u"أعمال"_s}},
                                                {u"weather"_s, {unranked, u"الطقس"_s}},
                                                {u"sports"_s, {unranked, u"رياضة"_s}},
                                                {u"auto"_s, {unranked, u"سيارات"_s}},
                                                {u"outdoor"_s, {unranked, u"الهواء الطلق"_s}},
                                                {u"science"_s, {unranked, u"علوم"_s}},
                                                {u"travel"_s, {unranked, u"سفر"_s}},
                                                {u"legislative"_s, {unranked, u"تشريعي"_s}},
                                                {u"other"_s, {unranked, u"أخرى"_s}}};
    return table;
}

int categoryRank(const QString& key)
{
    const auto it = categories().constFind(key.toLower());
    // This 99 must stay equal to the table's unranked value. Otherwise unknown groups would sort
    // apart from business, sports and the others.
    return it == categories().constEnd() ? 99 : it->rank;
}

QString categoryTitle(const QString& key)
{
    const auto it = categories().constFind(key.toLower());
    // An unknown group keeps its own text, in its original case, as the rail title.
    return it == categories().constEnd() ? key : it->title;
}

// For example, "Kids" (6) sorts before "Other" (99). "Travel" and a provider group "Zapping" (both
// 99) fall back to code-point order.
bool categoryOrder(const QString& a, const QString& b)
{
    const int rankA = categoryRank(a);
    const int rankB = categoryRank(b);
    if (rankA != rankB) return rankA < rankB;
    return text::codePointLess(a, b);
}

bool isWorldCup(const QString& lowerName)
{
    // The phrase scan runs first. The word pass runs only when no phrase occurs.
    if (kWorldCupPhrases.occursIn(lowerName)) return true;
    bool found = false;
    text::forEachWord(QStringView(lowerName), false,
                      [&](QStringView word) { found = found || kWorldCupTokens.contains(word); });
    return found;
}

// The position of the first brand that begins the name or a word after a space; INT_MAX for none.
int featuredScore(const QString& lowerName)
{
    const auto& brands = featuredBrands();
    int best = INT_MAX;
    for (qsizetype at = 0; at < lowerName.size(); ++at) {
        // Only positions that begin a word are tried: the start of the name, or a character after
        // a space.
        if (at > 0 && lowerName[at - 1] != u' ') continue;
        const QStringView rest = QStringView(lowerName).mid(at);
        // `i < best` limits the search to brands ranked above the best so far. For example, in
        // "abu dhabi mbc" the position 0 gives "abu dhabi" (15), then "mbc" at the word start
        // lowers best to 0.
        for (int i = 0; i < best && i < static_cast<int>(brands.size()); ++i) {
            // Comparing the first character is a cheap filter before startsWith.
            if (brands[i][0] == rest[0] && rest.startsWith(brands[i])) best = i;
        }
    }
    return best;
}

using ChannelRefs = std::vector<std::reference_wrapper<const LiveChannel>>;

// lowerNames must run parallel to channels. Channels with no brand are left out entirely.
ChannelRefs featuredChannels(const std::vector<LiveChannel>& channels, const std::vector<QString>& lowerNames)
{
    // The name's view sits beside the score, so comparing two entries reads no channel.
    struct Scored {
        int score;
        QStringView name;
        const LiveChannel* channel;
    };
    std::vector<Scored> scored;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const int score = featuredScore(lowerNames[i]);
        if (score != INT_MAX) scored.push_back({score, channels[i].name, &channels[i]});
    }
    // Ties in score sort by name. stable_sort keeps list order for channels with equal names.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score < b.score;
        return text::codePointLess(a.name, b.name);
    });
    ChannelRefs out;
    out.reserve(scored.size());
    for (const auto& entry : scored) out.push_back(std::cref(*entry.channel));
    return out;
}

// Positions in the channel list standing for a channel id: the first channel with that id.
// Rails mark ids as taken through them, so a repeated id lands in one rail only.
std::vector<std::uint32_t> firstWithSameId(const std::vector<LiveChannel>& channels)
{
    // For example, ids A, B, A give [0, 1, 0]. Positions are kept in 32 bits. The hash keys are
    // views of the channels' ids, so the channels must outlive `seen`.
    std::vector<std::uint32_t> first(channels.size());
    QHash<QStringView, std::uint32_t> seen; // position + 1, so a new entry reads 0
    seen.reserve(static_cast<qsizetype>(channels.size()));
    for (std::size_t i = 0; i < channels.size(); ++i) {
        std::uint32_t& slot = seen[QStringView(channels[i].id)];
        if (slot == 0) slot = static_cast<std::uint32_t>(i) + 1;
        first[i] = slot - 1;
    }
    return first;
}

// Every channel passed to add or isTaken must be an element of the vector given to the
// constructor, because indexOf finds its position by pointer subtraction. The first rail to take
// an id keeps it, so the order of add calls sets precedence.
class RailBuilder {
public:
    explicit RailBuilder(const std::vector<LiveChannel>& channels)
        : m_channels(channels)
        , m_firstWithId(firstWithSameId(channels))
        , m_taken(channels.size(), false)
    {
    }

    // Appends a rail of the channels whose id no earlier rail took; none selected adds no rail.
    // The channels are references into the list the builder was made with.
    template <typename Channels>
    void add(const QString& title, const Channels& channels)
    {
        std::vector<const LiveChannel*> selected;
        for (const LiveChannel& channel : channels) {
            // All channels sharing an id are checked against one flag, the one at their first
            // position.
            const std::uint32_t id = m_firstWithId[indexOf(channel)];
            if (m_taken[id]) continue;
            m_taken[id] = true;
            selected.push_back(&channel);
        }
        // A rail left empty by earlier rails is dropped, together with its title.
        if (selected.empty()) return;
        m_titles.push_back(title);
        m_selected.push_back(std::move(selected));
    }

    bool isTaken(const LiveChannel& channel) const { return m_taken[m_firstWithId[indexOf(channel)]]; }
    // The rails, their channels copied side by side: a rail of tens of thousands of channels is
    // most of a large list's curation.
    std::vector<LiveRail> take()
    {
        // Rails are dealt round-robin: with 3 parts and 5 rails, part 0 copies rails 0 and 3, part
        // 1 copies rails 1 and 4, and part 2 copies rail 2. Each rail is written by one thread
        // only. Capping the part count at the number of rails leaves no idle part, and with no
        // rails it becomes 0, so runParts returns at once.
        std::vector<LiveRail> rails(m_titles.size());
        const std::size_t parts = std::min(iptvparts::partsFor(m_channels.size(), kChannelsPerPart), rails.size());
        iptvparts::runParts(parts, [&](std::size_t part) {
            for (std::size_t i = part; i < rails.size(); i += parts) {
                rails[i].title = m_titles[i];
                rails[i].channels.reserve(m_selected[i].size());
                for (const LiveChannel* channel : m_selected[i]) rails[i].channels.push_back(*channel);
            }
        });
        return rails;
    }

private:
    std::size_t indexOf(const LiveChannel& channel) const
    {
        // This is only meaningful for a reference into m_channels.
        return static_cast<std::size_t>(&channel - m_channels.data());
    }

    const std::vector<LiveChannel>& m_channels;
    std::vector<std::uint32_t> m_firstWithId;
    std::vector<bool> m_taken;                               // by first position of the id
    std::vector<QString> m_titles;                           // of each rail
    std::vector<std::vector<const LiveChannel*>> m_selected; // the channels of each rail
};

// The World Cup test is done once per channel here, so later selections read the flag instead of
// scanning the name again.
struct PoolEntry {
    const LiveChannel* channel;
    bool worldCup;
};

// Whether the text equals the lower-case ASCII key without regard to letter case; texts of another
// length are told apart without comparing.
bool equalsNoCase(const QString& text, QLatin1StringView key)
{
    return text.size() == key.size() && text.compare(key, Qt::CaseInsensitive) == 0;
}

bool isArabicCountry(const std::optional<QString>& country)
{
    // A code that is not two units long is rejected before the hash lookup.
    return country && country->size() == 2 && arabicCountries().contains(*country);
}

bool isEnglishCountry(const std::optional<QString>& country)
{
    return country && country->size() == 2 && englishCountries().contains(*country);
}

// Channels whose group is "undefined" or "shop" are excluded, and so is any channel that is
// neither World Cup nor from a listed country. For example, a channel with country "fr" and no
// World Cup name can appear only in the first rail, which is built from the whole list.
std::vector<PoolEntry> poolOf(const std::vector<LiveChannel>& channels, const std::vector<QString>& lowerNames)
{
    std::vector<PoolEntry> pool;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const LiveChannel& channel = channels[i];
        if (channel.group &&
            (equalsNoCase(*channel.group, "undefined"_L1) || equalsNoCase(*channel.group, "shop"_L1))) {
            continue;
        }
        const bool worldCup = isWorldCup(lowerNames[i]);
        const bool known = isArabicCountry(channel.country) || isEnglishCountry(channel.country);
        if (worldCup || known) pool.push_back({&channel, worldCup});
    }
    return pool;
}

template <typename Keep>
ChannelRefs select(const std::vector<PoolEntry>& pool, Keep keep)
{
    ChannelRefs out;
    for (const auto& entry : pool) {
        if (keep(entry)) out.push_back(std::cref(*entry.channel));
    }
    return out;
}

// Group keys are kept in first-seen order and then stably sorted by category. A channel with no
// group goes under "Other", which lower-cases to "other" and gets rank 99 and the title أخرى. Keys
// differ by case, so "News" and "news" make two rails with the same title.
void addCategoryRails(RailBuilder& rails, const std::vector<PoolEntry>& pool)
{
    std::vector<QString> keys;
    QHash<QString, ChannelRefs> groups;
    for (const auto& entry : pool) {
        // Already-taken channels are skipped here, so a group whose channels all went to earlier
        // rails produces no key.
        if (rails.isTaken(*entry.channel)) continue;
        const QString key = entry.channel->group.value_or(u"Other"_s);
        auto it = groups.find(key);
        if (it == groups.end()) {
            keys.push_back(key);
            it = groups.insert(key, {});
        }
        it->push_back(std::cref(*entry.channel));
    }
    std::stable_sort(keys.begin(), keys.end(), categoryOrder);
    for (const auto& key : keys) rails.add(categoryTitle(key), groups.value(key));
}

} // namespace

// Each part lower-cases one contiguous range and writes only its own slots. For example, 20,000
// channels make 2 parts, covering [0, 10000) and [10000, 20000).
std::vector<QString> IPTVRepository::lowercasedNames(const std::vector<LiveChannel>& channels)
{
    std::vector<QString> names(channels.size());
    const std::size_t parts = iptvparts::partsFor(channels.size(), kChannelsPerPart);
    iptvparts::runParts(parts, [&](std::size_t part) {
        const auto range = iptvparts::rangeOf(channels.size(), parts, part);
        for (std::size_t i = range.begin; i < range.end; ++i) names[i] = text::lowercased(channels[i].name);
    });
    return names;
}

std::vector<LiveRail> IPTVRepository::curate(const std::vector<LiveChannel>& channels)
{
    return curate(channels, lowercasedNames(channels));
}

// lowercasedNames must run parallel to channels. The rails are added in precedence order: brands,
// World Cup, sports group, Arabic countries, then categories from whatever is left.
std::vector<LiveRail> IPTVRepository::curate(const std::vector<LiveChannel>& channels,
                                             const std::vector<QString>& lowercasedNames)
{
    const std::vector<PoolEntry> pool = poolOf(channels, lowercasedNames);
    RailBuilder rails(channels);
    // This rail draws on every channel, not the pool, so it can hold shop, undefined-group or
    // other-country channels.
    rails.add(u"الأشهر"_s, featuredChannels(channels, lowercasedNames));
    // select keeps pool order, which is playlist order.
    rails.add(u"كأس العالم"_s, select(pool, [](const PoolEntry& e) { return e.worldCup; }));
    rails.add(u"رياضة"_s, select(pool, [](const PoolEntry& e) {
                  return e.channel->group && equalsNoCase(*e.channel->group, "sports"_L1);
              }));
    rails.add(u"عربي"_s, select(pool, [](const PoolEntry& e) { return isArabicCountry(e.channel->country); }));
    addCategoryRails(rails, pool);
    // take copies the selected channels out, so the returned rails no longer refer to `channels`.
    return rails.take();
}

} // namespace vezl
