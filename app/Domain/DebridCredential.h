#pragma once
// DebridCredential: a stored debrid token and its service. The token is a secret: never log
// or show it.
#include "app/Domain/DebridProvider.h"

#include <QString>

namespace vezl {

struct DebridCredential {
    DebridProvider provider = DebridProvider::realDebrid;
    QString token;
};

} // namespace vezl
