#pragma once

#include "core/date_time.h"

#include <QString>

#include <optional>

// The cash report's ledgers as the screen shows them and the PDF prints them.
namespace kesoru::cash_report {

inline constexpr double kTauxDefaut = 2800;

// One line of a currency's ledger; the first is the opening row.
struct LedgerRow {
    std::optional<int> numero;
    std::optional<DateTime> date;
    QString libelle;
    QString client;
    std::optional<double> entree;
    std::optional<double> sortie;
    double solde = 0;
    bool isSoldeInitial = false;
    QString mode;
};

struct Totals {
    double entreesFc = 0;
    double entreesUsd = 0;
    double sortiesFc = 0;
    double sortiesUsd = 0;
    double soldeFc = 0;
    double soldeUsd = 0;
};

// The treasury key as the PDF names it (no pictograms); the key itself when unknown.
QString modePdfLabel(const QString& key);
// dd/MM/yyyy HH:mm in local time.
QString formatDateTime(const DateTime& at);
// An amount with a fixed number of decimals, "." and no grouping.
QString amountText(double value, int decimals);

} // namespace kesoru::cash_report
