/*
 * Holds the fixed sets a font attachment is classified against, MIME types and dot-less file
 * extensions, each built once on first use and returned by reference.
 */
#include "engine/FontAttachment.h"

namespace brisen {

const std::set<std::string>& FontAttachment::fontMIMEs()
{
    // A function-local static is initialised once, even under concurrent first calls, and lives
    // until program exit.
    static const std::set<std::string> mimes{
        "font/ttf",
        "font/otf",
        "font/sfnt",
        "font/collection",
        "application/x-truetype-font",
        "application/vnd.ms-opentype",
        "application/font-sfnt",
        "application/x-font-ttf",
        "application/x-font-otf",
    };
    return mimes;
}

const std::set<std::string>& FontAttachment::fontExtensions()
{
    static const std::set<std::string> extensions{"ttf", "otf", "ttc"};
    return extensions;
}

} // namespace brisen
