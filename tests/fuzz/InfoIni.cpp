// Info.ini text and the configuration values built from it.
#include "platform/System/ConfigReader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const plat::ConfigReader reader = plat::ConfigReader::fromText(bytes);
    for (const QString& key : reader.keys()) {
        // Keys are trimmed and never empty; every listed key has a value.
        if (key.isEmpty() || key != key.trimmed() || !reader.value(key)) std::abort();
    }
    return 0;
}
