#pragma once

#include <optional>
#include <string>

namespace brisen {

// What the demuxer needs to know of a source URL to pick its reader: the scheme (lower-cased,
// empty for a bare path) and, for a local file, its file-system path.
class SourceURL {
public:
    explicit SourceURL(const std::string& url);

    const std::string& scheme() const { return scheme_; }
    bool isHTTP() const { return scheme_ == "http" || scheme_ == "https"; }
    // The path of a "file:" URL ("file:///a/b%20c" gives "/a/b c"; the host must be empty or
    // "localhost") or of an absolute path; none for anything else.
    const std::optional<std::string>& filePath() const { return filePath_; }
    // The lower-cased extension of the URL's path, without query and fragment.
    std::string pathExtension() const;

private:
    std::string url_;
    std::string scheme_;
    std::optional<std::string> filePath_;
};

} // namespace brisen
