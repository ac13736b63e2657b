// Trakt answers and stored Trakt state on their way into records. The first byte picks the
// reader (modulo 8); the rest is the body. Each read either succeeds or throws TraktDecodeError
// (or the JSON parser's error); stored state and token bytes read as nothing when bad. Anything
// else (a crash, another exception, a date that does not survive a round trip) is a fault.
#include "app/Data/Trakt/TraktDecodeError.h"
#include "app/Data/Trakt/TraktDeviceCode.h"
#include "app/Data/Trakt/TraktHistoryItem.h"
#include "app/Data/Trakt/TraktJson.h"
#include "app/Data/Trakt/TraktJsonReader.h"
#include "app/Data/Trakt/TraktLastActivities.h"
#include "app/Data/Trakt/TraktListItem.h"
#include "app/Data/Trakt/TraktPlaybackItem.h"
#include "app/Data/Trakt/TraktSyncState.h"
#include "app/Data/Trakt/TraktTokenBlob.h"
#include "app/Data/Trakt/TraktTokenResponse.h"
#include "app/Domain/BoundedJson.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace vezl;

namespace {

template <typename T>
void decode(const std::string& body)
{
    try {
        // As the API client reads an answer: nesting past the bound is refused before any reader.
        TraktJsonReader::document<T>(BoundedJson::parse(QByteArrayView(body.data(), qsizetype(body.size()))));
    } catch (const TraktDecodeError&) {
    } catch (const nlohmann::json::exception&) {
    }
}

void dateRoundTrip(const std::string& text)
{
    const auto date = TraktJson::parseDate(text);
    if (!date) return;
    if (TraktJson::parseDate(TraktJson::formatDate(*date)) != date) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 8) {
    case 0: decode<std::vector<TraktHistoryItem>>(body); break;
    case 1: decode<std::vector<TraktPlaybackItem>>(body); break;
    case 2: decode<std::vector<TraktListItem>>(body); break;
    case 3: decode<TraktLastActivities>(body); break;
    case 4:
        decode<TraktDeviceCode>(body);
        decode<TraktTokenResponse>(body);
        break;
    case 5: TraktSyncState::decode(QByteArray::fromStdString(body)); break;
    case 6: TraktTokenBlob::decode(QByteArray::fromStdString(body)); break;
    case 7: dateRoundTrip(body); break;
    }
    return 0;
}
