#pragma once

#include "models/location_categorie.h"
#include "screens/location/location_frame.h"

#include <optional>

namespace kesoru {

class RecordFormSheet;

// "/location_categories": the company's categories of rental items and halls, written here first
// and pushed by their family's synchronisation. One light look at every width.
class LocationCategoriesScreen : public LocationCatalogue<LocationCategorie> {
    Q_OBJECT
public:
    explicit LocationCategoriesScreen(QWidget* parent = nullptr);

    RecordFormSheet* _ouvrirFormulaire(std::optional<LocationCategorie> categorie = std::nullopt);
    void _supprimer(const LocationCategorie& categorie);
};

} // namespace kesoru
