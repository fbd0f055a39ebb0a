/*
 * Lists a company's recipes and edits them in a sheet that rises over the list. Card actions lead
 * to the delete question or to the form, and both reload the list only after a stored change. The
 * form keeps its working copy in one FormulaireRecette: ingredient cards write into it as the user
 * types, while name, yield and unit are copied in at submit. Picking a product, adding or removing
 * an ingredient changes that copy first and then rebuilds the cards from it, so card order and
 * line order stay the same.
 */
#include "screens/production/recettes_page.h"

#include "theme/kesoru_icons.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/chooser_sheet.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/screen_run.h"
#include "widgets/snack_bar.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace kesoru {

namespace {

QLabel* label(const QString& text, QWidget* parent, const QString& style = {}) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    if (!style.isEmpty()) l->setStyleSheet(style);
    return l;
}

QLineEdit* field(const QString& placeholder, QWidget* parent, const QString& name) {
    auto* f = new QLineEdit(parent);
    f->setPlaceholderText(placeholder);
    f->setObjectName(name);
    return f;
}

// The editor is reparented to the new box, so it lives and hides with its caption. The name
// fieldLabel is what the sheet's style sheet selects, so both must change together.
QWidget* labelled(const QString& text, QWidget* editor, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto* caption = label(text, box);
    caption->setObjectName(QStringLiteral("fieldLabel"));
    caption->setFont(kesoruFont(13, QFont::DemiBold));
    v->addWidget(caption);
    editor->setParent(box);
    v->addWidget(editor);
    return box;
}

// A recipe that carries no ingredient list counts as 0 ingredients instead of being dereferenced.
QString sousTitre(const ProductionRecette& r) {
    return production::nomProduitFini(r, QStringLiteral("Produit #")) + QStringLiteral(" - ") + production::rendement(r) +
           QStringLiteral(" - ") + QString::number(r.ingredients ? r.ingredients->size() : 0) + QStringLiteral(" ingrédient(s)");
}

} // namespace

// Items are pushed in the order of the vector, so the picked index works directly on produits:
// with flour, sugar and salt, a pick of 1 returns sugar. The vector and the title are taken by
// value because the coroutine is suspended while the chooser is open and must own what it reads
// afterwards.
QCoro::Task<std::optional<Product>> pickProductFromList(QWidget* context, std::vector<Product> produits, QString title) {
    std::vector<ChooserItem> items;
    items.reserve(produits.size());
    for (const Product& p : produits) items.push_back({p.name, QStringLiteral("Stock: ") + Product::formatQuantity(p.stock)});
    ChooserSheet::Options options{.title = title, .emptyText = QStringLiteral("Aucun produit")};
    auto choosing = ChooserSheet::choose(context, options, std::move(items));
    const std::optional<int> picked = co_await choosing;
    // No choice gives nullopt, which the callers below treat as no change.
    if (!picked) co_return std::nullopt;
    co_return produits[size_t(*picked)];
}

// --- The list page

namespace {
ModuleListScreen::Options pageOptions() {
    ModuleListScreen::Options o;
    o.title = QStringLiteral("Recettes");
    o.objectName = QStringLiteral("RecettesPage");
    o.searchHint = QStringLiteral("Rechercher une recette");
    o.emptyText = QStringLiteral("Aucune recette. Appuyez sur + pour en créer une.");
    o.noMatchText = QStringLiteral("Aucune recette ne correspond");
    o.addLabel = QStringLiteral("Nouvelle recette");
    o.addObjectName = QStringLiteral("addRecette");
    o.clickAction = QStringLiteral("modifier");
    return o;
}

// Drops the recipes whose pending action is delete, so a deleted one leaves the list at once.
// Those with another pending action stay and get the sync mark on their card.
QCoro::Task<std::vector<ProductionRecette>> chargerListe(int64_t companyId) {
    std::vector<ProductionRecette> out;
    for (ProductionRecette& r : production::chargerRecettes(companyId))
        if (r.pendingAction != QStringLiteral("delete")) out.push_back(std::move(r));
    co_return out;
}
} // namespace

