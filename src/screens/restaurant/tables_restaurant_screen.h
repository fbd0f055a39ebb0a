#pragma once

#include "models/restaurant_table.h"
#include "viewmodels/server_operation.h"
#include "theme/kesoru_tokens.h"
#include "widgets/module_list_screen.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace kesoru {

class RecordFormSheet;

// The tone a table's status is shown in: free green, occupied red, reserved orange, in
// maintenance grey, anything else blue-grey.
StatusTone toneStatutTable(const QString& status);

// "/restaurant_tables": the restaurant's tables from the local mirror, kept current by the
// restaurant synchronisation every 3 seconds and on every realtime event. A tap takes the
// table's order; "Nouvelle table" creates one on the server.
class TablesRestaurantScreen : public ModuleList<RestaurantTable> {
    Q_OBJECT
public:
    explicit TablesRestaurantScreen(QWidget* parent = nullptr);
    ~TablesRestaurantScreen() override;

    RecordFormSheet* _showAddDialog();
    // One silent refresh: the synchronisation, then the mirror read again.
    void _poll();
    int ticksSynchronised() const { return _ticksSynchronised; }
    ServerOperation* creationOperation() const { return _creation; }

    static void setTickInterval(std::chrono::milliseconds interval);
    static void resetTickInterval();

protected:
    void _charger() override;

private:
    QCoro::Task<std::vector<RestaurantTable>> _lire();
    std::vector<RestaurantTable> _lireMiroir() const;
    void _ouvrirCommande(RestaurantTable table);
    void _creer(QString numero, QString nom);

    std::optional<int64_t> _companyId;
    bool _started = false;
    bool _commandeOuverte = false;
    int _ticksSynchronised = 0;
    ServerOperation* _creation = new ServerOperation(this); // the dialog's "Ajouter"
};

} // namespace kesoru
