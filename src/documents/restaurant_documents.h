#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/restaurant_order.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The restaurant's A4 documents: the bill ("ADDITION") of a waiter's order and the pro forma of
// the direct-sale cart, whose long tables flow onto further pages under their heading row, and
// the kitchen's report of a period.
namespace kesoru::restaurant {

// The kitchen statuses of an order.
inline const QString kEnPreparation = QStringLiteral("en_preparation");
inline const QString kPretAServir = QStringLiteral("pret_a_servir");
inline const QString kServi = QStringLiteral("servi");

// An ISO date-time of the mirror (a blank in place of the "T" too); none when missing or unreadable.
std::optional<QDateTime> lireDateHeure(const std::optional<QString>& text);
// "dd/MM/yyyy HH:mm"; "-" when missing; the text itself when unreadable.
QString formatDateHeureFr(const std::optional<QString>& text);
// The report's Statut: the two labels without their emoji, the stored value otherwise, "-" for none.
QString statutRapport(const std::optional<QString>& kitchenStatus);

// An ISO date-time as 03/07/2025 09:05; "-" for none or empty; any other text as it is.
QString fmtDateCommande(const std::optional<QString>& text);
// "$2.50" in dollars, "1500 FC" otherwise.
QString montantAddition(double amount, const QString& currencyCode);
// The cart's franc total rounded up to a whole franc.
double totalAPayer(double totalFc);

QCoro::Task<QByteArray> buildAdditionPdf(Json company, RestaurantOrder order);

struct LigneProForma {
    QString nom;
    int64_t quantite = 0;
    double prixFc = 0;
};
struct ProForma {
    Json company;
    std::optional<QString> tableNumero; // none without a chosen table
    std::optional<QString> serveur;     // full name of the waiter chosen, none without one
    std::vector<LigneProForma> lignes;
    double totalFc = 0;
    DateTime date;
};
QCoro::Task<QByteArray> buildProFormaPdf(ProForma doc);

// "RAPPORT CUISINE": the kitchen's orders of a period, one row each in the order given, the
// header on every page, "Page n/N", and the count of orders at the end. No amounts.
QCoro::Task<QByteArray> buildRapportCuisinePdf(Json company, std::vector<RestaurantOrder> orders, QDate from, QDate to);

} // namespace kesoru::restaurant
