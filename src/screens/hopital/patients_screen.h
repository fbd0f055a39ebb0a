#pragma once

#include "models/patient.h"
#include "screens/hopital/hopital_frame.h"

#include <optional>

namespace kesoru {

// "/hopital_patients": the branch's patients, searched by name, file number or phone;
// administrators and users with `manage_hopital_patients` register, correct and delete them.
class PatientsScreen : public HopitalList<Patient> {
    Q_OBJECT
public:
    explicit PatientsScreen(QWidget* parent = nullptr);

    RecordFormSheet* openForm(std::optional<Patient> patient);
    void deletePatient(const Patient& p);
};

} // namespace kesoru
