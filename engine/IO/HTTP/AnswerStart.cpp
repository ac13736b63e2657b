#include "engine/IO/HTTP/AnswerStart.h"

#include "engine/IO/HTTP/ContentRange.h"

namespace brisen {

AnswerStart AnswerStart::of(long status, const std::optional<std::string>& contentRange, int64_t offset,
                            bool wholeBodyAnywhere)
{
    if (status == 200) return {offset == 0 || wholeBodyAnywhere ? Kind::atOffset : Kind::rangeIgnored};
    if (status != 206) return {Kind::noBody};
    const auto first = contentRange ? parseContentRangeFirst(*contentRange) : std::nullopt;
    if (!first) return {Kind::elsewhere};
    return {*first == offset ? Kind::atOffset : Kind::elsewhere, *first};
}

} // namespace brisen
