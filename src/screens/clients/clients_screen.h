#pragma once

#include "core/json.h"
#include "viewmodels/clients_viewmodel.h"
#include "widgets/module_list_screen.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace kesoru {

struct ClientsMessage;

// "/clients": the company's customers from the local database with their purchases and debts,
// search, the customer form and deletion; the debt payment, the reward and the loyalty dialog
// (server calls); the purchases and debts sheets and the A4 report.
class ClientsScreen : public ModuleList<ClientLigne> {
    Q_OBJECT
public:
    explicit ClientsScreen(QWidget* parent = nullptr);
    ~ClientsScreen() override;

    std::optional<int64_t> companyId() const { return _companyId; }
    QString countText() const; // "3 client(s)": the customers the search keeps
    // The shown row of that customer; -1 when the search hides it.
    int rowOf(int64_t clientId) const;
    // The loaded figures of that customer (zeros, no row, when it has none).
    ClientFigures figuresOf(int64_t clientId) const;
    const std::vector<ClientResume>& resumes() const { return _resumes; }
    ServerOperation* paiementDette() const { return _dettes.operation(); }
    ServerOperation* inscriptionFidelite() const { return _inscription; }
    ServerOperation* recompense() const { return _recompense; }

    void openAddForm();

private:
    void _openForm(std::optional<Client> client);
    void _deleteClient(const ClientLigne& ligne);
    void _message(const ClientsMessage& m);
    void _showCount();

    std::optional<int64_t> _serverIdOrWarn(const Client& client);
    void _payOwn(const ClientLigne& ligne); // the card's "Payer"
    void _showPayDebtDialog(const Client& client, const QString& currency, const QString& label, double debt);
    void _showDebtDetails(const Client& client);
    void _closeDebt(const Client& client, double detteCdf, double detteUsd);
    void _submitDebtPayment(PaiementDette paiement, std::function<void()> then = {});
    void _showRewardDialog(const Client& client);
    void _genererRecompense(Json body, QString devise, double pourcentage);
    void _showFideliteDialog(const Client& client);

    void _showCumulAchats();
    void _showDettesClients();
    void _exporterRapportPdf();

    std::optional<int64_t> _companyId;
    Json _company = Json::object();
    std::vector<ClientResume> _resumes;
    QLabel* _count = nullptr;
    PaiementsDette _dettes;
    ServerOperation* _inscription;
    ServerOperation* _recompense;
};

} // namespace kesoru
