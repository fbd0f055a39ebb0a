/*
 * Drives the production form: choose a recipe, type the quantity of its reference ingredient,
 * compare the scaled needs with the stock, then record the production. _charger fills _etat with
 * rights, products and recipes, and _showState picks the spinner, refusal, error or form page from
 * it. Changes of recipe, quantity or saving state go through _buildNouvelleProduction, which
 * derives the visible lines from the stored state, so handlers change the state first and call it
 * afterwards. The menu opens the recipe, stock and report pages over this screen, and only the
 * return from the recipes reads data again.
 */
#include "screens/production/stock_production_screen.h"

#include "screens/production/production_pages.h"
#include "screens/production/recettes_page.h"
#include "services/sync/sync_service.h"
#include "theme/kesoru_icons.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/bottom_sheet.h"
#include "widgets/chooser_sheet.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/offline_banner.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {

// The screen is light whatever the home screen's switch says.
const QString kRed = styleColor(toneColors(StatusTone::Danger, false).text);
// Muted text of the light palette, used for hints, placeholders and captions.
const QString kGrey = styleColor(KesoruDesktopPalette(false).mutedText());

// Long messages wrap instead of widening the screen; an empty style leaves the label with what it
// inherits.
QLabel* label(const QString& text, QWidget* parent, const QString& style = {}) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    if (!style.isEmpty()) l->setStyleSheet(style);
    return l;
}

// A choice shown as a picker field: the value (or a grey placeholder) and a drop-down arrow.
void showPicked(QPushButton* field, const std::optional<QString>& value) {
    field->setText((value ? *value : QStringLiteral("Sélectionner...")) + QStringLiteral("   ▾"));
    // The numbers decide, not their order in the text: %1 is the text colour, black for a value
    // and grey for the placeholder, and %2 is the border. The style is set at each call because
    // the colour depends on whether there is a value.
    field->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px; border: 1px solid %2;"
                                        " border-radius: 6px; background: white; color: %1; }")
                             .arg(value ? QStringLiteral("black") : kGrey, styleColor(fieldColors(false).border)));
}

} // namespace

