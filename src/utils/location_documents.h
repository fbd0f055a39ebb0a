#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/location_reservation.h"
#include "models/location_retour.h"
#include "utils/receipt_output.h"
#include "utils/escpos.h"
#include "viewmodels/location_reservations.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include <optional>
#include <vector>

namespace kesoru::location {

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
