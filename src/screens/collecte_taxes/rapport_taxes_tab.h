#pragma once

#include "core/json.h"
#include "models/tax_payment_line.h"
#include "viewmodels/taxes_collecte.h"
#include "widgets/module_list_screen.h"


#include <memory>
#include <optional>

class QLabel;

namespace kesoru {

class BusyButton;

// One entry of the report list: the "Total collecté" card, the "Par type de taxe" heading, or a
// tax with its totals.
struct RapportTaxesRow {
    bool heading = false;
    taxes::TotalType total;
    bool grandTotal = false;
};

// The "Rapport" tab: the server's "actif" lines of the window (30 days at first) totalled by
// currency and by tax, shared as a PDF.
class RapportTaxesTab : public ModuleList<RapportTaxesRow> {
    Q_OBJECT
public:
    explicit RapportTaxesTab(QWidget* parent = nullptr);

    QString message() const;
    const std::vector<TaxPaymentLine>& lines() const { return _lu->lines; }
    BusyButton* shareButton() const { return _share; }
    void exportPdf();

private:
    // What a load read besides its rows: shared with the load, which may end after the tab.
    struct Lecture {
        std::vector<TaxPaymentLine> lines;
        QString message;
    };
    static QCoro::Task<std::vector<RapportTaxesRow>> _load(int64_t companyId, ListPeriod window, std::shared_ptr<Lecture> lu);
    void _updateShare();

    QLabel* _message = nullptr;
    BusyButton* _share = nullptr;
    std::shared_ptr<Lecture> _lu = std::make_shared<Lecture>();
    std::optional<Json> _company;
};

} // namespace kesoru
