#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/employe.h"
#include "utils/pdf_helpers.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kesoru::presence {

// One employee's day: the earliest entry, the latest other punch, the ways they punched.
struct LigneRapportPresence {
    int64_t employeId = 0;
    QString nom;
    QString jour; // yyyy-MM-dd
    std::optional<QTime> entree;
    std::optional<QTime> sortie;
    QStringList methodes;
};

struct HeuresAttendues {
    std::optional<QString> arrivee;
    std::optional<QString> depart;
};

// "08:00:00" → "08:00"; a shorter text stays as written, empty or missing gives none.
std::optional<QString> normalizeHeure(const std::optional<QString>& heure);
HeuresAttendues heuresAttendues(const std::optional<Json>& company);

// Punches are sent with the employee's server id, so the names are keyed by `sync_id`.
std::map<QString, QString> nomsParIdServeur(const std::vector<Employe>& employes);

// The server's punches in the order received, one line per employee and day, newest day first,
// then by name. An unreadable `date_pointage` throws: the report would be wrong, not shorter.
std::vector<LigneRapportPresence> lignes(const Json& records, const std::map<QString, QString>& noms);

// Texts compared as written: an expected time without its leading zero does not compare as a clock.
bool estEnRetard(const LigneRapportPresence& ligne, const HeuresAttendues& heures);
bool estPartiAvant(const LigneRapportPresence& ligne, const HeuresAttendues& heures);

struct Document {
    std::vector<LigneRapportPresence> lignes;
    HeuresAttendues heures;
    QDate debut;
    QDate aujourdhui;
    DateTime maintenant;
};
QByteArray buildPdf(const Document& doc, const PdfTheme& theme);
QString fileName(QDate today); // rapport_presence_yyyy-MM-dd.pdf

// The whole report from the kiosk's menu, as the user is told about it.
struct Outcome {
    enum class Kind { NoCompany, Offline, Empty, Failed, Ready };
    Kind kind = Kind::NoCompany;
    QString message; // the snack bar's text
    QByteArray pdf;
    QString fileName;
};
inline const QString kOffline = QStringLiteral("Connexion internet requise pour générer le rapport.");
inline const QString kEnCours = QStringLiteral("Génération du rapport...");
inline const QString kVide = QStringLiteral("Aucun pointage à exporter pour ce mois.");
inline const QString kEchec = QStringLiteral("Erreur génération rapport : ");

// The month's punches from the server (token, first of the month to today), the names and the
// expected times from the local rows. `online` is asked first; nothing goes out offline.
QCoro::Task<Outcome> generer(std::optional<int64_t> companyId, bool online);
// After the connection is known: the request and the document.
QCoro::Task<Outcome> genererEnLigne(int64_t companyId);

} // namespace kesoru::presence
