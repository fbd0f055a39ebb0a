/*
 * Builds the sales report of a period. charger reads the sales, their lines, the salon services
 * and the names of their authors into one data object, adding up the totals as it keeps each
 * record. renderPdf then prints from that object alone, with no further query, and buildPdf hands
 * it to a worker. Sold lines refer to their sale by its index in the list of sales, so that list
 * must not be reordered or shortened once the lines are loaded.
 */
#include "viewmodels/rapport_ventes.h"

#include "core/readers.h"
#include "models/user.h"
#include "services/auth_service.h"
#include "services/database/company_store.h"
#include "services/database/sales_store.h"
#include "services/database/salon_store.h"
#include "services/database/user_store.h"
#include "utils/document_layout.h"
#include "utils/money_format.h"
#include "utils/pdf_helpers.h"
#include "utils/report_pdf.h"
#include "viewmodels/historique_ventes.h"

namespace kesoru {

// A record without an author and an author whose name was not loaded both show a dash, so callers
// need not check first.
QString RapportVentesData::caissier(std::optional<int64_t> userId) const {
    if (!userId) return QStringLiteral("—");
    const auto it = caissiers.find(*userId);
    return it == caissiers.end() ? QStringLiteral("—") : it->second;
}

namespace rapport_ventes {

namespace {
QString dayMonthYear(const DateTime& d) { return QStringLiteral("%1/%2/%3").arg(d.day()).arg(d.month()).arg(d.year()); }
} // namespace

bool inPeriod(const DateTime& at, const DateTime& debut, const DateTime& fin) {
    // With `fin` at midnight on 31 May, the whole of 31 May is in and 1 June 00:00 is out. A `fin`
    // at 10:00 would reach 10:00 the next day, so callers choose the end by its time as well as
    // its date.
    return at > debut && at < fin.addSeconds(24 * 3600);
}

RapportVentesData charger(const DateTime& debut, const DateTime& fin) {
    RapportVentesData data;
    const AuthService& auth = AuthService::instance();
    const std::optional<User> user = auth.getCurrentUser();
    data.isAdmin = user && user->isAdmin();
    // An id here limits both loops below to the records of that cashier; an administrator gets
    // none and sees everyone's.
    const std::optional<int64_t> caissier = user && !data.isAdmin ? std::optional<int64_t>(user->id) : std::nullopt;
    const std::optional<int64_t> companyId = auth.getCompanyId();
    // Without a company the result is empty apart from the administrator flag, and the rate keeps
    // its default.
    if (!companyId) return data;

    if (auto company = CompanyStore().getCompanyLocal(*companyId)) data.company = std::move(*company);
    const Json* rate = lookup(data.company, "usd_rate");
    // A rate that is missing, not a number, zero or negative gives way to 2800, so the division
    // for the dollar total never meets zero. At 2800, 280000 FC make 100 USD.
    data.rate = rate && rate->is_number() && rate->get<double>() > 0 ? rate->get<double>() : 2800;

    // Only the days of the period are read, not the whole history: the period runs a day past
    // `fin`, and a date stored with a zone may read a day ahead.
    SalesStore sales;
    for (Vente& v : sales.getVentesOfDays(*companyId, debut.startOfDay(), fin.addDays(2))) {
        // The days read are wider than the period, so this exact test decides; totals are added
        // only after both filters.
        if (v.cancelled || !inPeriod(v.dateVente, debut, fin)) continue;
        if (caissier && v.createdBy != *caissier) continue;
        data.totalFc += v.totalTtc;
        data.ventes.push_back(std::move(v));
    }
    data.totalUsd = data.totalFc / data.rate;

    UserStore users;
    const auto nameOf = [&](int64_t id) {
        // Each name is read once however many records share the author.
        if (!data.caissiers.count(id)) data.caissiers[id] = users.getUserDisplayName(id);
    };
    // Runs once the list of sales is complete, so index i stays right for the lines. An index also
    // survives a copy or move of the data, which a pointer to a sale might not.
    for (size_t i = 0; i < data.ventes.size(); ++i) {
        nameOf(data.ventes[i].createdBy);
        for (VenteDetail& d : sales.getVenteDetails(*data.ventes[i].id)) data.lignes.push_back({i, std::move(d)});
    }

    if (const std::optional<int64_t> branch = auth.getSuccursaleId()) {
        for (SalonServiceRealise& s : SalonStore().getAllSalonServicesRealises(*branch, *companyId)) {
            if (!inPeriod(s.createdAt, debut, fin)) continue;
            // The author of a service is optional; one without an author does not equal the
            // cashier's id and is skipped for a cashier.
            if (caissier && s.createdBy != caissier) continue;
            (s.devise == QLatin1String("USD") ? data.salonUsd : data.salonFc) += s.prix;
            if (s.createdBy) nameOf(*s.createdBy);
            data.services.push_back(std::move(s));
        }
    }
    return data;
}

QString titre(const DateTime& debut, const DateTime& fin) {
    return QStringLiteral("Rapport du ") + dayMonthYear(debut) + QStringLiteral(" au ") + dayMonthYear(fin);
}

QString fileName(const DateTime& debut, const DateTime& fin) {
    QString name = QStringLiteral("rapport_ventes_") + historique::formatDateShort(debut) + QStringLiteral("_") +
                   historique::formatDateShort(fin) + QStringLiteral(".pdf");
    // The short dates contain slashes, which would read as folders in a path.
    return name.replace(QLatin1Char('/'), QLatin1Char('-'));
}

QString formatDateHeure(const DateTime& d) { return historique::formatDate(d); }

QString montantService(const SalonServiceRealise& s) {
    // Same test as the salon totals in charger: exactly "USD" is dollars with two decimals,
    // anything else is whole francs.
    return s.devise == QLatin1String("USD") ? money::fixe(s.prix, 2) + QStringLiteral(" USD")
                                            : money::fixe(s.prix, 0) + QStringLiteral(" FC");
}

QByteArray renderPdf(const PdfTheme& theme, const RapportVentesData& data, const DateTime& debut, const DateTime& fin) {
    ReportWriter report(theme);
    // The count is of sold lines, not sales: two sales of three lines each give 6. The total
    // covers sales alone; salon amounts appear in their own section.
    report.standardHeader(data.company, QStringLiteral("RAPPORT DE VENTES"),
                          QStringLiteral("Du ") + historique::formatDateShort(debut) + QStringLiteral(" au ") +
                              historique::formatDateShort(fin),
                          QStringLiteral("%1 article(s) - Total: ").arg(data.lignes.size()) + money::fixe(data.totalFc, 0) +
                              QStringLiteral(" FC"));
    report.setFooter(reportGeneratedText());

    ReportTable lignes;
    lignes.columns = {{QStringLiteral("Article"), 3}, {QStringLiteral("Date et heure"), 2},
                      {QStringLiteral("Total vente"), 2}, {QStringLiteral("Caissier"), 2}};
    for (const LigneArticle& l : data.lignes) {
        const Vente& v = data.ventes[l.vente];
        // A line whose product name is missing or empty prints as "Produit".
        const QString name = l.detail.productName && !l.detail.productName->isEmpty() ? *l.detail.productName
                                                                                       : QStringLiteral("Produit");
        lignes.rows.push_back({name, historique::formatDate(v.dateVente),
                               money::fixe(l.detail.totalPrice, 0) + QStringLiteral(" FC"), data.caissier(v.createdBy)});
    }
    report.table(lignes);

    if (!data.services.empty()) {
        report.space(16);
        report.text(QStringLiteral("Services coiffure (salon)"), 12, true);
        // Francs and dollars stay separate here, with no conversion between them.
        report.text(QStringLiteral("%1 opération(s) - FC: ").arg(data.services.size()) + money::fixe(data.salonFc, 0) +
                        QStringLiteral(" · USD: ") + money::fixe(data.salonUsd, 2),
                    9);
        report.space(4);
        ReportTable services;
        services.columns = {{QStringLiteral("Service")}, {QStringLiteral("Coiffeur")}, {QStringLiteral("Date et heure")},
                            {QStringLiteral("Montant")}, {QStringLiteral("Caissier")}};
        for (const SalonServiceRealise& s : data.services)
            services.rows.push_back({s.serviceNom, s.coiffeurNom, formatDateHeure(s.createdAt), montantService(s),
                                     data.caissier(s.createdBy)});
        report.table(services);
    }
    return report.render();
}

QCoro::Task<QByteArray> buildPdf(RapportVentesData data, DateTime debut, DateTime fin) {
    // The data is moved along because it can hold many sales and lines.
    return layOutOnWorker(&renderPdf, std::move(data), debut, fin);
}

} // namespace rapport_ventes
} // namespace kesoru
