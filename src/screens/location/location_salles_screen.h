#pragma once

#include "models/location_categorie.h"
#include "models/location_salle.h"
#include "screens/location/location_frame.h"

#include <optional>
#include <vector>

namespace kesoru {

class RecordFormSheet;

// "/location_salles": the user's own branch's halls for hire, written here first and pushed by
// their family's synchronisation. One light look at every width.
class LocationSallesScreen : public LocationCatalogue<LocationSalle> {
    Q_OBJECT
public:
    explicit LocationSallesScreen(QWidget* parent = nullptr);

    RecordFormSheet* _ouvrirFormulaire(std::optional<LocationSalle> salle = std::nullopt);
    void _supprimer(const LocationSalle& salle);

private:
    std::vector<LocationCategorie> _categories;
};

} // namespace kesoru
