#include "screens/production/recettes_page.h"

#include "app/navigator.h"
#include "theme/kesoru_icons.h"
#include "widgets/chooser_sheet.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_spinner.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/snack_bar.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kesoru {

namespace {

const QColor kTeal(0x00, 0x69, 0x5C);
const QString kGrey = QStringLiteral("#757575");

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

QWidget* labelled(const QString& text, QWidget* editor, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    v->addWidget(label(text, box, QStringLiteral("color: #616161; font-size: 12px;")));
    editor->setParent(box);
    v->addWidget(editor);
    return box;
}

QString sousTitre(const ProductionRecette& r) {
    return production::nomProduitFini(r, QStringLiteral("Produit #")) + QStringLiteral(" - ") + production::rendement(r) +
           QStringLiteral(" - ") + QString::number(r.ingredients ? r.ingredients->size() : 0) + QStringLiteral(" ingrédient(s)");
}

} // namespace

QCoro::Task<std::optional<Product>> pickProductFromList(QWidget* context, std::vector<Product> produits, QString title) {
    std::vector<ChooserItem> items;
    items.reserve(produits.size());
    for (const Product& p : produits) items.push_back({p.name, QStringLiteral("Stock: ") + Product::formatQuantity(p.stock)});
    ChooserSheet::Options options{.title = title, .emptyText = QStringLiteral("Aucun produit")};
    auto choosing = ChooserSheet::choose(context, options, std::move(items));
    const std::optional<int> picked = co_await choosing;
    if (!picked) co_return std::nullopt;
    co_return produits[size_t(*picked)];
}

// --- The list page

