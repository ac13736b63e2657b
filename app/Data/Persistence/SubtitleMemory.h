#pragma once
// SubtitleMemory: the subtitle the user chose, or that subtitles were switched off, per title,
// kept in the standard defaults under "subtitle_choice_by_title" (title key to a small map of
// "source", "title", "lang" or "off"). Every change is written at once. Main thread only.
#include "app/Data/Persistence/UnreadableKeys.h"
#include "platform/Storage/Defaults.h"

#include <QObject>
#include <QString>

#include <map>
#include <optional>

namespace vezl {

struct SubtitleChoice {
    QString source;
    std::optional<QString> title;
    QString lang;
    bool operator==(const SubtitleChoice&) const = default;
};

class SubtitleMemory : public QObject {
    Q_OBJECT
public:
    static constexpr const char* key = "subtitle_choice_by_title";

    // `defaults` must outlive the memory.
    explicit SubtitleMemory(plat::Defaults& defaults, QObject* parent = nullptr);

    // Nothing for an empty key, an unknown title or a title whose subtitles were switched off.
    std::optional<SubtitleChoice> rememberedChoice(const QString& titleKey) const;
    bool isOffPreferred(const QString& titleKey) const;
    void rememberChoice(const QString& source, const std::optional<QString>& title, const QString& lang,
                        const QString& titleKey);
    void rememberOff(const QString& titleKey);

Q_SIGNALS:
    void changed();

private:
    using Map = std::map<QString, std::map<QString, QString>>;

    void load();
    void persist();

    plat::Defaults& m_defaults;
    UnreadableKeys m_unreadable;
    Map m_byTitle;
};

} // namespace vezl
