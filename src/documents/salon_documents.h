#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/salon_paiement_coiffeur.h"
#include "models/salon_service_realise.h"
#include "utils/receipt_output.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace kesoru::salon {

// The payment modes, code then label, in the order the forms offer them.
const QList<std::pair<QString, QString>>& modesPaiement();
// The label of a code; the code itself when it is not one of ours.
QString libelleModePaiement(const QString& code);

// "USD" with 2 decimals, anything else as whole francs "FC".
QString montantDevise(double value, const QString& devise);
// The clock's day, local time.
QDate aujourdhui();
// dd/MM/yyyy HH:mm, local time.
QString formatDateTime(const DateTime& moment);

// From the first day at 00:00:00 to the last at 23:59:59, local time, no fraction of a second.
struct Periode {
    QDate debut;
    QDate fin;
    // The two instants, for tests over many rows.
    struct Bornes {
        DateTime from;
        DateTime to;
        bool contient(const DateTime& moment) const;
    };
    Bornes bornes() const;
    bool contient(const DateTime& moment) const { return bornes().contient(moment); }
    QString texte() const; // "dd/MM/yyyy au dd/MM/yyyy"
};

// The separator line of the receipt lines.
inline const QString kSeparateur = QStringLiteral("---");

// The service receipt's lines: client, chair, stylist, cashier, number and mode, then the amounts.
QStringList serviceReceiptLines(const Json& detail);
// The payout receipt's lines: stylist, cashier, mode, then due before, paid and what is left.
QStringList paiementReceiptLines(const Json& detail);

// The checkout's receipt shows the address (and the phone on the ticket); the history's does not.
enum class FormeRecu { Caisse, Historique };

QByteArray serviceTicketBytes(const Json& detail, const CompanyHeader& company, FormeRecu forme);
QCoro::Task<QByteArray> serviceReceiptPdf(Json detail, CompanyHeader company, FormeRecu forme);
QString serviceReceiptFileName(const Json& detail); // "service_" + numero + ".pdf", made safe

QByteArray paiementTicketBytes(const Json& detail, const CompanyHeader& company);
QCoro::Task<QByteArray> paiementReceiptPdf(Json detail, CompanyHeader company);
inline const QString kPaiementFileName = QStringLiteral("paiement_coiffeur.pdf");

// The A4 landscape reports, as many pages as they need, header and footer on each.
// "HISTORIQUE COIFFAGE": the listed services, over a period or "toutes dates confondues".
QCoro::Task<QByteArray> historiqueCoiffagePdf(std::vector<SalonServiceRealise> services, std::optional<Periode> periode,
                                              QDate today);
QString historiqueCoiffageFileName(QDate today);
// "RAPPORT DES OPÉRATIONS DE COIFFAGE" over the services already kept for the period.
QCoro::Task<QByteArray> rapportOperationsCoiffagePdf(std::vector<SalonServiceRealise> services, Periode periode,
                                                     QDate today);
QString rapportOperationsFileName(QDate today);
// "HISTORIQUE DES PAIEMENTS COIFFEURS" over the payouts already kept for the period.
QCoro::Task<QByteArray> historiquePaiementsCoiffeursPdf(std::vector<SalonPaiementCoiffeur> paiements, Periode periode,
                                                        QDate today);
QString historiquePaiementsFileName(QDate today);

} // namespace kesoru::salon
