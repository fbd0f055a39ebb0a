#pragma once

#include "models/patient.h"

#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;

namespace kesoru {

class RecordForm;

// The patient choice of the hospital forms, under the form's search field: while none is chosen,
// the patients whose name or file number holds the typed text (or "Aucun patient trouvé"); once
// one is, his card with a close button, the search field disabled.
class PatientPicker : public QWidget {
    Q_OBJECT
public:
    PatientPicker(std::vector<Patient> patients, QLineEdit* search, QWidget* parent = nullptr);
    // One named "patientPicker" under the form's "recherche" field, which it searches with.
    static PatientPicker* sousRecherche(RecordForm* form, std::vector<Patient> patients);

    const std::optional<Patient>& chosen() const { return _chosen; }
    void choose(const Patient& p);
    void clear();
    QListWidget* list() const { return _list; }

signals:
    void chosenChanged();

private:
    void _refresh();

    std::vector<Patient> _patients;
    std::optional<Patient> _chosen;
    QLineEdit* _search;
    QListWidget* _list = nullptr;
    QLabel* _none = nullptr;
    QWidget* _card = nullptr;
    QLabel* _cardText = nullptr;
};

} // namespace kesoru
