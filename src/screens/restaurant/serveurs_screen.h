#pragma once

#include "models/serveur.h"
#include "services/restaurant_service.h"
#include "viewmodels/server_operation.h"
#include "widgets/module_list_screen.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <map>
#include <set>

namespace kesoru {

class RecordFormSheet;

// "/restaurant_serveurs": the restaurant's waiters from the mirror; an administrator creates a
// waiter with its login on the server, and deletes both. The mirror follows the synchronisation.
class ServeursScreen : public ModuleList<Serveur> {
    Q_OBJECT
public:
    explicit ServeursScreen(QWidget* parent = nullptr);

    bool isAdmin() const { return _admin; }
    bool suppressionEnCours(int64_t serverId) const;
    ServerOperation* creationOperation() const { return _creation; }
    // The deletion of that waiter: one request per waiter at a time.
    ServerOperation* suppression(int64_t serverId);

    RecordFormSheet* _showAddDialog();
    void _confirmerSuppression(const Serveur& s);
    void _supprimer(Serveur s);

protected:
    void _charger() override;

private:
    QCoro::Task<std::vector<Serveur>> _lire();
    void _relire();
    void _creer(RestaurantService::NouveauServeur serveur);

    bool _admin = false;
    std::map<int64_t, ServerOperation*> _suppressions; // made at a waiter's first deletion
    ServerOperation* _creation = new ServerOperation(this); // the form's "Ajouter"
};

} // namespace kesoru
