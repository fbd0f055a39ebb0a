#pragma once

#include "core/json.h"
#include "models/pending_tax_reversement.h"
#include "models/tax_reversement.h"
#include "screens/collecte_taxes/taxes_frame.h"
#include "viewmodels/taxes_registres.h"
#include "widgets/module_list_screen.h"


#include <memory>
#include <optional>

class QLabel;

namespace kesoru {

class BusyButton;
class RecordFormSheet;

// One remittance card: queued here, or the server's with its expected amount and difference.
struct ReversementRow {
    bool enAttente = false;
    TaxReversement serveur;
    PendingTaxReversement file;
};

// "Rapprocher": administrators record what an agent handed over for a period; the queued
// remittances first, then the server's. Others see the lock.
class RapprocherTab : public ModuleList<ReversementRow> {
    Q_OBJECT
public:
    explicit RapprocherTab(QWidget* parent = nullptr);

    QString banner() const;
    bool isAdministrator() const { return _admin; }
    const taxes::Rapprochements& lists() const { return _loaded; }
    // Null without an agent ("Aucun agent disponible (synchronisez d'abord en ligne).").
    RecordFormSheet* openAddForm();
    // The estimate the open form shows now.
    QString estimateText() const;

private:
    std::vector<ReversementRow> _read();
    void _syncInBackground();
    // The estimate of what the form holds.
    void _updateEstimate(const PendingTaxReversement& typed);

    QLabel* _banner = nullptr;
    QLabel* _estimate = nullptr; // the open form's, none once it closed
    bool _admin = false;
    taxes::Rapprochements _loaded;
};

// "Historique" and "Rapport": the remittances whose period meets the window (30 days at first),
// after a tax synchronisation; the report lists only the server's and shares them as a PDF.
class ReversementsTab : public ModuleList<ReversementRow> {
    Q_OBJECT
public:
    ReversementsTab(bool rapport, QWidget* parent = nullptr);

    QString banner() const;
    BusyButton* shareButton() const { return _share; }
    void exportPdf();

private:
    // The banner's text is shared with the load, which may end after the tab.
    static QCoro::Task<std::vector<ReversementRow>> _load(int64_t companyId, bool rapport, ListPeriod window,
                                                          std::shared_ptr<QString> avis);
    void _updateShare();

    bool _rapport;
    QLabel* _banner = nullptr;
    BusyButton* _share = nullptr;
    std::optional<Json> _company;
    std::shared_ptr<QString> _avis = std::make_shared<QString>();
};

// "/taxes_rapprochement": "Rapprocher", "Historique", "Rapport".
class RapprochementScreen : public TaxesTabsScreen {
    Q_OBJECT
public:
    explicit RapprochementScreen(QWidget* parent = nullptr);

    RapprocherTab* rapprocher() const { return _rapprocher; }
    ReversementsTab* historique() const { return _historique; }
    ReversementsTab* rapport() const { return _rapport; }

private:
    RapprocherTab* _rapprocher = nullptr;
    ReversementsTab* _historique = nullptr;
    ReversementsTab* _rapport = nullptr;
};

} // namespace kesoru
