#pragma once

#include "services/auth_service.h"
#include "viewmodels/cumul_clients_viewmodel.h"
#include "widgets/module_list_screen.h"

namespace kesoru {

// "/cumul_clients": the bakery's clients with the purchases that await a rebate, the payment of a
// rebate (a percentage the server applies) and the rebates already paid. Server only.
class CumulClientsScreen : public ModuleList<CumulLigne> {
    Q_OBJECT
public:
    explicit CumulClientsScreen(QWidget* parent = nullptr);
    ~CumulClientsScreen() override;

    // The client rows and the payment rows, in the order shown.
    std::vector<CumulClient> clients() const;
    std::vector<CumulPaiement> paiements() const;
    // The visible row of the client `id`, or -1.
    int rowOfClient(int64_t id) const;
    ServerOperation* paiement() const { return _paiement; }

private:
    void _ouvrirModalPaiement(const CumulLigne& ligne);

    AuthService _auth;
    ServerOperation* _paiement;
};

} // namespace kesoru
