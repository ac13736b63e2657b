#pragma once
// ContinueWatchingModel: the profile's unfinished titles for the continue-watching rail, read
// afresh from the progress store whenever its entries change (the store orders and limits
// them), one row per entry identified by its progress key.
//
// The watched fraction is progress / duration, at most 1, and 0 when the duration is not above
// 0, the quotient is not above 0, or the position is not a finite number. Main thread.
#include "app/Data/Persistence/ProgressRepository.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vezl {

class ContinueWatchingModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home screen lists the profile's unfinished titles.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        TitleRole,    // "" when absent
        ImageUrlRole, // the background, else the poster, else ""
        FractionRole,
    };
    Q_ENUM(Role)

    explicit ContinueWatchingModel(ProgressRepository& progress, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_entries.size()); }
    const ProgressEntry* at(int row) const;

    static double fraction(const ProgressEntry& entry);

Q_SIGNALS:
    void countChanged();

private:
    void refresh();

    ProgressRepository& m_progress;
    std::vector<ProgressEntry> m_entries;
};

} // namespace vezl
