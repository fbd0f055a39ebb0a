#pragma once

#include "models/tax_type.h"
#include "screens/collecte_taxes/taxes_frame.h"
#include "viewmodels/taxes_collecte.h"

namespace kesoru {

class HistoriqueTaxesTab;
class RapportTaxesTab;
class RecordFormSheet;

// The "Encaisser" tab: the company's tax types, each with its "Encaisser" button.
class EncaisserTab : public TaxesList<TaxType> {
    Q_OBJECT
public:
    explicit EncaisserTab(QWidget* parent = nullptr);

    const taxes::Guichet& guichet() const { return _guichet; }
    // The quick payment sheet of `type`.
    RecordFormSheet* openQuickForm(const TaxType& type);

private:
    taxes::Guichet _guichet;
};

// "/taxes_encaissement": collect, the history of the payments and the collection report.
class EncaissementScreen : public TaxesTabsScreen {
    Q_OBJECT
public:
    explicit EncaissementScreen(QWidget* parent = nullptr);

    EncaisserTab* encaisser() const { return _encaisser; }
    HistoriqueTaxesTab* historique() const { return _historique; }
    RapportTaxesTab* rapport() const { return _rapport; }

private:
    EncaisserTab* _encaisser = nullptr;
    HistoriqueTaxesTab* _historique = nullptr;
    RapportTaxesTab* _rapport = nullptr;
};

} // namespace kesoru
