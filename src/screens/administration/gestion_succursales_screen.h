#pragma once

#include "viewmodels/gestion_succursales.h"
#include "widgets/module_list_screen.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kesoru {

class RecordFormSheet;

// "/succursales": the company's branches as the server holds them. Administrators create, edit
// and delete them; whoever may see every branch makes one the session's current branch.
class GestionSuccursalesScreen : public ModuleList<succursales::BranchRow> {
    Q_OBJECT
public:
    explicit GestionSuccursalesScreen(QWidget* parent = nullptr);
    ~GestionSuccursalesScreen() override;

    const succursales::Access& access() const { return _access; }
    std::optional<int64_t> currentId() const { return _currentId; }
    const std::vector<succursales::Secteur>& secteurs() const { return _state->secteurs; }
    bool isActing() const { return _action->isBusy(); }
    ServerOperation* saveOperation() const { return _save; }
    ServerOperation* cardOperation() const { return _action; }

    // The branch sheet: a new branch (none) or the card's; null when no sector is known.
    RecordFormSheet* openForm(const std::optional<succursales::BranchRow>& branch);

protected:
    void _charger() override;

private:
    struct State {
        std::vector<succursales::Secteur> secteurs;
    };
    static QCoro::Task<std::vector<succursales::BranchRow>> _load(std::shared_ptr<State> state);
    CardView _card(const succursales::BranchRow& b) const;
    void _deleteSuccursale(const succursales::BranchRow& b);
    void _activateSuccursale(const succursales::BranchRow& b);
    void _enregistrer(SuccursaleInput input);
    // Shows how a card's action ended; `done` once the server holds it.
    void _act(QCoro::Task<OperationResult> call, QString accepted, std::function<void()> done);

    succursales::Access _access;
    std::optional<int64_t> _currentId;
    std::shared_ptr<State> _state = std::make_shared<State>();
    ServerOperation* _save = new ServerOperation(this); // the sheet's creation or edit
    ServerOperation* _action = new ServerOperation(this); // a card's deletion or switch
};

} // namespace kesoru
