#pragma once

#include "viewmodels/production.h"
#include "widgets/bottom_sheet.h"
#include "widgets/module_list_screen.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kesoru {

// The product chooser of the recipe form: the given list filtered by name; the pick or none.
QCoro::Task<std::optional<Product>> pickProductFromList(QWidget* context, std::vector<Product> produits, QString title);

// The company's recipes, with their creation, edit and deletion.
class RecettesPage : public ModuleList<ProductionRecette> {
    Q_OBJECT
public:
    RecettesPage(int64_t companyId, std::optional<int64_t> succursaleId, std::vector<Product> produits,
                 QWidget* parent = nullptr);

    const std::vector<ProductionRecette>& recettes() const { return rows(); }
    QString emptyText() const { return emptyTextShown(); }

    void _delete(const ProductionRecette& recette);
    void _openForm(std::optional<ProductionRecette> recette = std::nullopt);

private:
    int64_t _companyId;
    std::optional<int64_t> _succursaleId;
    std::vector<Product> _produits;
};

// The recipe form, rising from the bottom; answers 1 when it saved.
class RecetteFormSheet : public BottomSheet {
    Q_OBJECT
public:
    RecetteFormSheet(KesoruScreen* screen, std::optional<ProductionRecette> recette, std::vector<Product> produits,
                     int64_t companyId, std::optional<int64_t> succursaleId);

    bool _isEdit() const { return _form.origine.has_value(); }
    const production::FormulaireRecette& form() const { return _form; }
    QLineEdit* nomField() const { return _nom; }
    QPushButton* produitFiniField() const { return _produitFini; }
    QLineEdit* rendementField() const { return _rendement; }
    QLineEdit* uniteField() const { return _unite; }
    QPushButton* ajouterButton() const { return _ajouter; }
    QPushButton* enregistrerButton() const { return _enregistrer; }
    QLabel* emptyLine() const { return _vide; }
    // One card per ingredient row: label "nom", fields "quantite" and "unite", check box
    // "reference", button "retirer".
    QList<QWidget*> rows() const;
    bool isSaving() const { return _saving; }

    void _submit();
    void _showSnack(const QString& message);

private:
    void _rebuildRows();
    void _pickProduitFini();
    void _pickIngredient();

    KesoruScreen* _screen; // the sheet stands over it
    production::FormulaireRecette _form;
    std::vector<Product> _produits;
    int64_t _companyId;
    std::optional<int64_t> _succursaleId;
    bool _saving = false;
    QLineEdit* _nom = nullptr;
    QPushButton* _produitFini = nullptr;
    QLineEdit* _rendement = nullptr;
    QLineEdit* _unite = nullptr;
    QPushButton* _ajouter = nullptr;
    QLabel* _vide = nullptr;
    QWidget* _rowsBox = nullptr;
    QVBoxLayout* _rowsLayout = nullptr;
    QPushButton* _enregistrer = nullptr;
};

} // namespace kesoru
