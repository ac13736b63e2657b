#pragma once
// ProfileBadge: what the bars show of a profile (its avatar, colour and name), without its lock
// code. A default badge has an empty id and stands for no profile.
#include "app/Domain/ProfileRecord.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vezl {

struct ProfileBadge {
    Q_GADGET
    QML_VALUE_TYPE(profileBadge)
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString avatarSymbol MEMBER avatarSymbol CONSTANT)
    Q_PROPERTY(QColor color MEMBER color CONSTANT)
    Q_PROPERTY(bool isKids MEMBER isKids CONSTANT)
public:
    QString id;
    QString name;
    QString avatarSymbol;
    QColor color;
    bool isKids = false;

    static ProfileBadge of(const ProfileRecord& record);
    bool operator==(const ProfileBadge&) const = default;
};

} // namespace vezl