// Builds the widgets once and reads no data. Later code only shows, hides and fills them, apart
// from the menu entries and the ingredient rows, which are recreated.
StockProductionScreen::StockProductionScreen(QWidget* parent) : KesoruScreen(parent) {
    setObjectName(QStringLiteral("StockProductionScreen"));
    setAlwaysLight();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _titleBar = new KesoruTitleBar(QStringLiteral("Stock de production"), this);
    _titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    QToolButton* refresh = _titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Actualiser"), [this] { reload(); });
    // Stays empty here; _charger adds the entries once the rights are known.
    _menu = new QMenu(this);
    // The button is looked up by its label, the same key _showState uses, so the label must change
    // in all these places. The point (0, height) opens the menu just under the button's lower left
    // corner.
    QToolButton* more = _titleBar->addAction(KesoruIcon::MoreVert, QStringLiteral("Plus d'options"), [this] {
        if (QToolButton* b = _titleBar->actionButton(QStringLiteral("Plus d'options")))
            _menu->popup(b->mapToGlobal(QPoint(0, b->height())));
    });
    refresh->setObjectName(QStringLiteral("refreshAction"));
    more->setObjectName(QStringLiteral("menuAction"));
    column->addWidget(_titleBar);
    _banner = new OfflineBanner(QStringLiteral("Mode hors ligne - les productions et recettes restent enregistrées localement "
                                               "et seront synchronisées automatiquement au retour de la connexion"),
                                nullptr);
    // The strip keeps its own visibility; the box hides it from users without the right.
    _bannerBox = new QWidget(this);
    auto* box = new QVBoxLayout(_bannerBox);
    box->setContentsMargins(0, 0, 0, 0);
    // The banner was created without a parent; adding it to this layout makes the box its parent.
    box->addWidget(_banner);
    column->addWidget(_bannerBox);

    // The order in which pages are added gives the indexes used by _showState and formPage: 0
    // spinner, 1 refusal, 2 error, 3 form. A page inserted between them would shift those numbers.
    _stack = makeProductionPages(this);

    _refus = label(QStringLiteral("Accès réservé - vous n'avez pas la permission de gérer la production."), _stack);
    _refus->setAlignment(Qt::AlignCenter);
    _stack->addWidget(_refus);
    _erreurLabel = label(QString(), _stack, QStringLiteral("color: %1; font-size: 14px;").arg(kRed));
    _erreurLabel->setAlignment(Qt::AlignCenter);
    _stack->addWidget(_erreurLabel);

    auto* scroll = new QScrollArea(_stack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _form = new QWidget(scroll);
    _form->setObjectName(QStringLiteral("productionForm"));
    auto* form = new QVBoxLayout(_form);
    form->setContentsMargins(16, 16, 16, 16);
    form->setSpacing(8);
    form->addWidget(label(QStringLiteral("Recette"), _form, QStringLiteral("font-weight: bold;")));
    _recetteField = new QPushButton(_form);
    _recetteField->setObjectName(QStringLiteral("recetteField"));
    connect(_recetteField, &QPushButton::clicked, this, [this] { _pickRecette(); });
    form->addWidget(_recetteField);
    _hint = label(QString(), _form, QStringLiteral("color: %1;").arg(kGrey));
    _hint->setAlignment(Qt::AlignCenter);
    form->addWidget(_hint);
    _produitFini = label(QString(), _form);
    form->addWidget(_produitFini);
    _sansReference = label(QStringLiteral("Cette recette n'a pas d'ingrédient de référence valide."), _form,
                           QStringLiteral("color: %1;").arg(kRed));
    form->addWidget(_sansReference);
    _quantiteLabel = label(QString(), _form, QStringLiteral("font-weight: bold;"));
    form->addWidget(_quantiteLabel);
    _quantite = new QLineEdit(_form);
    _quantite->setObjectName(QStringLiteral("quantiteField"));
    // Each edit recomputes the preview. The rebuild never writes into this field, so it cannot
    // trigger itself.
    connect(_quantite, &QLineEdit::textChanged, this, [this] { _buildNouvelleProduction(); });
    form->addWidget(_quantite);
    _base = label(QString(), _form, QStringLiteral("color: %1;").arg(kGrey));
    form->addWidget(_base);
    _multiplicateur = label(QString(), _form);
    form->addWidget(_multiplicateur);
    _estimee = label(QString(), _form, QStringLiteral("font-weight: bold;"));
    form->addWidget(_estimee);
    _ingredientsTitre = label(QStringLiteral("Ingrédients nécessaires"), _form, QStringLiteral("font-weight: bold; margin-top: 8px;"));
    form->addWidget(_ingredientsTitre);
    _ingredients = new QWidget(_form);
    _ingredientsLayout = new QVBoxLayout(_ingredients);
    _ingredientsLayout->setContentsMargins(0, 0, 0, 0);
    form->addWidget(_ingredients);
    _manque = label(QStringLiteral("Stock insuffisant pour au moins un ingrédient."), _form, QStringLiteral("color: %1;").arg(kRed));
    form->addWidget(_manque);
    _notesLabel = label(QStringLiteral("Notes"), _form, QStringLiteral("font-weight: bold;"));
    form->addWidget(_notesLabel);
    _notes = new QPlainTextEdit(_form);
    _notes->setObjectName(QStringLiteral("notesField"));
    // Two text lines plus 16 pixels: with a line spacing of 17 the field is 50 high.
    _notes->setFixedHeight(_notes->fontMetrics().lineSpacing() * 2 + 16);
    form->addWidget(_notes);
    _lancer = new QPushButton(QStringLiteral("Lancer la production"), _form);
    _lancer->setObjectName(QStringLiteral("lancerButton"));
    _lancer->setMinimumHeight(44);
    _lancer->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; font-weight: bold; }"
                                          "QPushButton:disabled { background: %2; }")
                               .arg(styleColor(accentHue(AccentHue::Teal, false)), styleColor(hintText(false))));
    connect(_lancer, &QPushButton::clicked, this, [this] { _submitProduction(); });
    form->addWidget(_lancer);
    form->addStretch(1);
    scroll->setWidget(_form);
    _stack->addWidget(scroll);
    column->addWidget(_stack, 1);
    // Sets the page and the title buttons before the first load.
    _showState();
}

// Returns the scroll area around the form, not _form itself, and relies on the page order set in
// the constructor.
QWidget* StockProductionScreen::formPage() const { return _stack->widget(3); }

