// The subtitle output of the current item: the cues of the subtitle stream the player shows.
#include "engine/Native/SystemPlayerHost.h"

#include <QObject>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace brisen {

namespace {

// GStreamer's text output is Pango markup: tags for styling, the XML entities for the
// characters markup uses. The overlay shows plain text.
std::string plainTextOfMarkup(const std::string& markup)
{
    static const std::array<std::pair<std::string_view, char>, 5> entities{
        {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
    std::string text;
    text.reserve(markup.size());
    for (size_t i = 0; i < markup.size();) {
        if (markup[i] == '<') {
            const size_t close = markup.find('>', i);
            if (close == std::string::npos) break;
            i = close + 1;
            continue;
        }
        if (markup[i] == '&') {
            const std::string_view rest(markup.data() + i, markup.size() - i);
            const auto entity = std::find_if(entities.begin(), entities.end(),
                                             [&](const auto& e) { return rest.substr(0, e.first.size()) == e.first; });
            if (entity != entities.end()) {
                text += entity->second;
                i += entity->first.size();
                continue;
            }
        }
        text += markup[i++];
    }
    return text;
}

} // namespace

void SystemPlayerHost::installSubtitleObserver(plat::PlayerItem* item, QObject* context)
{
    subtitleCue = std::nullopt;
    QObject::connect(item, &plat::PlayerItem::subtitleOutput, context,
                     [this](const QString& text, double start, double duration) {
                         subtitleCue = NativeSubtitleCue{plainTextOfMarkup(text.toStdString()), start, start + duration};
                     });
}

} // namespace brisen
