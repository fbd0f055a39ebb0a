#pragma once

#include "utils/company_header.h"
#include "viewmodels/livraisons_viewmodel.h"
#include "viewmodels/server_operation.h"
#include "widgets/module_list_screen.h"

#include <cstdint>
#include <optional>

namespace kesoru {

// "/livraisons": the company's deliveries of a period (today when it opens) with their figures,
// the payment filter and cards; the delivery form with its stock moves, the payment confirmation
// and the debt settlement (server first, pending locally when it cannot be reached), deletion,
// the delivery documents and the period report. The deliveries are synchronised in the
// background when the server answers.
class LivraisonsScreen : public ModuleList<livraisons::LivraisonRow> {
    Q_OBJECT
public:
    explicit LivraisonsScreen(QWidget* parent = nullptr);
    ~LivraisonsScreen() override;

    double taux() const { return _taux; }
    bool isBluetoothPrinting() const { return _btPrinting; }
    ServerOperation* confirmation() const { return _confirmation; }
    ServerOperation* reglement() const { return _reglement; }
    // The visible row of a delivery's card; -1 when it is not shown.
    int visibleRowOf(int64_t id) const;

    void _loadFromLocal();
    void _openCreateOrEdit(std::optional<livraisons::LivraisonRow> delivery = std::nullopt);
    void _openConfirmPayment(const livraisons::LivraisonRow& delivery);
    void _openSettleDebt(const livraisons::LivraisonRow& delivery);
    void _deleteDelivery(const livraisons::LivraisonRow& delivery);
    void _printDelivery(const livraisons::LivraisonRow& delivery);
    void _exporterPdf();

protected:
    void _charger() override;

private:
    void _syncInBackground();
    void _autoPrint(int64_t id);
    void _printDeliveryTicket(const livraisons::LivraisonRow& delivery);
    void _printDebtReceipt(int64_t id, double amount, QString method, double reste);
    std::optional<livraisons::LivraisonRow> _shownDelivery(int64_t id) const;

    bool _btPrinting = false;
    bool _companyRequested = false;
    double _taux = livraisons::kTauxDefaut;
    CompanyHeader _header;
    ServerOperation* _confirmation = new ServerOperation(this);
    ServerOperation* _reglement = new ServerOperation(this);
};

} // namespace kesoru
