#pragma once

#include "viewmodels/production.h"
#include "widgets/kesoru_screen.h"

#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kesoru {

class KesoruTitleBar;
class OfflineBanner;

// Bakery production: a recipe, the reference ingredient's quantity actually used, the preview
// of the multiplier, the output and every ingredient's need against its stock, and the run.
class StockProductionScreen : public KesoruScreen {
    Q_OBJECT
public:
    explicit StockProductionScreen(QWidget* parent = nullptr);

    bool isLoading() const { return _loading; }
    bool isSaving() const { return _saving; }
    const production::ProductionEtat& etat() const { return _etat; }
    const std::optional<ProductionRecette>& recetteChoisie() const { return _recette; }
    KesoruTitleBar* titleBar() const { return _titleBar; }
    QPushButton* recetteField() const { return _recetteField; }
    QLineEdit* quantiteField() const { return _quantite; }
    QPlainTextEdit* notesField() const { return _notes; }
    QPushButton* lancerButton() const { return _lancer; }
    QMenu* menu() const { return _menu; }
    OfflineBanner* banner() const { return _banner; }
    QWidget* formPage() const;
    // The menu's entries as the user sees them now.
    QStringList menuEntries() const;
    // The ingredient lines of the preview: name, "need / stock", short.
    struct LigneAffichee {
        QString nom;
        QString valeurs;
        bool rouge = false;
    };
    QList<LigneAffichee> lignesAffichees() const;

    void _chargerRecettes();
    void _pickRecette();
    void _submitProduction();
    void _openMenuPage(const QString& value);
    void _showStockChooser();
    // The form takes `recette` and an empty quantity, as a pick in the chooser does.
    void choisirRecette(const ProductionRecette& recette);

protected:
    void _charger() override;

private:
    void _buildNouvelleProduction();
    void _showState();

    production::ProductionEtat _etat;
    std::optional<ProductionRecette> _recette;
    bool _loading = true;
    bool _saving = false;
    QString _erreur;

    KesoruTitleBar* _titleBar = nullptr;
    QMenu* _menu = nullptr;
    OfflineBanner* _banner = nullptr;
    QWidget* _bannerBox = nullptr;
    QStackedWidget* _stack = nullptr;
    QLabel* _refus = nullptr;
    QLabel* _erreurLabel = nullptr;
    QWidget* _form = nullptr;
    QPushButton* _recetteField = nullptr;
    QLabel* _hint = nullptr;
    QLabel* _produitFini = nullptr;
    QLabel* _sansReference = nullptr;
    QLabel* _quantiteLabel = nullptr;
    QLineEdit* _quantite = nullptr;
    QLabel* _base = nullptr;
    QLabel* _multiplicateur = nullptr;
    QLabel* _estimee = nullptr;
    QLabel* _ingredientsTitre = nullptr;
    QWidget* _ingredients = nullptr;
    QVBoxLayout* _ingredientsLayout = nullptr;
    QLabel* _manque = nullptr;
    QLabel* _notesLabel = nullptr;
    QPlainTextEdit* _notes = nullptr;
    QPushButton* _lancer = nullptr;
};

} // namespace kesoru
