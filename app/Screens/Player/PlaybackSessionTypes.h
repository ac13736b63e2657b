#pragma once
// The playback session's types (app/Player) under their own names in QML, so the player's views
// declare what they take (`required property PlayerModel player`) and the page builds its model
// (`PlayerModel { app: theApp }`).
#include "app/Player/PiPController.h"
#include "app/Player/PiPModel.h"
#include "app/Player/PlayerModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vezl {

struct PlayerModelType {
    Q_GADGET
    QML_FOREIGN(vezl::PlayerModel)
    QML_NAMED_ELEMENT(PlayerModel)
};

struct PiPControllerType {
    Q_GADGET
    QML_FOREIGN(vezl::PiPController)
    QML_NAMED_ELEMENT(PiPController)
    QML_UNCREATABLE("The player model opens the panel.")
};

struct PiPModelType {
    Q_GADGET
    QML_FOREIGN(vezl::PiPModel)
    QML_NAMED_ELEMENT(PiPModel)
    QML_UNCREATABLE("The picture-in-picture controller owns the one model.")
};

struct UpNextTargetType {
    Q_GADGET
    QML_FOREIGN(vezl::UpNextTarget)
    QML_VALUE_TYPE(upNextTarget)
};

} // namespace vezl
