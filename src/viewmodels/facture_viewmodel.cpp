/*
 * Gathers everything one stored sale's invoice shows and turns it into a PDF. load() fills _data
 * piece by piece, beginning with the sale, because the lines, client and cashier are all read
 * through it. shareFileName() and buildPdf() work from that same _data, so they belong after
 * load() has finished.
 */
#include "viewmodels/facture_viewmodel.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/sqlite_helpers.h"
#include "services/auth_service.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/database/sales_store.h"
#include "services/database/user_store.h"
#include "utils/pdf_helpers.h"

namespace kesoru {

FactureViewModel::FactureViewModel(int64_t venteId) : _venteId(venteId) {}

QString FactureViewModel::shareFileName() const {
    return QStringLiteral("facture_") + _data.vente.numeroVente + QStringLiteral(".pdf");
}

QCoro::Task<void> FactureViewModel::load() {
    _loading = true;
    try {
        const std::optional<int64_t> companyId = AuthService::instance().getCompanyId();
        if (companyId) {
            SalesStore sales;
            if (std::optional<Vente> vente = sales.getVenteById(_venteId, *companyId)) {
                _data.vente = std::move(*vente);
                // Set before the remaining reads: if one of them throws, the sale still counts as
                // found and _data keeps what came before the failure.
                _hasVente = true;
                _data.lines = sales.getVenteDetails(_venteId);
                if (std::optional<Json> company = CompanyStore().getCompanyLocal(*companyId)) _data.company = *company;
                _data.logo = co_await loadCompanyLogoBytes(_data.company);
                if (_data.vente.clientId) {
                    // This inner try confines a failed client read to the client, so the cashier's
                    // name below is still read.
                    try {
                        const auto rows = sqlite::query(DatabaseService::instance().database(),
                                                        "SELECT * FROM clients WHERE id = ?", {*_data.vente.clientId});
                        if (!rows.empty()) _data.client = rows.front();
                    } catch (const std::exception&) {
                        // The invoice reads "Anonyme" then.
                    }
                }
                _data.cashierName = UserStore().getUserDisplayName(_data.vente.createdBy);
            }
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur chargement facture: ") + QString::fromUtf8(e.what()));
    }
    // Reached after a caught failure too, so an error cannot leave the invoice in its loading
    // state.
    _loading = false;
}

QCoro::Task<QByteArray> FactureViewModel::buildPdf(std::optional<QPageLayout> overridePageFormat) const {
    co_return co_await buildFacturePdfBytes(_data, _format, std::move(overridePageFormat), Clock::now());
}

} // namespace kesoru
