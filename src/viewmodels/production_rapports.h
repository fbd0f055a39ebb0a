#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/product.h"
#include "models/production_mouvement.h"
#include "utils/pdf_helpers.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kesoru::production {

// The header of the production pages: who prints what for which company and period.
struct EnTeteRapport {
    std::optional<Json> company;
    QString succursale;
    QString agent;
    DateTime debut;
    DateTime fin;
};

// The first day of the month of `now` at 00:00 to `now`.
std::pair<DateTime, DateTime> periodeParDefaut(const DateTime& now);
// The company row, the current branch's name and the agent (full name, else user name).
EnTeteRapport chargerEnTete(int64_t companyId, const DateTime& debut, const DateTime& fin);

QString isoDate(const DateTime& d);     // yyyy-MM-dd
QString isoDateTime(const DateTime& d); // yyyy-MM-dd HH:mm:ss
QString formatDateTime(const DateTime& d); // dd/MM/yyyy HH:mm
QString francs(double value);           // whole francs, no separator, " FC"

// The two blocks of a header, as lines: left (company) and right (title, agent, date, period).
QStringList blocGauche(const EnTeteRapport& h);
QStringList blocDroit(const EnTeteRapport& h, const QString& titre, const DateTime& now);

// --- Product stock
// Stocked products (no services), those in stock first, then by nature and name (character codes).
std::vector<Product> produitsEnStock(int64_t companyId, std::optional<int64_t> succursaleId);
QString natureLibelle(const Product& p); // "Matière première" or "Produit fini"
QByteArray stockPdf(const PdfTheme& theme, const EnTeteRapport& h, const std::vector<Product>& produits, const DateTime& now);
QString stockFileName(const DateTime& today);

// --- Production movements
constexpr int64_t kMouvementsListes = 200;
// The movements runs wrote in the period (whole days), newest first, each with `product_name`.
std::vector<Json> mouvementsProduction(int64_t companyId, const DateTime& debut, const DateTime& fin);
struct CellulesMouvement {
    QString date, reference, produit, sens, quantite, valeur;
    bool entree = false;
};
CellulesMouvement cellulesMouvement(const Json& row, const DateTime& now);
QColor couleurSens(bool entree);
QByteArray mouvementsPdf(const PdfTheme& theme, const EnTeteRapport& h, const std::vector<Json>& rows, const DateTime& now);
QString mouvementsFileName(const DateTime& debut, const DateTime& fin);

// --- Production report
struct RapportProduction {
    std::vector<ProductionMouvement> runs; // every run of the period, newest first
    double total = 0;
};
// Reads the runs of the period and the names of their users not yet in `noms`.
RapportProduction chargerRapport(int64_t companyId, const DateTime& debut, const DateTime& fin,
                                 std::map<int64_t, QString>& noms);
QStringList cellulesRun(const ProductionMouvement& run, const std::map<int64_t, QString>& noms);
QByteArray rapportPdf(const PdfTheme& theme, const EnTeteRapport& h, const RapportProduction& rapport,
                      const std::map<int64_t, QString>& noms, const DateTime& now);
QString rapportFileName(const DateTime& debut, const DateTime& fin);

} // namespace kesoru::production
