#pragma once
// DubbedCategory: the two shelves of the dubbed-cartoon catalogue, in display order.
#include <QString>

#include <array>
#include <optional>

namespace vezl {

enum class DubbedCategory { cartoon, movies };

inline constexpr std::array<DubbedCategory, 2> allDubbedCategories{DubbedCategory::cartoon, DubbedCategory::movies};

// "cartoon", "movies".
QString toRaw(DubbedCategory category);
std::optional<DubbedCategory> dubbedCategoryFromRaw(const QString& raw);

} // namespace vezl
