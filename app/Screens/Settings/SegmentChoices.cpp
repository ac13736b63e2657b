/*
 * Builds a list model with the roles "value" and "label" from each choice, uses the value as each
 * row's key, and fills the rows once in the constructor.
 */
#include "app/Screens/Settings/SegmentChoices.h"

namespace vezl {

SegmentChoices::SegmentChoices(std::vector<SegmentChoice> choices, QObject* parent)
    : RowListModel<SegmentChoice>(
          {{"value", [](const SegmentChoice& c) { return QVariant(c.value); }},
           {"label", [](const SegmentChoice& c) { return QVariant(c.label); }}},
          [](const SegmentChoice& c) { return c.value; }, parent)
{
    setRows(std::move(choices));
}

} // namespace vezl
