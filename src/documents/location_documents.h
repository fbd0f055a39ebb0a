#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "core/status_tone.h"
#include "models/location_reservation.h"
#include "models/location_retour.h"
#include "utils/receipt_output.h"
#include "utils/escpos.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QDate>
#include <QPageLayout>
#include <QString>

#include <optional>
#include <vector>

namespace kesoru::location {

// ---- What the rental screens and their documents share

// A server field as text: a string as it is, any other value as its JSON, "" when missing.
QString texte(const Json& map, const char* key);
bool estUsd(const QString& devise); // exactly "USD"
QString libelleDevise(const QString& devise); // "USD", else "FC"
// "20.00 USD" (exactly "USD"), else "50000 FC": no grouping.
QString texteMontant(double value, const QString& devise);
QString dateAffichee(const QDate& date); // 14/03/2025
QString dateEnvoyee(const QDate& date);  // 2025-03-14

// A range of days, both included: from the first day at 00:00:00 to the last at 23:59:59 (no
// fraction of a second).
struct Periode {
    QDate debut;
    QDate fin;
};
// "toutes dates confondues", else "01/03/2025 au 07/03/2025".
QString textePeriodeRapport(const std::optional<Periode>& periode);

struct Statut {
    QString label;
    StatusTone ton;
};
Statut statut(const QString& code);
double resteDu(const LocationReservation& r); // total − paid; the deposit plays no part

struct TotauxReservations {
    int nombre = 0;
    double totalFc = 0, payeFc = 0;
    double totalUsd = 0, payeUsd = 0;
};
// Every listed reservation counts, cancelled ones included.
TotauxReservations totaux(const std::vector<LocationReservation>& rows);

struct TotauxRetours {
    int nombre = 0;
    double fraisFc = 0, rembourseFc = 0, ajouteFc = 0;
    double fraisUsd = 0, rembourseUsd = 0, ajouteUsd = 0;
};
TotauxRetours totauxRetours(const std::vector<LocationRetour>& rows);

// ---- The receipts

// One line of a 58 mm ticket before encoding: a text in its style, or a rule of 32 "-".
struct LigneTicket {
    QString text;
    escpos::Style style{};
    bool rule = false;
    bool operator==(const LigneTicket&) const = default;
};

// The dates as the receipts print them: dd/MM/yyyy, or the text as received when it is no date
// (empty when missing); with the time dd/MM/yyyy HH:mm, or "-".
QString dateRecu(const Json& value);
QString dateHeureRecu(const Json& value);
QString dateHeureRecu(const DateTime& when);

// The reservation receipt ("RESERVATION LOCATION"), from the server's detail; `now` is the
// printing time.
std::vector<LigneTicket> lignesTicketReservation(const Json& detail, const CompanyHeader& entete, const DateTime& now);
// The return receipt ("RECU DE RETOUR").
std::vector<LigneTicket> lignesTicketRetour(const Json& detail, const CompanyHeader& entete, const DateTime& now);
// The ticket's bytes on the receipt frame: the code table, the logo, the name line in its own
// style, the other lines, two lines fed, the cut.
QByteArray encoderTicket(const std::vector<LigneTicket>& lignes, const CompanyHeader& entete);

// The receipts as a one-page PDF laid out on the page the print dialog settled on.
QCoro::Task<QByteArray> recuReservationPdf(Json detail, CompanyHeader entete, QPageLayout page);
QCoro::Task<QByteArray> recuRetourPdf(Json detail, CompanyHeader entete, QPageLayout page);
// The page the print dialog proposes: A4 portrait, 2 cm margins.
QPageLayout pageRecu();

// The A4 landscape reports of the rows listed, `periode` as chosen.
QCoro::Task<QByteArray> rapportReservationsPdf(std::vector<LocationReservation> rows, std::optional<Periode> periode);
QCoro::Task<QByteArray> rapportRetoursPdf(std::vector<LocationRetour> rows, std::optional<Periode> periode);
// "reservations_location_2025-03-07.pdf", "retours_location_2025-03-07.pdf" (today).
QString nomRapportReservations(const QDate& today);
QString nomRapportRetours(const QDate& today);

} // namespace kesoru::location