// Gives the visible texts in menu order; the list is empty until _charger has run.
QStringList StockProductionScreen::menuEntries() const {
    QStringList out;
    for (QAction* a : _menu->actions())
        if (a->isVisible()) out << a->text();
    return out;
}

// Reloads in one synchronous run: spinner state, data, menu, final state. A std::exception ends up
// in _erreur instead of leaving the method, so _loading is still cleared and the screen does not
// stay on the spinner.
void StockProductionScreen::_charger() {
    _loading = true;
    _erreur.clear();
    _showState();
    try {
        _etat = production::charger();
        // A recipe chosen before a refresh stays chosen, with its stored figures.
        if (_recette) {
            // The match is by id. When the recipe is gone or its pending action is delete, kept
            // stays empty and the selection is dropped. A failed load does not get here and leaves
            // _recette for the next load to match.
            std::optional<ProductionRecette> kept;
            for (const ProductionRecette& r : _etat.recettes)
                if (r.id == _recette->id && r.pendingAction != QStringLiteral("delete")) kept = r;
            _recette = kept;
        }
    } catch (const std::exception& e) {
        // The menu below and _showState read _etat, so data from the former load must not stay in
        // use beside an error.
        _etat = {};
        _erreur = QStringLiteral("❌ ") + QString::fromUtf8(e.what());
    }
    _loading = false;
    // The entries are rebuilt at each load, because the recipe right may have changed and adding
    // without clearing would double them.
    _menu->clear();
    if (_etat.droits.recettes)
        _menu->addAction(QStringLiteral("Recettes"), this, [this] { _openMenuPage(QStringLiteral("recettes")); });
    _menu->addAction(QStringLiteral("Stock"), this, [this] { _openMenuPage(QStringLiteral("stock")); });
    _menu->addAction(QStringLiteral("Rapport"), this, [this] { _openMenuPage(QStringLiteral("rapport")); });
    _showState();
}

// A lighter refresh than _charger: only the recipes are read again, so products, rights, typed
// quantity and notes stay. On failure the former list is kept and a message is shown, where
// _charger would replace the form with the error page.
void StockProductionScreen::_chargerRecettes() {
    if (!_etat.companyId) return;
    try {
        _etat.recettes = production::chargerRecettes(*_etat.companyId);
    } catch (const std::exception& e) {
        SnackBar::error(this, QStringLiteral("❌ ") + QString::fromUtf8(e.what()));
        return;
    }
    // Same matching as in _charger: the selection takes the recipe's new figures, or is dropped if
    // the recipe was deleted meanwhile.
    if (_recette) {
        std::optional<ProductionRecette> kept;
        for (const ProductionRecette& r : _etat.recettes)
            if (r.id == _recette->id && r.pendingAction != QStringLiteral("delete")) kept = r;
        _recette = kept;
    }
    // Only the form's content depends on the recipes, so the current page and the title buttons
    // need no update.
    _buildNouvelleProduction();
}

// Tests loading, then the error, then the rights. The error comes before the rights because a
// failed load also resets them in _etat; testing the rights first could show the refusal page in
// place of the error.
void StockProductionScreen::_showState() {
    const bool ready = !_loading && _erreur.isEmpty() && _etat.droits.production;
    if (QToolButton* b = _titleBar->actionButton(QStringLiteral("Actualiser"))) b->setVisible(!_loading && _etat.droits.production);
    if (QToolButton* b = _titleBar->actionButton(QStringLiteral("Plus d'options"))) b->setVisible(ready);
    if (_loading) _stack->setCurrentIndex(0);
    else if (!_erreur.isEmpty()) {
        _erreurLabel->setText(_erreur);
        _stack->setCurrentIndex(2);
    } else if (!_etat.droits.production) _stack->setCurrentIndex(1);
    else _stack->setCurrentIndex(3);
    _bannerBox->setVisible(ready);
    if (ready) _buildNouvelleProduction();
}