RecettesPage::RecettesPage(int64_t companyId, std::optional<int64_t> succursaleId, std::vector<Product> produits,
                           QWidget* parent)
    : KesoruScreen(parent), _companyId(companyId), _succursaleId(succursaleId), _produits(std::move(produits)) {
    setObjectName(QStringLiteral("RecettesPage"));
    setDarkMode(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new KesoruTitleBar(QStringLiteral("Recettes"), this);
    bar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    column->addWidget(bar);
    _stack = new QStackedWidget(this);
    auto* spinnerPage = new QWidget(_stack);
    auto* sp = new QVBoxLayout(spinnerPage);
    sp->addStretch(1);
    sp->addWidget(new KesoruSpinner(kTeal, 36, spinnerPage), 0, Qt::AlignHCenter);
    sp->addStretch(1);
    _stack->addWidget(spinnerPage);
    _empty = label(QStringLiteral("Aucune recette. Appuyez sur + pour en créer une."), _stack, QStringLiteral("color: %1;").arg(kGrey));
    _empty->setAlignment(Qt::AlignCenter);
    _stack->addWidget(_empty);
    auto* scroll = new QScrollArea(_stack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _list = new QWidget(scroll);
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(12, 12, 12, 80);
    _listLayout->addStretch(1);
    scroll->setWidget(_list);
    _stack->addWidget(scroll);
    column->addWidget(_stack, 1);

    _add = new QPushButton(QStringLiteral("+"), this);
    _add->setObjectName(QStringLiteral("addRecette"));
    _add->setFixedSize(56, 56);
    _add->setStyleSheet(QStringLiteral("QPushButton { background: #00695C; color: white; border-radius: 28px; font-size: 26px; }"));
    connect(_add, &QPushButton::clicked, this, [this] { _openForm(); });
}

QList<QWidget*> RecettesPage::cards() const {
    QList<QWidget*> out;
    for (int i = 0; i < _listLayout->count(); ++i)
        if (QWidget* w = _listLayout->itemAt(i)->widget()) out << w;
    return out;
}

QString RecettesPage::emptyText() const { return _stack->currentWidget() == _empty ? _empty->text() : QString(); }

void RecettesPage::_charger() {
    _loading = true;
    _stack->setCurrentIndex(0);
    try {
        _recettes = production::chargerRecettes(_companyId);
    } catch (const std::exception& e) {
        SnackBar::error(this, QStringLiteral("❌ ") + QString::fromUtf8(e.what()));
    }
    _loading = false;
    _show();
}

void RecettesPage::_show() {
    while (_listLayout->count() > 1) {
        QLayoutItem* item = _listLayout->takeAt(0);
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    int shown = 0;
    for (const ProductionRecette& r : _recettes) {
        if (r.pendingAction == QStringLiteral("delete")) continue;
        auto* card = new QFrame(_list);
        card->setObjectName(QStringLiteral("recetteCard"));
        card->setStyleSheet(QStringLiteral("#recetteCard { background: white; border: 1px solid #E0E0E0; border-radius: 8px; }"));
        auto* h = new QHBoxLayout(card);
        auto* texts = new QVBoxLayout;
        auto* titre = label(r.nom, card, QStringLiteral("font-weight: bold; font-size: 15px;"));
        titre->setObjectName(QStringLiteral("titre"));
        auto* sous = label(sousTitre(r), card, QStringLiteral("color: %1;").arg(kGrey));
        sous->setObjectName(QStringLiteral("sousTitre"));
        texts->addWidget(titre);
        texts->addWidget(sous);
        h->addLayout(texts, 1);
        if (r.pendingAction) {
            auto* pending = label(QStringLiteral("☁"), card, QStringLiteral("color: #EF6C00; font-size: 18px;"));
            pending->setObjectName(QStringLiteral("enAttente"));
            pending->setToolTip(QStringLiteral("Pas encore synchronisée"));
            h->addWidget(pending);
        }
        auto* edit = new QPushButton(QStringLiteral("✎"), card);
        edit->setObjectName(QStringLiteral("modifier"));
        edit->setToolTip(QStringLiteral("Modifier"));
        auto* del = new QPushButton(QStringLiteral("🗑"), card);
        del->setObjectName(QStringLiteral("supprimer"));
        del->setToolTip(QStringLiteral("Supprimer"));
        del->setStyleSheet(QStringLiteral("color: #C62828;"));
        connect(edit, &QPushButton::clicked, this, [this, r] { _openForm(r); });
        connect(del, &QPushButton::clicked, this, [this, r] { _delete(r); });
        h->addWidget(edit);
        h->addWidget(del);
        _listLayout->insertWidget(_listLayout->count() - 1, card);
        ++shown;
    }
    _stack->setCurrentIndex(shown == 0 ? 1 : 2);
    _placeAdd();
}

void RecettesPage::resizeEvent(QResizeEvent* event) {
    KesoruScreen::resizeEvent(event);
    _placeAdd();
}

void RecettesPage::_placeAdd() {
    _add->move(width() - _add->width() - 20, height() - _add->height() - 20);
    _add->raise();
}

void RecettesPage::_delete(const ProductionRecette& recette) {
    if (!recette.id) return;
    KesoruDialogContent content;
    content.title = QStringLiteral("Supprimer la recette");
    content.text = QStringLiteral("Supprimer \"") + recette.nom +
                   QStringLiteral("\" ? Les productions déjà réalisées avec cette recette ne sont pas affectées.");
    content.buttons = {{QStringLiteral("Annuler")}, {QStringLiteral("Supprimer"), KesoruDialogButton::Style::Destructive}};
    auto flow = [](RecettesPage* self, KesoruDialogContent content) -> QCoro::Task<int> {
        auto asking = KesoruDialog::ask(self, std::move(content));
        co_return co_await asking;
    };
    run(flow(this, content), QString(), [this, recette](int answer) {
        if (answer != 1) return;
        std::optional<QString> refus;
        try {
            refus = production::supprimerRecette(recette);
        } catch (const std::exception& e) {
            SnackBar::error(this, QStringLiteral("❌ ") + QString::fromUtf8(e.what()));
            return;
        }
        if (refus) {
            SnackBar::warning(this, *refus);
            return;
        }
        _charger();
        production::pousserProduction();
    });
}

void RecettesPage::_openForm(std::optional<ProductionRecette> recette) {
    auto* sheet = new RecetteFormSheet(this, std::move(recette), _produits, _companyId, _succursaleId);
    sheet->open();
    auto flow = [](RecetteFormSheet* sheet) -> QCoro::Task<int> {
        auto answering = sheet->answer();
        co_return co_await answering;
    };
    run(flow(sheet), QString(), [this](int answer) {
        if (answer == 1) _charger();
    });
}

// --- The form

RecetteFormSheet::RecetteFormSheet(QWidget* context, std::optional<ProductionRecette> recette, std::vector<Product> produits,
                                   int64_t companyId, std::optional<int64_t> succursaleId)
    : BottomSheet(context, 0.9), _form(production::formulaireDe(recette, produits)), _produits(std::move(produits)),
      _companyId(companyId), _succursaleId(succursaleId) {
    setObjectName(QStringLiteral("RecetteFormSheet"));
    setTitle(_isEdit() ? QStringLiteral("Modifier la recette") : QStringLiteral("Nouvelle recette"), true);
    auto* scroll = new QScrollArea(panel());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* v = new QVBoxLayout(content);
    v->setSpacing(8);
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
    heading->addWidget(label(QStringLiteral("Ingrédients"), content, QStringLiteral("font-weight: bold; font-size: 15px;")), 1);
    _ajouter = new QPushButton(QStringLiteral("Ajouter"), content);
    _ajouter->setObjectName(QStringLiteral("ajouter"));
    connect(_ajouter, &QPushButton::clicked, this, [this] { _pickIngredient(); });
    heading->addWidget(_ajouter);
    v->addLayout(heading);
    _vide = label(QStringLiteral("Aucun ingrédient - appuyez sur \"Ajouter\""), content, QStringLiteral("color: %1;").arg(kGrey));
    v->addWidget(_vide);
    _rowsBox = new QWidget(content);
    _rowsLayout = new QVBoxLayout(_rowsBox);
    _rowsLayout->setContentsMargins(0, 0, 0, 0);
    v->addWidget(_rowsBox);
    v->addStretch(1);
    scroll->setWidget(content);
    body()->addWidget(scroll, 1);
    _enregistrer = new QPushButton(QStringLiteral("Enregistrer"), panel());
    _enregistrer->setObjectName(QStringLiteral("enregistrer"));
    _enregistrer->setMinimumHeight(44);
    _enregistrer->setStyleSheet(QStringLiteral("QPushButton { background: #00695C; color: white; border-radius: 6px; font-weight: bold; }"
                                               "QPushButton:disabled { background: #B0BEC5; }"));
    connect(_enregistrer, &QPushButton::clicked, this, [this] { _submit(); });
    body()->addWidget(_enregistrer);
    _rebuildRows();
}

QList<QWidget*> RecetteFormSheet::rows() const {
    QList<QWidget*> out;
    for (int i = 0; i < _rowsLayout->count(); ++i)
        if (QWidget* w = _rowsLayout->itemAt(i)->widget()) out << w;
    return out;
}

void RecetteFormSheet::_rebuildRows() {
    _produitFini->setText((_form.produitFini ? _form.produitFini->name : QStringLiteral("Sélectionner...")) + QStringLiteral("   ▾"));
    _produitFini->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px; color: %1; }")
                                    .arg(_form.produitFini ? QStringLiteral("black") : kGrey));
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
        card->setStyleSheet(QStringLiteral("#ingredientCard { border: 1px solid #E0E0E0; border-radius: 8px; }"));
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
        connect(quantite, &QLineEdit::textChanged, this, [this, i](const QString& t) { _form.lignes[i].quantite = t; });
        connect(unite, &QLineEdit::textChanged, this, [this, i](const QString& t) { _form.lignes[i].unite = t; });
        connect(reference, &QCheckBox::clicked, this, [this, i](bool checked) {
            production::marquerReference(_form, i, checked);
            // Only the check boxes change: the fields keep their focus.
            const QList<QWidget*> cards = rows();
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

void RecetteFormSheet::_pickProduitFini() {
    auto flow = [](QPointer<RecetteFormSheet> self, std::vector<Product> produits) -> QCoro::Task<void> {
        auto picking = pickProductFromList(self, std::move(produits), QStringLiteral("Produit fini"));
        const std::optional<Product> p = co_await picking;
        if (!self || !p) co_return;
        self->_form.produitFini = *p;
        self->_rebuildRows();
    };
    (void)flow(QPointer<RecetteFormSheet>(this), _produits);
}

void RecetteFormSheet::_pickIngredient() {
    auto flow = [](QPointer<RecetteFormSheet> self, std::vector<Product> produits) -> QCoro::Task<void> {
        auto picking = pickProductFromList(self, std::move(produits), QStringLiteral("Ajouter un ingrédient"));
        const std::optional<Product> p = co_await picking;
        if (!self || !p) co_return;
        production::ajouterIngredient(self->_form, *p);
        self->_rebuildRows();
    };
    (void)flow(QPointer<RecetteFormSheet>(this), _produits);
}

void RecetteFormSheet::_showSnack(const QString& message) { SnackBar::warning(this, message); }

void RecetteFormSheet::_submit() {
    if (_saving) return;
    _form.nom = _nom->text();
    _form.rendement = _rendement->text();
    _form.unite = _unite->text();
    if (const auto message = production::verifierRecette(_form)) {
        _showSnack(*message);
        return;
    }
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
    finish(1);
    production::pousserProduction();
}

} // namespace kesoru
