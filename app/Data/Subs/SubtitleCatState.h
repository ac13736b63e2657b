#pragma once
// The SubtitleCat client's shared state, for its own source files only.
#include "app/Data/Subs/SubtitleCatClient.h"
#include "app/Data/Subs/SubtitleHttp.h"

#include <QUrl>

namespace vezl {

struct SubtitleCatClient::State {
    Environment environment;
    std::shared_ptr<plat::HttpClient> http;

    // The origin followed by "/": the Referer and the base of the search results.
    QString root() const { return environment.siteOrigin + u'/'; }

    // https on the site's own host or a subdomain of it.
    bool isOnSite(const QUrl& url) const
    {
        const QUrl origin(environment.siteOrigin);
        return SubtitleHttp::isHttpsOnHost(url, origin.host(), true);
    }
};

} // namespace vezl
