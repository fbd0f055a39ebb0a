#pragma once

#include "models/tax_contribuable.h"
#include "screens/collecte_taxes/taxes_frame.h"

namespace kesoru {

// "/taxes_contribuables": the branch's taxpayers and what each still owes, read-only (the server
// creates them at their first payment), searched by name.
class ContribuablesScreen : public TaxesList<TaxContribuable> {
    Q_OBJECT
public:
    explicit ContribuablesScreen(QWidget* parent = nullptr);
};

} // namespace kesoru