// Brings the whole form in line with the state and can be called repeatedly. The visible parts
// grow in three steps: a recipe shows the product, the notes and the button; a reference
// ingredient adds the quantity field; a quantity above 0 adds the multiplier, the estimate and the
// ingredient rows. Without a recipe only the picker and the hint remain.
void StockProductionScreen::_buildNouvelleProduction() {
    const std::vector<Product>& produits = _etat.produits;
    showPicked(_recetteField, _recette ? std::optional<QString>(_recette->nom) : std::nullopt);
    const bool chosen = _recette.has_value();
    _hint->setVisible(!chosen);
    if (!chosen) {
        // With no recipe at all, the advice depends on the recipe right, because the Recettes
        // entry is in the menu only for users who have it.
        _hint->setText(_etat.recettes.empty()
                           ? QStringLiteral("Aucune recette disponible.") +
                                 (_etat.droits.recettes ? QStringLiteral(" Créez-en une depuis le menu ⋮ > Recettes.")
                                                        : QStringLiteral(" Contactez un administrateur."))
                           : QStringLiteral("Sélectionnez une recette pour démarrer une production."));
    }
    const std::optional<RecetteIngredient> ref = chosen ? _recette->ingredientReference() : std::nullopt;
    // The text is passed as typed and the number comes back in a.quantite, which decides below
    // whether the preview is shown.
    const production::Apercu a =
        chosen ? production::apercu(*_recette, produits, _quantite->text()) : production::Apercu{};
    // withRef guards each use of ref further down, and typed implies withRef, so no block reads an
    // absent recipe or ingredient.
    const bool withRef = chosen && ref.has_value();
    const bool typed = withRef && a.quantite > 0;
    _produitFini->setVisible(chosen);
    _sansReference->setVisible(chosen && !ref);
    _quantiteLabel->setVisible(withRef);
    _quantite->setVisible(withRef);
    _base->setVisible(withRef);
    _multiplicateur->setVisible(typed);
    _estimee->setVisible(typed);
    _ingredientsTitre->setVisible(typed);
    _ingredients->setVisible(typed);
    _manque->setVisible(typed && a.manque);
    _notesLabel->setVisible(chosen);
    _notes->setVisible(chosen);
    _lancer->setVisible(chosen);
    if (chosen) {
        _produitFini->setText(QStringLiteral("Produit fini : ") + production::nomProduitFini(*_recette, QStringLiteral("#")) +
                              QStringLiteral(" - rendement de base ") + production::rendement(*_recette));
    }
    if (withRef) {
        _quantiteLabel->setText(QStringLiteral("Quantité de \"") + production::nomIngredient(*ref, produits, QStringLiteral("?")) +
                                QStringLiteral("\" utilisée"));
        _base->setText(QStringLiteral("Nécessaire pour la recette de base : ") + Product::formatQuantity(ref->quantiteNecessaire) +
                       QLatin1Char(' ') + ref->uniteAffichage.value_or(QString()));
    }
    // The old rows leave the layout now and are deleted later by the event loop. This runs even
    // when the quantity is empty, so no row of an earlier quantity stays behind.
    while (QLayoutItem* item = _ingredientsLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    if (typed) {
        // Three fixed decimals: a factor of 2.5 is shown as 2.500.
        _multiplicateur->setText(QStringLiteral("Multiplicateur : ") + QString::number(a.multiplicateur, 'f', 3));
        _estimee->setText(QStringLiteral("Quantité produite estimée : ") + Product::formatQuantity(a.estimee) + QLatin1Char(' ') +
                          _recette->uniteProduit.value_or(QString()));
        // Each row shows the need before the stock, in bold red when the line is short.
        // lignesAffichees reads the rows back through the names nom and valeurs and the property
        // rouge, so these must change together.
        for (const production::LigneBesoin& l : a.lignes) {
            auto* row = new QWidget(_ingredients);
            row->setObjectName(QStringLiteral("ligneIngredient"));
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 2, 0, 2);
            const QString style = l.manque ? QStringLiteral("color: %1; font-weight: bold;").arg(kRed) : QString();
            auto* nom = label(l.nom, row, style);
            nom->setObjectName(QStringLiteral("nom"));
            auto* valeurs =
                label(Product::formatQuantity(l.besoin) + QStringLiteral(" / ") + Product::formatQuantity(l.stock), row, style);
            valeurs->setObjectName(QStringLiteral("valeurs"));
            valeurs->setAlignment(Qt::AlignRight);
            row->setProperty("rouge", l.manque);
            h->addWidget(nom, 1);
            h->addWidget(valeurs);
            _ingredientsLayout->addWidget(row);
        }
    }
    // The button depends on _saving, so _submitProduction calls this method after changing that
    // flag. A chosen recipe whose preview is not lancable keeps the button visible but disabled.
    _lancer->setText(_saving ? QStringLiteral("Enregistrement...") : QStringLiteral("Lancer la production"));
    _lancer->setEnabled(!_saving && chosen && a.lancable);
}