RecettesPage::RecettesPage(int64_t companyId, std::optional<int64_t> succursaleId, std::vector<Product> produits,
                           QWidget* parent)
    : ModuleList<ProductionRecette>(pageOptions(), parent), _companyId(companyId), _succursaleId(succursaleId),
      _produits(std::move(produits)) {
    // The company id is captured by value, so the loader needs nothing from the page. The period
    // is ignored: recipes are not limited by date.
    setLoader([companyId](ListPeriod) { return chargerListe(companyId); });
    setRefusals("production_recettes", [](const ProductionRecette& r) { return r.id; });
    setFormatter([](const ProductionRecette& r) {
        CardView c;
        c.title = r.nom;
        c.subtitle = sousTitre(r);
        c.icon = QStringLiteral("menu_book");
        c.pendingSync = r.pendingAction.has_value();
        // These keys must match the onAction calls below, and modifier is also the clickAction
        // given in pageOptions.
        c.actions = {{QStringLiteral("modifier"), QStringLiteral("Modifier")},
                     {QStringLiteral("supprimer"), QStringLiteral("Supprimer")}};
        return c;
    });
    onAction(QStringLiteral("modifier"), [this](const ProductionRecette& r) { _openForm(r); });
    onAction(QStringLiteral("supprimer"), [this](const ProductionRecette& r) { _delete(r); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { _openForm(); });
}

// The answer is an index into the button list, so only 1, Supprimer, goes on; changing the order
// of the buttons means changing that test. A recipe without an id is left alone.
void RecettesPage::_delete(const ProductionRecette& recette) {
    if (!recette.id) return;
    KesoruDialogContent content;
    content.title = QStringLiteral("Supprimer la recette");
    content.text = QStringLiteral("Supprimer \"") + recette.nom +
                   QStringLiteral("\" ? Les productions déjà réalisées avec cette recette ne sont pas affectées.");
    content.buttons = {{QStringLiteral("Annuler")}, {QStringLiteral("Supprimer"), KesoruDialogButton::Style::Destructive}};
    // The lambda holds its own copy of the recipe, because the reference may no longer be valid
    // when the dialog is answered.
    run(KesoruDialog::ask(this, content), QString(), [this, recette](int answer) {
        if (answer != 1) return;
        std::optional<QString> refus;
        try {
            refus = production::supprimerRecette(recette);
        } catch (const std::exception& e) {
            SnackBar::error(this, QStringLiteral("❌ ") + QString::fromUtf8(e.what()));
            return;
        }
        // A refusal comes back as a message rather than an exception, and the list is not
        // reloaded.
        if (refus) {
            SnackBar::warning(this, *refus);
            return;
        }
        // The list is read again before the push is requested, so its refresh does not depend on
        // the push.
        reload();
        production::pousserProduction();
    });
}

// Without a recipe the form creates a new one. The sheet works on its own copies of the recipe and
// the products, so leaving it without saving changes nothing here; only answer 1 reloads.
void RecettesPage::_openForm(std::optional<ProductionRecette> recette) {
    auto* sheet = new RecetteFormSheet(this, std::move(recette), _produits, _companyId, _succursaleId);
    sheet->open();
    run(sheet->answer(), QString(), [this](int answer) {
        if (answer == 1) reload();
    });
}

// --- The form

RecetteFormSheet::RecetteFormSheet(KesoruScreen* screen, std::optional<ProductionRecette> recette,
                                   std::vector<Product> produits, int64_t companyId, std::optional<int64_t> succursaleId)
    : BottomSheet(screen, 0.9), _screen(screen), _form(production::formulaireDe(recette, produits)), _produits(std::move(produits)),
      _companyId(companyId), _succursaleId(succursaleId) {
    // The form above is built from produits before that vector is moved into _produits. This holds
    // because _form is declared before _produits in the class, and members are initialised in
    // declaration order; swapping the declarations would hand formulaireDe an emptied list.
    setObjectName(QStringLiteral("RecetteFormSheet"));
    setTitle(_isEdit() ? QStringLiteral("Modifier la recette") : QStringLiteral("Nouvelle recette"), true);
    auto* scroll = new QScrollArea(panel());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* v = new QVBoxLayout(content);
    v->setSpacing(8);
    // Name, yield and unit have no change handler: their text stays in the widgets until _submit
    // reads it. _rebuildRows does not touch them, so adding an ingredient cannot lose what was
    // typed.
    _nom = field(QString(), content, QStringLiteral("nom"));
    _nom->setText(_form.nom);
    v->addWidget(labelled(QStringLiteral("Nom de la recette"), _nom, content));
    _produitFini = new QPushButton(content);
    _produitFini->setObjectName(QStringLiteral("produitFini"));
    connect(_produitFini, &QPushButton::clicked, this, [this] { _pickProduitFini(); });
    v->addWidget(labelled(QStringLiteral("Produit fini"), _produitFini, content));
    auto* side = new QHBoxLayout;
    _rendement = field(QString(), content, QStringLiteral("rendement"));
    _rendement->setText(_form.rendement);
    _unite = field(QString(), content, QStringLiteral("unite"));
    _unite->setText(_form.unite);
    side->addWidget(labelled(QStringLiteral("Rendement (quantité produite)"), _rendement, content));
    side->addWidget(labelled(QStringLiteral("Unité (ex: pains)"), _unite, content));
    v->addLayout(side);
    auto* heading = new QHBoxLayout;
    heading->addWidget(makeSectionTitle(QStringLiteral("Ingrédients"), content), 1);
    _ajouter = new QPushButton(QStringLiteral("Ajouter"), content);
    _ajouter->setObjectName(QStringLiteral("ajouter"));
    _ajouter->setCursor(Qt::PointingHandCursor);
    _ajouter->setStyleSheet(styles::actionButton(false));
    connect(_ajouter, &QPushButton::clicked, this, [this] { _pickIngredient(); });
    heading->addWidget(_ajouter);
    v->addLayout(heading);
    _vide = label(QStringLiteral("Aucun ingrédient - appuyez sur \"Ajouter\""), content, styles::mutedText(false));
    v->addWidget(_vide);
    _rowsBox = new QWidget(content);
    _rowsLayout = new QVBoxLayout(_rowsBox);
    _rowsLayout->setContentsMargins(0, 0, 0, 0);
    v->addWidget(_rowsBox);
    // Takes the spare height, so the fields stay together at the top when there are few
    // ingredients.
    v->addStretch(1);
    scroll->setWidget(content);
    body()->addWidget(scroll, 1);
    _enregistrer = new QPushButton(QStringLiteral("Enregistrer"), panel());
    _enregistrer->setObjectName(QStringLiteral("enregistrer"));
    _enregistrer->setMinimumHeight(44);
    _enregistrer->setStyleSheet(styles::primaryButton());
    // The sheet is light in both palettes: the fields of the product form, a card per ingredient.
    panel()->setStyleSheet(styles::fieldEditor(false) + QStringLiteral(" QLabel#fieldLabel { ") + styles::mutedText(false) +
                           QStringLiteral(" } QPushButton#produitFini { ") + styles::fieldButton(false) +
                           QStringLiteral(" } QPushButton#produitFini[empty=\"true\"] { ") + styles::mutedText(false) +
                           QStringLiteral(" }") +
                           styles::card(QStringLiteral("ingredientCard"), false));
    connect(_enregistrer, &QPushButton::clicked, this, [this] { _submit(); });
    body()->addWidget(_enregistrer);
    // First fill: the product button's text, the cards and the visibility of the empty line come
    // from here.
    _rebuildRows();
}

// Reads the layout rather than the children of the box, because cards replaced by a rebuild remain
// children until the event loop deletes them. The result follows the order of _form.lignes.
QList<QWidget*> RecetteFormSheet::rows() const {
    QList<QWidget*> out;
    for (int i = 0; i < _rowsLayout->count(); ++i)
        if (QWidget* w = _rowsLayout->itemAt(i)->widget()) out << w;
    return out;
}

// Must run after each change in the number or order of the lines, since the handlers of the cards
// hold line indexes.
void RecetteFormSheet::_rebuildRows() {
    _produitFini->setText((_form.produitFini ? _form.produitFini->name : QStringLiteral("Sélectionner...")) + QStringLiteral("   ▾"));
    _produitFini->setProperty("empty", !_form.produitFini);
    // Qt does not restyle a widget when a dynamic property changes, so the button is polished
    // again for the rule on empty to take or lose effect.
    _produitFini->style()->unpolish(_produitFini);
    _produitFini->style()->polish(_produitFini);
    // takeAt hands over the item, which is deleted here, but the card waits for deleteLater: the
    // rebuild may have been started by that card's own retirer button, which must outlive its
    // signal. Hiding it keeps it out of sight until then.
    while (QLayoutItem* item = _rowsLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (size_t i = 0; i < _form.lignes.size(); ++i) {
        const production::LigneIngredient& l = _form.lignes[i];
        auto* card = new QFrame(_rowsBox);
        card->setObjectName(QStringLiteral("ingredientCard"));
        auto* v = new QVBoxLayout(card);
        auto* top = new QHBoxLayout;
        auto* nom = label(l.produit && !l.produit->name.isEmpty() ? l.produit->name : QStringLiteral("?"), card,
                          QStringLiteral("font-weight: bold;"));
        nom->setObjectName(QStringLiteral("nom"));
        top->addWidget(nom, 1);
        auto* retirer = new QPushButton(QStringLiteral("✕"), card);
        retirer->setObjectName(QStringLiteral("retirer"));
        retirer->setToolTip(QStringLiteral("Retirer"));
        top->addWidget(retirer);
        v->addLayout(top);
        auto* side = new QHBoxLayout;
        auto* quantite = field(QString(), card, QStringLiteral("quantite"));
        // The texts are set before the handlers are connected, so filling a card does not write
        // back into the form.
        quantite->setText(l.quantite);
        auto* unite = field(QString(), card, QStringLiteral("unite"));
        unite->setText(l.unite);
        side->addWidget(labelled(QStringLiteral("Quantité nécessaire"), quantite, card));
        side->addWidget(labelled(QStringLiteral("Unité"), unite, card));
        v->addLayout(side);
        auto* reference = new QCheckBox(QStringLiteral("Ingrédient de référence (quantité saisie à chaque production)"), card);
        reference->setObjectName(QStringLiteral("reference"));
        reference->setChecked(l.reference);
        v->addWidget(reference);
        // Each edit goes straight into the form, so a later rebuild shows the typed value again.
        connect(quantite, &QLineEdit::textChanged, this, [this, i](const QString& t) { _form.lignes[i].quantite = t; });
        connect(unite, &QLineEdit::textChanged, this, [this, i](const QString& t) { _form.lignes[i].unite = t; });
        // Listens to clicked, which setChecked does not emit, so updating the boxes below does not
        // call this handler again.
        connect(reference, &QCheckBox::clicked, this, [this, i](bool checked) {
            production::marquerReference(_form, i, checked);
            // Only the check boxes change: the fields keep their focus.
            const QList<QWidget*> cards = rows();
            // Marking one line may change others, so each box is set again from the form, card k
            // from line k.
            for (int k = 0; k < cards.size(); ++k)
                cards[k]->findChild<QCheckBox*>(QStringLiteral("reference"))->setChecked(_form.lignes[size_t(k)].reference);
        });
        connect(retirer, &QPushButton::clicked, this, [this, i] {
            production::retirerIngredient(_form, i);
            _rebuildRows();
        });
        _rowsLayout->addWidget(card);
    }
    _vide->setVisible(_form.lignes.empty());
}

// A cancelled choice keeps the former product. The rebuild is needed for the button's text and
// style.
void RecetteFormSheet::_pickProduitFini() {
    runFor(*_screen, this, pickProductFromList(this, _produits, QStringLiteral("Produit fini")), QString(),
           [this](std::optional<Product> p) {
               if (!p) return;
               _form.produitFini = *p;
               _rebuildRows();
           });
}

// Offers the whole product list, including products already in the recipe; ajouterIngredient
// decides what the pick does to the lines.
void RecetteFormSheet::_pickIngredient() {
    runFor(*_screen, this, pickProductFromList(this, _produits, QStringLiteral("Ajouter un ingrédient")), QString(),
           [this](std::optional<Product> p) {
               if (!p) return;
               production::ajouterIngredient(_form, *p);
               _rebuildRows();
           });
}

void RecetteFormSheet::_showSnack(const QString& message) { SnackBar::warning(this, message); }

// A message from verifierRecette ends the attempt with the sheet open and _saving still false, so
// the user can correct the form and try again.
void RecetteFormSheet::_submit() {
    if (_saving) return;
    _form.nom = _nom->text();
    _form.rendement = _rendement->text();
    _form.unite = _unite->text();
    if (const auto message = production::verifierRecette(_form)) {
        _showSnack(*message);
        return;
    }
    // From here a second call stops at the guard above. A failure undoes these three changes,
    // while success leaves them in place because the sheet is finished.
    _saving = true;
    _enregistrer->setEnabled(false);
    _enregistrer->setText(QStringLiteral("Enregistrement..."));
    try {
        production::enregistrerRecette(_form, _companyId, _succursaleId);
    } catch (const std::exception& e) {
        _saving = false;
        _enregistrer->setEnabled(true);
        _enregistrer->setText(QStringLiteral("Enregistrer"));
        SnackBar::error(this, QStringLiteral("❌ ") + QString::fromUtf8(e.what()));
        return;
    }
    // Answer 1 is what makes _openForm reload the list.
    finish(1);
    production::pousserProduction();
}

} // namespace kesoru
