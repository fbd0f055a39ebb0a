/*
 * Keeps the state of an exchange form apart from the widgets that display it: `_form`, `_rate` and
 * the two shared lists are plain data, reached through const accessors. `_charger()`,
 * `_applyTheme()` and the two event handlers are the entry points called through the base classes,
 * and the private methods cover building, choosing, submitting and printing. Other code can read
 * the state and reach some of the widgets, but cannot replace either from outside.
 */
#pragma once

#include "models/client.h"
#include "models/echange_contrevaleur.h"
#include "models/product.h"
#include "viewmodels/echange_contrevaleur_viewmodel.h"
#include "widgets/kesoru_screen.h"
#include "widgets/recording_state.h"
#include "widgets/sync_marks.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Pointers are all this header needs of these classes, so naming them is enough; a source file
// that calls into one has to include its real header.
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabWidget;

namespace kesoru {

class BusyButton;
class KesoruTitleBar;

// "/echange_contrevaleur": a customer brings back a product and leaves with another one of the
// catalogue, paying the difference; the exchange is written locally with its stock moves, pushed
// when the server answers, and offered for printing. A second tab lists the recorded exchanges.
class EchangeContrevaleurScreen : public KesoruScreen, public RecordingState {
    Q_OBJECT
public:
    explicit EchangeContrevaleurScreen(QWidget* parent = nullptr);
    ~EchangeContrevaleurScreen() override;

    double rate() const { return _rate; }
    const EchangeFormulaire& form() const { return _form; }
    // Dereferences without a test, so `_products` must already point at a list, even an empty one.
    // The reference lasts only as long as that list: copy what has to survive a change of the
    // pointer.
    const std::vector<Product>& products() const { return *_products; }
    const std::vector<EchangeContrevaleur>& echanges() const;

    // These accessors are const, but the pointers they return still allow the widgets themselves
    // to be changed.
    KesoruTitleBar* titleBar() const { return _titleBar; }
    QTabWidget* tabs() const { return _tabs; }
    QListView* historyView() const { return _historyView; }
    EchangeHistoriqueModel* historyModel() const { return _history; }
    // The synchronisation marks of the recorded exchanges, as the list shows them.
    const TableMarks& syncMarks() const { return _marks; }
    QString refusalText() const;
    QString historyEmptyText() const; // empty while the list shows
    QString differenceText() const;
    QString monnaieText() const;
    QColor differenceColor() const;
    BusyButton* saveButton() const { return _save; }

protected:
    void _charger() override;
    void _applyTheme() override { _restyle(); }
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* _buildFormulaire();
    QWidget* _buildHistorique();
    void _choisirProduit(bool nouveau);
    void _choisirClientInterne();
    void _submit();
    void _resetForm();
    // Takes the exchange by value, so the call works on its own copy whatever happens to the form
    // or the list meanwhile.
    void _proposerImpressionBon(EchangeContrevaleur echange);
    void _imprimerBon(EchangeContrevaleur echange);
    void _syncEnArrierePlan();
    void _snack(const QString& message, bool erreur = false);
    void _setSaving(bool saving);
    void _showFormValues();
    void _refresh();
    void _refreshHistory();
    void _restyle();

    // Has a value from construction, so `rate()` can be read before any load.
    double _rate = EchangeContrevaleurViewModel::kDefaultRate;
    // The vector is const behind a shared pointer: whoever copies the pointer keeps that list
    // alive, and nobody can edit it in place through this field.
    std::shared_ptr<const std::vector<Product>> _products;
    std::shared_ptr<const std::vector<Client>> _clients;
    EchangeFormulaire _form;
    bool _showing = false; // the form's widgets are being filled from the state
    bool _lastDesktop = false;

    KesoruTitleBar* _titleBar = nullptr;
    QStackedWidget* _pages = nullptr;
    QLabel* _refusal = nullptr;
    QTabWidget* _tabs = nullptr;

    QRadioButton* _interne = nullptr;
    QRadioButton* _externe = nullptr;
    QPushButton* _clientButton = nullptr;
    QWidget* _externeBox = nullptr;
    QLineEdit* _externeNom = nullptr;
    QLineEdit* _externeTelephone = nullptr;
    QLineEdit* _externeBoutique = nullptr;
    QCheckBox* _enStock = nullptr;
    QPushButton* _ancienButton = nullptr;
    QWidget* _ancienLibreBox = nullptr;
    QLineEdit* _ancienNom = nullptr;
    QComboBox* _ancienDevise = nullptr;
    QLineEdit* _quantiteAncien = nullptr;
    QLabel* _prixAncienLabel = nullptr;
    QLineEdit* _prixAncien = nullptr;
    QPushButton* _nouveauButton = nullptr;
    QLineEdit* _quantiteNouveau = nullptr;
    QLabel* _prixNouveauLabel = nullptr;
    QLineEdit* _prixNouveau = nullptr;
    QComboBox* _paiement = nullptr;
    QLabel* _montantPayeLabel = nullptr;
    QLineEdit* _montantPaye = nullptr;
    QPlainTextEdit* _notes = nullptr;
    QWidget* _summary = nullptr;
    QLabel* _difference = nullptr;
    QLabel* _monnaie = nullptr;
    BusyButton* _save = nullptr;

    QStackedWidget* _historyPages = nullptr;
    QLabel* _historyEmpty = nullptr;
    QListView* _historyView = nullptr;
    EchangeHistoriqueModel* _history = nullptr;
    // Held by value, so the reference from `syncMarks()` stays valid as long as the screen does.
    TableMarks _marks{"echanges_contrevaleur"};
};

} // namespace kesoru
