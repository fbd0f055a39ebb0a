#pragma once

#include "utils/company_header.h"
#include "viewmodels/commandes_viewmodel.h"
#include "widgets/module_list_screen.h"

#include <cstdint>
#include <optional>

namespace kesoru {

// "/commandes": the company's customer orders of a period with their figures, filters and
// cards, the order form, status changes, marking delivered on the server, cancellation, the
// settlement of what remains due and the order invoice (PDF or 58 mm ticket). Works on the
// local database; the orders are synchronised in the background when the server answers.
class CommandesScreen : public ModuleList<commandes::CommandeRow> {
    Q_OBJECT
public:
    explicit CommandesScreen(QWidget* parent = nullptr);
    ~CommandesScreen() override;

    bool isBluetoothPrinting() const { return _btPrinting; }
    ServerOperation* livraison() const { return _livraison; }
    const CompanyHeader& companyHeader() const { return _header; }
    // The visible row of an order's card; -1 when it is not shown.
    int visibleRowOf(int64_t id) const;

    // The operations of the screen and its actions.
    void _loadFromLocal();
    void _openCreateOrEdit(std::optional<commandes::CommandeRow> commande = std::nullopt);
    void _changeStatut(const commandes::CommandeRow& commande, QString statut);
    void _marquerLivree(const commandes::CommandeRow& commande);
    void _cancelCommande(const commandes::CommandeRow& commande);
    void _openSettleDebt(const commandes::CommandeRow& commande);
    void _printCommandeInvoice(const commandes::CommandeRow& commande);
    void _printCommandeBluetooth(const commandes::CommandeRow& commande);
    void _exporterCommandesPdf();

protected:
    void _charger() override;

private:
    void _apply(const commandes::ActionResult& result);
    void _startSyncIfOnline();
    void _syncThenPrint(int64_t id);
    // The order read again (it may have changed while the orders were pushed); none when gone.
    std::optional<commandes::CommandeRow> _reread(int64_t id) const;
    void _onSaved(int64_t id, bool created);

    bool _btPrinting = false;
    bool _companyRequested = false;
    CompanyHeader _header;
    ServerOperation* _livraison = new ServerOperation(this);
};

} // namespace kesoru
