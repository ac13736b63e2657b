#pragma once
// SegmentChoices: the choices of a segmented row or a menu, in screen order: the value the
// preference stores and its label. The value is each row's identity.
#include "app/UI/RowListModel.h"

#include <QString>

#include <vector>

namespace vezl {

struct SegmentChoice {
    QString value;
    QString label;
};

class SegmentChoices : public RowListModel<SegmentChoice> {
public:
    explicit SegmentChoices(std::vector<SegmentChoice> choices, QObject* parent = nullptr);
};

} // namespace vezl