// Reads the rows back from the widgets. isVisible is true only when the parents are shown too, so
// the result is also empty while another page is up or the window is hidden. Both labels are used
// without a test, so each row must have them.
QList<StockProductionScreen::LigneAffichee> StockProductionScreen::lignesAffichees() const {
    QList<LigneAffichee> out;
    if (!_ingredients->isVisible()) return out;
    for (int i = 0; i < _ingredientsLayout->count(); ++i) {
        QWidget* row = _ingredientsLayout->itemAt(i)->widget();
        if (!row) continue;
        out << LigneAffichee{row->findChild<QLabel*>(QStringLiteral("nom"))->text(),
                             row->findChild<QLabel*>(QStringLiteral("valeurs"))->text(), row->property("rouge").toBool()};
    }
    return out;
}

// The quantity is cleared because it counted the previous recipe's reference ingredient; the notes
// are kept. Clearing a filled field already rebuilds through textChanged, but an empty field emits
// nothing, so the explicit call covers that case.
void StockProductionScreen::choisirRecette(const ProductionRecette& recette) {
    _recette = recette;
    _quantite->clear();
    _buildNouvelleProduction();
}

// offered grows in step with items, so an index from the chooser fits offered and not
// _etat.recettes. With A, B marked for deletion and C, a pick of 1 gives C, while
// _etat.recettes[1] is B.
void StockProductionScreen::_pickRecette() {
    std::vector<ProductionRecette> offered;
    std::vector<ChooserItem> items;
    for (const ProductionRecette& r : _etat.recettes) {
        if (r.pendingAction == QStringLiteral("delete")) continue;
        // A recipe without a reference ingredient stays in the list, with the reason as its
        // subtitle and false as its last field, so the user can see why it does not serve.
        const bool valid = r.ingredientReference().has_value();
        items.push_back({r.nom,
                         valid ? production::nomProduitFini(r, QStringLiteral("Produit fini #")) + QStringLiteral(" - ") +
                                     production::rendement(r)
                               : QStringLiteral("Recette invalide (pas d'ingrédient de référence)"),
                         valid});
        offered.push_back(r);
    }
    // This lambda must stay without captures. Captures live in the lambda object, which is gone
    // once this method returns, while parameters are kept in the coroutine's frame for as long as
    // the chooser is open.
    auto flow = [](StockProductionScreen* self, std::vector<ProductionRecette> offered,
                   std::vector<ChooserItem> items) -> QCoro::Task<std::optional<ProductionRecette>> {
        ChooserSheet::Options options{.title = QStringLiteral("Choisir une recette"), .emptyText = QStringLiteral("Aucune recette")};
        auto choosing = ChooserSheet::choose(self, options, std::move(items));
        const std::optional<int> picked = co_await choosing;
        if (!picked) co_return std::nullopt;
        co_return offered[size_t(*picked)];
    };
    run(flow(this, std::move(offered), std::move(items)), QString(), [this](std::optional<ProductionRecette> r) {
        if (r) choisirRecette(*r);
    });
}

// Records one production from the current form. A refusal or an error leaves recipe, quantity and
// notes in place for another try; only success clears them.
void StockProductionScreen::_submitProduction() {
    if (_saving) return;
    production::DemandeProduction d;
    if (_recette) d.recette = *_recette;
    else {
        SnackBar::plain(this, QStringLiteral("Sélectionnez une recette"));
        return;
    }
    d.quantite = _quantite->text();
    d.notes = _notes->toPlainText();
    d.companyId = _etat.companyId;
    d.succursaleId = _etat.succursaleId;
    // Without a user in _etat the request keeps its default userId.
    if (_etat.user) d.userId = _etat.user->id;
    // Set before the rebuild, so the button is disabled with its saving text and a second call
    // stops at the guard above.
    _saving = true;
    _buildNouvelleProduction();
    production::ResultatProduction result;
    try {
        result = production::lancerProduction(d, _etat.produits);
    } catch (const std::exception& e) {
        _saving = false;
        _buildNouvelleProduction();
        SnackBar::error(this, QStringLiteral("❌ ") + QString::fromUtf8(e.what()));
        return;
    }
    _saving = false;
    // A refusal is a normal result carrying a message, not an exception, and returns before the
    // stocks in memory are changed.
    if (result.refus) {
        _buildNouvelleProduction();
        SnackBar::plain(this, *result.refus);
        return;
    }
    // Puts the new stocks into the product list in memory, so the next preview counts against them
    // without a reload. The recipe is reset before the quantity is cleared, so the rebuild started
    // by that clearing already sees no recipe.
    production::appliquerStocks(_etat.produits, result.stocks);
    _recette.reset();
    _quantite->clear();
    _notes->clear();
    _buildNouvelleProduction();
    SnackBar::success(this, QStringLiteral("Production enregistrée ✅"));
    production::pousserProduction();
}

