#pragma once

#include "models/table_coiffeur.h"
#include "screens/salon/salon_frame.h"

namespace kesoru {

// "/tables_coiffeur": the branch's chairs, created and deleted offline first.
class TablesCoiffeurScreen : public SalonCatalogueList<TableCoiffeur> {
    Q_OBJECT
public:
    explicit TablesCoiffeurScreen(QWidget* parent = nullptr);

    RecordFormSheet* openForm();
    void supprimer(const TableCoiffeur& table);
};

} // namespace kesoru
