#pragma once

#include "models/patient.h"

#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace kesoru {

class RecordForm;
class RecordListModel;

// The patient choice of the hospital forms, under the form's search field: while none is chosen,
// the patients whose name or file number holds the typed text, in the kit's rows (or "Aucun
// patient trouvé"); once one is, his card with a close button, the search field disabled. The
// three take the same room, so picking a patient never moves what stands below.
class PatientPicker : public QWidget {
    Q_OBJECT
public:
    PatientPicker(std::vector<Patient> patients, QLineEdit* search, QWidget* parent = nullptr);
    // One named "patientPicker" under the form's "recherche" field, which it searches with.
    static PatientPicker* sousRecherche(RecordForm* form, std::vector<Patient> patients);

    const std::optional<Patient>& chosen() const { return _chosen; }
    void choose(const Patient& p);
    void clear();
    QListView* list() const { return _list; }
    // The patients listed now, in order.
    const std::vector<Patient>& found() const { return _found; }

signals:
    void chosenChanged();

private:
    void _refresh();

    std::vector<Patient> _patients;
    std::vector<Patient> _found;
    std::optional<Patient> _chosen;
    QLineEdit* _search;
    QStackedWidget* _pages = nullptr;
    QListView* _list = nullptr;
    RecordListModel* _model = nullptr;
    QLabel* _none = nullptr;
    QWidget* _card = nullptr;
    QLabel* _cardText = nullptr;
};

} // namespace kesoru
