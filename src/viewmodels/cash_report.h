#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/user.h"
#include "utils/cash_ledger.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kesoru {

class DatabaseService;

namespace cash_report {

// One movement of money in or out, in its own currency.
struct CashTransaction {
    DateTime date;
    QString client;
    QString libelle;
    bool isEntree = true;
    double montant = 0;
    QString devise; // "FC" or "USD"
    QString mode;   // treasury account key, normalised
};

// An entry of the "Utilisateur" choice.
struct UserChoice {
    int64_t id = 0;
    QString label;
};

struct Filters {
    std::optional<int64_t> vendeur;
    std::optional<QString> compte; // treasury account key
};

// What the report shows for a period and its filters.
struct CashReport {
    std::vector<CashTransaction> transactions; // by date, earliest first
    std::vector<LedgerRow> ledgerFc;
    std::vector<LedgerRow> ledgerUsd;
    Totals totals;
    std::map<QString, double> parModeFc; // money in by mode key
    std::map<QString, double> parModeUsd;
};

// The outcome of a load: the rate and the users are kept even when a later read failed.
struct Loaded {
    std::optional<double> usdRate;
    std::optional<std::vector<UserChoice>> users;
    std::optional<CashReport> report;
    std::optional<QString> error;
};

struct LoadArgs {
    std::optional<int64_t> companyId;
    std::optional<int64_t> succursaleId; // rentals and salon services; none: none of them
    QDate from;
    QDate to;
    Filters filters;
};

// Reads every source of the period from the local database; never throws.
Loaded charger(DatabaseService& db, const LoadArgs& args);

// Who may open the report, and whether he sees only his own operations.
struct Access {
    bool granted = false;
    bool restricted = false;
    std::optional<int64_t> ownId;
};
Access accessOf(const std::optional<User>& user);

// First day 00:00:00 to last day 23:59:59.000, local time.
std::pair<DateTime, DateTime> windowOf(QDate from, QDate to);
// Absent or empty: "cash"; "transfer": "bank"; anything else unchanged.
QString normalizeCompteTresorerie(const std::optional<QString>& compte);
std::vector<LedgerRow> buildLedgerRows(const std::vector<CashTransaction>& sorted, bool usd);
// `usd_rate` of the company row; 2800 when the row or the value is missing, any number otherwise.
double rateOf(const std::optional<Json>& company);

// The seven treasury keys in their order, with the screen's labels.
const std::vector<std::pair<QString, QString>>& modes();
QString modeLabel(const QString& key);    // the key itself when unknown

// A chip of the breakdown by mode, keys in ascending order.
struct ModeChip {
    QString key;
    QString label;
    QString amounts; // "1500 FC + 2.00 USD", empty when both are 0
};
std::vector<ModeChip> modeChips(const CashReport& report);

} // namespace cash_report
} // namespace kesoru
