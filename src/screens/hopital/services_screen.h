#pragma once

#include "models/hopital_service.h"
#include "screens/hopital/hopital_frame.h"

#include <optional>

namespace kesoru {

// "/hopital_services": the branch's priced services; administrators add, edit and delete them.
class HopitalServicesScreen : public HopitalList<HopitalService> {
    Q_OBJECT
public:
    explicit HopitalServicesScreen(QWidget* parent = nullptr);

    RecordFormSheet* openForm(std::optional<HopitalService> service);
    void deleteService(const HopitalService& s);
};

} // namespace kesoru
