#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/salon_service_realise.h"
#include "models/vente.h"
#include "utils/pdf_helpers.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace kesoru {

// One sold line of the report: its sale (an index into the sales) and the line.
struct LigneArticle {
    size_t vente = 0;
    VenteDetail detail;
};

// What the sales report of a period shows and prints, read from the local database.
struct RapportVentesData {
    bool isAdmin = false;
    Json company = Json::object();
    double rate = 2800;
    std::vector<Vente> ventes; // newest first
    std::vector<LigneArticle> lignes;
    std::map<int64_t, QString> caissiers;
    double totalFc = 0;
    double totalUsd = 0;
    std::vector<SalonServiceRealise> services;
    double salonFc = 0;
    double salonUsd = 0;

    bool isEmpty() const { return ventes.empty() && services.empty(); }
    QString caissier(std::optional<int64_t> userId) const; // "—" when none
};

namespace rapport_ventes {
// In the period: strictly after `debut`, strictly before `fin` plus 24 hours.
bool inPeriod(const DateTime& at, const DateTime& debut, const DateTime& fin);
// Sales of every branch, salon services of the login branch; a cashier who is not an
// administrator sees only what they recorded. Throws on a database failure.
RapportVentesData charger(const DateTime& debut, const DateTime& fin);
QString titre(const DateTime& debut, const DateTime& fin);   // "Rapport du 1/5/2025 au 31/5/2025"
QString fileName(const DateTime& debut, const DateTime& fin); // "rapport_ventes_01-05-2025_31-05-2025.pdf"
QString formatDateHeure(const DateTime& d);                   // dd/MM/yyyy HH:mm
QString montantService(const SalonServiceRealise& s);         // "12.50 USD" or "15000 FC"
// The A4 report.
QByteArray renderPdf(const PdfTheme& theme, const RapportVentesData& data, const DateTime& debut, const DateTime& fin);
QCoro::Task<QByteArray> buildPdf(RapportVentesData data, DateTime debut, DateTime fin);
} // namespace rapport_ventes

} // namespace kesoru
