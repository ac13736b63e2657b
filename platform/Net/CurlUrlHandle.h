#pragma once
// An owned curl URL handle, freed with curl_url_cleanup.
#include <curl/curl.h>

#include <memory>

namespace plat {

struct CurlUrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrlHandle = std::unique_ptr<CURLU, CurlUrlFree>;

} // namespace plat
