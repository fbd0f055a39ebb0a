#pragma once

#include "core/status_tone.h"
#include "models/employe.h"
#include "viewmodels/server_operation.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kesoru::enrolement {

// The face pieces an enrolment uses; the employees screen gives its own service's.
struct Visage {
    std::function<QCoro::Task<std::optional<std::vector<double>>>(QString path)> extraire;
    std::function<bool()> modeleEnEchec;
    std::function<std::optional<QString>()> derniereErreur;
};

struct Issue {
    QString message;
    StatusTone ton = StatusTone::Danger;
    bool enregistre = false; // the local row holds the new face
};

inline const QString kModeleAbsent =
    QStringLiteral("Modèle de reconnaissance faciale non installé (voir assets/models/README.md)");
inline const QString kPhotoRefusee = QStringLiteral("Aucun visage net et unique détecté sur la photo, réessayez");

// From the photo taken to the stored face: the embedding, the upload through `op`, and only when
// the server holds it the local row. A lost reply is settled by the employee's `face_embedding`
// in the server's list: recorded when it is the one sent. Every failure is told, none escapes;
// an empty message when `op` was already under way.
QCoro::Task<Issue> enroler(ServerOperation& op, Employe employe, QString photo, Visage visage);

} // namespace kesoru::enrolement
