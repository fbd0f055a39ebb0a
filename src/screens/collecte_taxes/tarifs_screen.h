#pragma once

#include "screens/collecte_taxes/taxes_frame.h"
#include "viewmodels/taxes_registres.h"

namespace kesoru {

class RecordFormSheet;

// One card of the tariffs: the server's, or one still queued.
struct TarifRow {
    QString titre;
    QString periodicite;
    double montant = 0;
    QString devise;
    bool enAttente = false;
    std::optional<int64_t> fileId{}; // the queued tariff's row
};

// "/taxes_tarifs": the company's tariffs, the server's then those queued here; a new tariff is
// queued for the server.
class TarifsScreen : public TaxesList<TarifRow> {
    Q_OBJECT
public:
    explicit TarifsScreen(QWidget* parent = nullptr);

    const taxes::TarifsListe& lists() const { return _loaded; }
    // Null without a tax type ("Configurez d'abord un type de taxe depuis le site web.").
    RecordFormSheet* openAddForm();

private:
    taxes::TarifsListe _loaded;
};

} // namespace kesoru
