#pragma once

#include "models/coiffeur.h"
#include "screens/salon/salon_frame.h"

#include <optional>

namespace kesoru {

// "/coiffeurs": the branch's stylists, added, edited and deleted offline first.
class CoiffeursScreen : public SalonCatalogueList<Coiffeur> {
    Q_OBJECT
public:
    explicit CoiffeursScreen(QWidget* parent = nullptr);

    RecordFormSheet* openForm(std::optional<Coiffeur> coiffeur);
    void supprimer(const Coiffeur& coiffeur);
};

} // namespace kesoru
