#pragma once
// The dubbed-cartoon catalogue's values that routes carry. They belong to the dubbed catalogue
// client; until that client lands they are declared here, where the routes need them, and
// move to it with their equality and hashing unchanged.
#include <QString>

#include <optional>

namespace vezl {

class ValueHasher;

enum class DubbedKind { series, movie };
enum class DubbedCategory { cartoon, movies };

QString toRaw(DubbedKind kind);
QString toRaw(DubbedCategory category);
std::optional<DubbedKind> dubbedKindFromRaw(const QString& raw);
std::optional<DubbedCategory> dubbedCategoryFromRaw(const QString& raw);

// One series of the dubbed catalogue.
struct DubbedSeries {
    QString slug;
    QString id;
    QString title;
    DubbedKind kind = DubbedKind::series;

    void hashInto(ValueHasher& hasher) const;
    friend bool operator==(const DubbedSeries& a, const DubbedSeries& b);
};

} // namespace vezl
