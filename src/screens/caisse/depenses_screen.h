#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/depense.h"
#include "utils/company_header.h"
#include "widgets/module_list_screen.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace kesoru {

class RecordFormSheet;

// "/depenses": the company's expenses of a period, newest first, their totals in francs, the
// expense form and deletion for those allowed to manage them, the voucher of each expense and
// the period's report for everyone. Local first; the expenses synchronise in the background.
class DepensesScreen : public ModuleList<Depense> {
    Q_OBJECT
public:
    explicit DepensesScreen(QWidget* parent = nullptr);
    ~DepensesScreen() override;

    const std::vector<Depense>& depenses() const { return rows(); }
    double taux() const { return _taux; }
    bool peutGerer() const { return _peutGerer; }
    const CompanyHeader& company() const { return _header; }
    int visibleRowOf(int64_t id) const;

    // "Nouvelle dépense": the form; a saved expense shown in the period prints its voucher.
    RecordFormSheet* _openCreateForm();
    void _deleteDepense(const Depense& depense);
    // The voucher: the ticket on the saved printer, else the PDF; `after` once it is done.
    void _printDepense(const Depense& depense, std::function<void()> after = {});
    void _exporterPdf();

protected:
    void _charger() override;

private:
    void _loadFromLocal();
    void _syncInBackground();
    void _onDepenseSaved(int64_t id);
    std::optional<Depense> _shown(int64_t id) const;

    double _taux = 2800;
    bool _peutGerer = false;
    bool _companyRequested = false;
    CompanyHeader _header;
};

} // namespace kesoru
