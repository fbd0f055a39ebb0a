#pragma once

#include "models/hopital_personnel.h"
#include "screens/hopital/hopital_frame.h"

#include <optional>

namespace kesoru {

// "/hopital_personnel": the branch's staff, searched by name or staff number; administrators
// add, edit and delete them.
class HopitalPersonnelScreen : public HopitalList<HopitalPersonnel> {
    Q_OBJECT
public:
    explicit HopitalPersonnelScreen(QWidget* parent = nullptr);

    RecordFormSheet* openForm(std::optional<HopitalPersonnel> personnel);
    void deletePersonnel(const HopitalPersonnel& m);
};

} // namespace kesoru
