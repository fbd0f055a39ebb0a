#pragma once

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>
#include <vector>

namespace kesoru {

// The A4 period reports of the orders and deliveries: a table on as many pages as it needs, the
// title and period on every page, "Généré le …" at the foot of every page.

// One order as its report prints it.
struct OrderReportLine {
    QString numero;
    QString date; // as the orders list shows it
    QString client;
    QString statut;
    bool usd = false;   // its amounts in dollars, else in francs
    double total = 0;   // in its own currency
    double reste = 0;
    double totalFc = 0; // the same in francs, for the totals
    double resteFc = 0;
};
struct OrdersReport {
    QString filtre; // the label of the filter that kept the orders
    QDate from;
    QDate to;
    std::vector<OrderReportLine> orders;
};
// "RAPPORT DES COMMANDES"; its totals in francs.
QCoro::Task<QByteArray> buildOrdersReportPdf(OrdersReport report);

// One delivery as its report prints it.
struct DeliveryReportLine {
    QString numero;
    QString date; // as the deliveries list shows it
    QString client;
    std::optional<QString> livreur;
    QString statut;
    double total = 0; // francs
};
struct DeliveriesReport {
    QDate from;
    QDate to;
    double taux = 0; // francs to the dollar, for the USD total
    std::vector<DeliveryReportLine> deliveries;
};
// "RAPPORT DES LIVRAISONS"; its total in francs and in dollars.
QCoro::Task<QByteArray> buildDeliveriesReportPdf(DeliveriesReport report);

// "rapport_commandes_2025-03-05.pdf", "rapport_livraisons_2025-03-05.pdf": today's date.
QString commandesReportFileName();
QString livraisonsReportFileName();

} // namespace kesoru
