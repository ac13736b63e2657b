#pragma once
// ArabicToonsSource: where the companion service serves a dubbed item's poster. Pure, any thread.
#include "app/Domain/DubbedKind.h"

#include <QString>

namespace vezl::ArabicToonsSource {

// `baseUrl` (the configured companion address, "HLS_WORKER_URL"; used even when empty) +
// "/dubbed/img?id=" + the id escaped as a query value + "&kind=movie" for a film. The id comes
// from the remote catalogue, so it is escaped: it cannot add parameters or change the path.
QString posterUrl(const QString& id, DubbedKind kind, const QString& baseUrl);

} // namespace vezl::ArabicToonsSource
