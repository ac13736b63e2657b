/*
 * Keeps per-title subtitle choices as a map of small string maps, read once from a dictionary in
 * the defaults at construction and rewritten whole after each change. The lookups never change the
 * map. rememberChoice and rememberOff replace a title's whole entry, emit changed, and then
 * persist. A stored value of the wrong shape leaves the map empty and is marked, so UnreadableKeys
 * keeps it aside before persist overwrites it.
 */
#include "app/Data/Persistence/SubtitleMemory.h"

#include <QVariantMap>

namespace vezl {

SubtitleMemory::SubtitleMemory(plat::Defaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_unreadable(defaults)
{
    load();
}

void SubtitleMemory::load()
{
    const QString k = QString::fromLatin1(key);
    // A key that holds something other than a dictionary is noted by UnreadableKeys, and the map
    // stays empty.
    const auto map = m_unreadable.read(k, m_defaults.dictionary(k));
    if (!map) return;
    Map choices;
    for (auto it = map->begin(); it != map->end(); ++it) {
        // A single title of the wrong kind rejects the whole stored value. The partial map is
        // discarded and m_byTitle stays empty.
        if (it.value().typeId() != QMetaType::QVariantMap) {
            m_unreadable.mark(k);
            return;
        }
        const QVariantMap inner = it.value().toMap();
        auto& entry = choices[it.key()];
        for (auto in = inner.begin(); in != inner.end(); ++in) {
            // Each inner value must be a string; one that is not rejects everything, as above.
            if (in.value().typeId() != QMetaType::QString) {
                m_unreadable.mark(k);
                return;
            }
            entry[in.key()] = in.value().toString();
        }
    }
    // Assigned only after every title and value has passed the checks.
    m_byTitle = std::move(choices);
}

std::optional<SubtitleChoice> SubtitleMemory::rememberedChoice(const QString& titleKey) const
{
    if (titleKey.isEmpty()) return std::nullopt;
    const auto it = m_byTitle.find(titleKey);
    if (it == m_byTitle.end()) return std::nullopt;
    const auto& entry = it->second;
    // Any "off" key hides the choice, whatever its value, while isOffPreferred also requires "1".
    if (entry.count(QStringLiteral("off"))) return std::nullopt;
    const auto source = entry.find(QStringLiteral("source"));
    if (source == entry.end()) return std::nullopt;
    // No source means no choice. The language falls back to "ar" when the entry has none.
    SubtitleChoice choice{source->second, std::nullopt, QStringLiteral("ar")};
    if (const auto title = entry.find(QStringLiteral("title")); title != entry.end()) choice.title = title->second;
    if (const auto lang = entry.find(QStringLiteral("lang")); lang != entry.end()) choice.lang = lang->second;
    return choice;
}

bool SubtitleMemory::isOffPreferred(const QString& titleKey) const
{
    if (titleKey.isEmpty()) return false;
    const auto it = m_byTitle.find(titleKey);
    if (it == m_byTitle.end()) return false;
    const auto off = it->second.find(QStringLiteral("off"));
    return off != it->second.end() && off->second == u"1";
}

void SubtitleMemory::rememberChoice(const QString& source, const std::optional<QString>& title, const QString& lang,
                                    const QString& titleKey)
{
    if (titleKey.isEmpty()) return;
    std::map<QString, QString> entry{{QStringLiteral("source"), source}, {QStringLiteral("lang"), lang}};
    // An empty title is not stored, so it reads back as no title.
    if (title && !title->isEmpty()) entry[QStringLiteral("title")] = *title;
    // Replaces the whole entry, which also clears an earlier "off".
    m_byTitle[titleKey] = std::move(entry);
    Q_EMIT changed();
    persist();
}

void SubtitleMemory::rememberOff(const QString& titleKey)
{
    if (titleKey.isEmpty()) return;
    // Drops any remembered source, title and language for the title.
    m_byTitle[titleKey] = {{QStringLiteral("off"), QStringLiteral("1")}};
    Q_EMIT changed();
    persist();
}

void SubtitleMemory::persist()
{
    QVariantMap map;
    for (const auto& [title, entry] : m_byTitle) {
        QVariantMap inner;
        for (const auto& [k, v] : entry) inner.insert(k, v);
        map.insert(title, inner);
    }
    const QString k = QString::fromLatin1(key);
    // An unreadable stored value is kept aside before this first overwrite.
    m_unreadable.beforeWrite(k);
    m_defaults.setDictionary(k, map);
}

} // namespace vezl
