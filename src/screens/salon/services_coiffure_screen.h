#pragma once

#include "models/service_coiffure.h"
#include "screens/salon/salon_frame.h"

#include <optional>

namespace kesoru {

// "/services_coiffure": the branch's services with their price and split, offline first.
class ServicesCoiffureScreen : public SalonCatalogueList<ServiceCoiffure> {
    Q_OBJECT
public:
    explicit ServicesCoiffureScreen(QWidget* parent = nullptr);

    RecordFormSheet* openForm(std::optional<ServiceCoiffure> service);
    void supprimer(const ServiceCoiffure& service);
};

} // namespace kesoru
