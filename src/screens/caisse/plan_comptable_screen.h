#pragma once

#include "models/compte_comptable.h"
#include "models/ecriture_journal.h"
#include "models/user.h"
#include "viewmodels/plan_comptable.h"
#include "widgets/module_list_screen.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTabBar;
class QWidget;

namespace kesoru {

class RecordFormSheet;

// One row of the tab shown: an account, an entry, a ledger's heading, line or closing balance,
// an account's balance, or the sentence of an empty tab. `index` points into the screen's lists
// or ledgers, `ligne` into a ledger's lines.
struct PlanLigne {
    enum class Sorte { Compte, Ecriture, TitreGrandLivre, LigneGrandLivre, SoldeFinal, Balance, Note };
    Sorte sorte = Sorte::Note;
    int index = 0; // -1 in the ledger tab: the ledger of the chosen account
    int ligne = 0;
    QString texte{}; // a note's sentence
};

// "/plan_comptable": the company's chart of accounts and its journal in francs, with the general
// ledger, the trial balance and the balance sheet of a period. Local first; the chart
// synchronises in the background.
class PlanComptableScreen : public ModuleList<PlanLigne> {
    Q_OBJECT
public:
    enum Onglet { Comptes = 0, Ecritures, GrandLivre, Balance, Bilan };

    explicit PlanComptableScreen(QWidget* parent = nullptr);
    ~PlanComptableScreen() override;

    bool aAcces() const { return _acces; }
    const plan_comptable::Donnees& donnees() const { return _donnees; }
    const plan_comptable::Vues& vues() const { return _vues; }
    const plan_comptable::Periode& periode() const { return _periode; }
    QTabBar* tabs() const { return _tabs; }
    QPushButton* periodeButton() const { return _periodeButton; }
    QComboBox* compteChooser() const { return _chooser; }
    QWidget* bilanPanel() const { return _bilan; }

    void setOnglet(Onglet onglet);
    void setPeriode(const plan_comptable::Periode& periode);
    // The ledger tab's choice: an account id, or none for "Tous les comptes".
    void choisirCompte(std::optional<int64_t> id);

    RecordFormSheet* _ouvrirFormulaireCompte(std::optional<CompteComptable> compte);
    // Null when refused before the form opens.
    RecordFormSheet* _ouvrirFormulaireEcriture();
    void _supprimerCompte(const CompteComptable& compte);
    void _supprimerEcriture(const EcritureJournal& ecriture);
    void _choisirPeriode();

protected:
    void _charger() override;
    void _applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _apresEnregistrement(RecordFormSheet* sheet, std::shared_ptr<bool> ecrit, const QString& fait);
    void _confirmerSuppression(const QString& title, const QString& text, std::function<void()> supprimer,
                               const QString& fait);
    QWidget* _buildPeriodeBar();
    QWidget* _buildChooser();
    QWidget* _buildBilan();
    std::vector<PlanLigne> _lignesOnglet() const;
    CardView _carte(const PlanLigne& ligne) const;
    const GrandLivreCompte& _grandLivre(int index) const;
    void _rechargerDonnees();
    void _syncEnArrierePlan();
    void _lancerSync();
    void _recalculer();
    void _afficher();
    void _afficherPages();
    void _majEntetes();
    void _majChooser();
    void _majBilan();
    void _restyle();
    void _styleBilanTones(bool dark);

    bool _acces = false;
    std::optional<User> _user;
    std::optional<int64_t> _companyId;
    plan_comptable::Donnees _donnees;
    plan_comptable::Vues _vues;
    plan_comptable::Periode _periode;
    std::optional<int64_t> _choix;
    std::optional<plan_comptable::GrandLivreChoisi> _choisi;
    std::optional<bool> _styledDark;
    bool _entetesAJour = false; // the chooser and the sheet show `_vues` and `_choisi`

    QTabBar* _tabs = nullptr;
    QWidget* _periodeBar = nullptr;
    QPushButton* _periodeButton = nullptr;
    QWidget* _chooserRow = nullptr;
    QComboBox* _chooser = nullptr;
    QWidget* _bilan = nullptr;
};

} // namespace kesoru