// The value is one of the keys set in _charger; another one opens nothing. Without a navigator or
// a company id the method returns at once.
void StockProductionScreen::_openMenuPage(const QString& value) {
    Navigator* nav = Navigator::of(this);
    if (!nav || !_etat.companyId) return;
    const int64_t companyId = *_etat.companyId;
    if (value == QStringLiteral("recettes")) {
        auto* page = new RecettesPage(companyId, _etat.succursaleId, _etat.produits);
        // Recipes may have been created, changed or deleted on that page, so they are read again
        // on return, whatever it answers.
        run(nav->push(page, QStringLiteral("/stock_production/recettes")), QString(), [this](QVariant) { _chargerRecettes(); });
    } else if (value == QStringLiteral("stock")) {
        _showStockChooser();
    } else if (value == QStringLiteral("rapport")) {
        run(nav->push(new RapportPage(companyId), QStringLiteral("/stock_production/rapport")), QString());
    }
}

// Asks which stock page to open, then pushes it: answer 0 is the current stock, answer 1 the
// production movements.
void StockProductionScreen::_showStockChooser() {
    auto flow = [](StockProductionScreen* self) -> QCoro::Task<int> {
        auto* sheet = new BottomSheet(self);
        sheet->setObjectName(QStringLiteral("stockChooser"));
        sheet->setTitle(QStringLiteral("Que souhaitez-vous consulter ?"));
        // Capturing by reference suits entry, which is called at once. The click handler runs
        // later and takes answer by value, because that parameter is gone once entry returns.
        const auto entry = [&](const QString& title, const QString& subtitle, int answer) {
            auto* b = new QPushButton(sheet->panel());
            b->setObjectName(title);
            // A push button takes its size from its own text and icon, not from a layout placed
            // inside it, so the minimum height makes room for the two labels.
            b->setMinimumHeight(56);
            b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 8px; }"
                                            "QPushButton:hover { background: %1; }")
                                 .arg(styleColor(toneColors(StatusTone::Neutral, false).tint)));
            auto* v = new QVBoxLayout(b);
            v->addWidget(label(title, b, QStringLiteral("font-weight: bold;")));
            v->addWidget(label(subtitle, b, QStringLiteral("color: %1;").arg(kGrey)));
            QObject::connect(b, &QPushButton::clicked, sheet, [sheet, answer] { sheet->finish(answer); });
            sheet->body()->addWidget(b);
        };
        entry(QStringLiteral("Stock de produit"), QStringLiteral("Niveau de stock actuel par produit"), 0);
        entry(QStringLiteral("Mouvement de production"), QStringLiteral("Entrées/sorties de stock liées aux productions"), 1);
        sheet->open();
        auto answering = sheet->answer();
        co_return co_await answering;
    };
    run(flow(this), QString(), [this](int answer) {
        Navigator* nav = Navigator::of(this);
        // Navigator and company id are read now rather than before the question, because a reload
        // may have changed _etat while the sheet was open. A negative answer opens no page.
        if (!nav || !_etat.companyId || answer < 0) return;
        if (answer == 0)
            run(nav->push(new StockActuelPage(*_etat.companyId, _etat.succursaleId), QStringLiteral("/stock_production/stock")),
                QString());
        else
            run(nav->push(new MouvementsProductionPage(*_etat.companyId), QStringLiteral("/stock_production/mouvements")), QString());
    });
}

} // namespace kesoru
