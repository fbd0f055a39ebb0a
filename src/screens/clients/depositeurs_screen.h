#pragma once

#include "models/depositeur.h"
#include "services/auth_service.h"
#include "viewmodels/server_operation.h"
#include "widgets/module_list_screen.h"

class QLabel;

namespace kesoru {

// "/depositeurs": the consignors who sell from a depot of their own, their creation, and their
// deactivation and reactivation. Administrators only; server only.
class DepositeursScreen : public ModuleList<Depositeur> {
    Q_OBJECT
public:
    explicit DepositeursScreen(QWidget* parent = nullptr);
    ~DepositeursScreen() override;

    const std::vector<Depositeur>& depositeurs() const { return rows(); }
    QLabel* infoText() const { return _infoText; }
    ServerOperation* creation() const { return _creation; }
    // Activations and deactivations, one at a time.
    ServerOperation* statut() const { return _statut; }

protected:
    void _applyTheme() override;

private:
    void _changerStatut(const Depositeur& d, bool activer);
    void _ouvrirFormulaireCreation();

    AuthService _auth;
    QWidget* _info = nullptr;
    QLabel* _infoIcon = nullptr;
    QLabel* _infoText = nullptr;
    ServerOperation* _creation;
    ServerOperation* _statut;
};

} // namespace kesoru
