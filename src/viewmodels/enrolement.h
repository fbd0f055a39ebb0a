#pragma once

#include "core/status_tone.h"
#include "models/employe.h"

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

// From the photo taken to the stored face: the embedding, the upload, and only when the server
// took it the local row. Every failure is told, none escapes.
QCoro::Task<Issue> enroler(Employe employe, QString photo, Visage visage);

} // namespace kesoru::enrolement
