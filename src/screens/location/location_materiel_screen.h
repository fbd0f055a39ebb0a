#pragma once

#include "models/location_categorie.h"
#include "models/location_materiel.h"
#include "screens/location/location_frame.h"

#include <optional>
#include <vector>

namespace kesoru {

class RecordFormSheet;

// "/location_materiel": the user's own branch's equipment for hire, written here first and
// pushed by its family's synchronisation. Dark in the desktop layout when the preference says so.
class LocationMaterielScreen : public LocationCatalogue<LocationMateriel> {
    Q_OBJECT
public:
    explicit LocationMaterielScreen(QWidget* parent = nullptr);

    RecordFormSheet* _ouvrirFormulaire(std::optional<LocationMateriel> item = std::nullopt);
    void _supprimer(const LocationMateriel& item);
    const std::vector<LocationCategorie>& categories() const { return _categories; }

private:
    std::vector<LocationCategorie> _categories;
};

} // namespace kesoru
