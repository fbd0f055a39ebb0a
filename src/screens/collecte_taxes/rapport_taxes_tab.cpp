/*
 * Totals a company's active tax payments over a date window, by currency and by tax, and exports
 * them as a PDF. A static coroutine tries to refresh from the server, then builds the rows from
 * the local store and leaves the payment lines in a record shared with the tab. The total card,
 * the share button and the PDF all work from those lines, so they must be in place before the rows
 * are shown.
 */
#include "screens/collecte_taxes/rapport_taxes_tab.h"

#include "screens/collecte_taxes/taxes_frame.h"
#include "screens/sector/document_output.h"
#include "services/auth_service.h"
#include "services/database/company_store.h"
#include "services/database/tax_store.h"
#include "theme/busy_button.h"
#include "theme/kesoru_tokens.h"
#include "documents/tax_reports.h"
#include "documents/tax_thermal_ticket.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kesoru {

// The empty text is blank because a completed read always yields at least the total card.
RapportTaxesTab::RapportTaxesTab(QWidget* parent)
    : ModuleList<RapportTaxesRow>(taxes_frame::windowOptions({.title = QStringLiteral("Rapport"),
                                                              .objectName = QStringLiteral("RapportTaxesTab"),
                                                              .emptyText = QString()},
                                                             30),
                                  parent) {
    _message = taxes_frame::addMessageBox(this);
    setLoader([this](ListPeriod window) -> QCoro::Task<std::vector<RapportTaxesRow>> {
        taxes_frame::setMessage(_message, QString());
        _lu->message.clear();
        const std::optional<int64_t> companyId = AuthService::instance().getCompanyId();
        if (!companyId) {
            // Nothing read, nothing said: the lines stay as they were.
            return [](std::vector<RapportTaxesRow> kept) -> QCoro::Task<std::vector<RapportTaxesRow>> { co_return kept; }(rows());
        }
        _company = CompanyStore().getCompanyLocal(*companyId);
        return _load(*companyId, window, _lu);
    });
    connect(this, &ModuleListScreen::loaded, this, [this] { taxes_frame::setMessage(_message, _lu->message); });
    setFormatter([this](const RapportTaxesRow& r) {
        CardView c;
        // The total row is only a marker with no figures of its own: amounts and count are worked
        // out from `_lu->lines` each time the card is formatted. With no payments it shows "0" and
        // "0 paiement(s)".
        if (r.grandTotal) {
            // The period's totals head the list and scroll with it.
            const QString totals = taxes::texteTotaux(taxes::totauxParDevise(_lu->lines));
            c.title = QStringLiteral("Total collecté");
            c.icon = QStringLiteral("payments");
            c.amount = totals.isEmpty() ? QStringLiteral("0") : totals;
            c.amountTone = StatusTone::Success;
            c.trailing = QString::number(_lu->lines.size()) + QStringLiteral(" paiement(s)");
            c.trailingTone = StatusTone::Neutral;
            return c;
        }
        if (r.heading) {
            c.title = QStringLiteral("Par type de taxe");
            c.style = CardStyle::Heading;
            return c;
        }
        c.title = r.total.taxe;
        c.trailing = taxes::texteTotaux(r.total.totaux);
        c.icon = QStringLiteral("receipt_long");
        return c;
    });
    _share = taxes_frame::addShareButton(this);
    connect(_share, &QPushButton::clicked, this, [this] { exportPdf(); });
    connect(_share, &BusyButton::busyChanged, this, [this] { _updateShare(); });
    connect(this, &ModuleListScreen::loaded, this, [this] { _updateShare(); });
    // Neither signal has fired yet, so the button's first state has to be set by hand.
    _updateShare();
}

QString RapportTaxesTab::message() const { return _message->isHidden() ? QString() : _message->text(); }

// The lines are replaced only at the end of a load, so until then they still belong to the
// previous read; hence the isLoading() test.
void RapportTaxesTab::_updateShare() { _share->setEnabled(!_share->isBusy() && !_lu->lines.empty() && !isLoading()); }

// This is public and can be called without the button, so it checks for lines itself. The closure
// gets its own copies of the lines and the company, and a later reload cannot change what is
// printed.
void RapportTaxesTab::exportPdf() {
    if (_lu->lines.empty()) return;
    const ListPeriod p = period();
    std::vector<TaxPaymentLine> lines = _lu->lines;
    std::optional<Json> company = _company;
    DocumentOutput::share(this, _share, [lines, company, p] { return buildRapportTaxesPdf(lines, company, p.from, p.to); },
                          taxes::nomFichierRapport(p.from, p.to));
}

// Neither being offline nor a failed fetch ends the load: each only chooses a message, and the
// totals are then made from what the store holds.
QCoro::Task<std::vector<RapportTaxesRow>> RapportTaxesTab::_load(int64_t companyId, ListPeriod window,
                                                                  std::shared_ptr<Lecture> lu) {
    AuthService& auth = AuthService::instance();
    QString message;
    QCoro::Task<bool> probing = auth.hasInternet();
    if (co_await probing) {
        QCoro::Task<SyncResult> fetching = taxes::recupererHistorique(window.from, window.to);
        if (co_await fetching == SyncResult::error) message = taxes::kErreurRapport;
    } else {
        message = taxes::kRapportHorsLigne;
    }
    std::vector<TaxPaymentLine> lines = taxes::lignesActives(
        TaxStore().getAllTaxPaymentLines(companyId, taxes::jourIso(window.from), taxes::jourIso(window.to)));
    std::vector<RapportTaxesRow> rows;
    RapportTaxesRow totals;
    totals.grandTotal = true;
    rows.push_back(totals);
    const std::vector<taxes::TotalType> parType = taxes::totauxParType(lines);
    // The braces fill `heading` then `total` by position and leave `grandTotal` false, so the
    // order of the struct's fields matters here. Two taxes give four rows: total, heading and one
    // per tax. No payments give the total alone.
    if (!parType.empty()) rows.push_back({true, {}});
    for (const taxes::TotalType& t : parType) rows.push_back({false, t});
    // The lines are moved only once the totals by tax have been computed from them, and before the
    // rows are returned, since formatting the total card needs them.
    lu->lines = std::move(lines);
    lu->message = message;
    co_return rows;
}

} // namespace kesoru
