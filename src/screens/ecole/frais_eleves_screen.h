#pragma once

#include "screens/sector/sector_list.h"
#include "viewmodels/ecole_frais.h"

#include <QHash>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kesoru {

// One fee's pupils (pushed by a fee card's "Réduction"): each assignment with its amount due,
// what is paid and the balance; a manager changes the amount due, exempts, removes an assignment
// on which nothing is paid or queued, and assigns one more pupil of the branch.
class FraisElevesScreen : public SectorList<ecole::LigneAssignation> {
    Q_OBJECT
public:
    FraisElevesScreen(int64_t feeId, const QString& feeName, QWidget* parent = nullptr);

    const ecole::FraisEleves& lists() const { return _loaded; }
    // The amount input of an assignment: what it holds now (created with the amount due).
    QString inputText(int64_t dueId) const { return _inputs.value(dueId); }
    // Opens the input over the card of that visible row.
    QLineEdit* openInput(int visibleRow);
    QLineEdit* inputEditor() const { return _editor; }
    QComboBox* addChoice() const { return _addChoice; }
    QPushButton* addButtonOfCard() const { return _addAssign; }
    QWidget* addCard() const { return _addCard; }
    bool isSaving() const { return _saving; }

protected:
    void _startLoad(int generation, ListPeriod period) override;
    void _charger() override;
    void _applyTheme() override;

private:
    void _saveInput(const ecole::LigneAssignation& l);
    void _updateMontant(const ecole::LigneAssignation& l, double montant);
    void _exonerer(const ecole::LigneAssignation& l);
    void _remove(const ecole::LigneAssignation& l);
    void _addStudent();
    void _afterLoad();
    void _placeEditor();
    void _setSaving(bool saving);

    int64_t _feeId;
    ecole::FraisEleves _loaded;
    QHash<int64_t, QString> _inputs; // by assignment id, for as long as the screen lives
    bool _saving = false;
    QLabel* _standard = nullptr;
    QLineEdit* _editor = nullptr;
    int64_t _editing = 0;
    QWidget* _addCard = nullptr;
    QComboBox* _addChoice = nullptr;
    QPushButton* _addAssign = nullptr;
};

} // namespace kesoru
