/*
 * Lets the user type counted quantities per product, validates them and applies the resulting
 * stock adjustments. _charger reads products and company on a worker and fills the ComptageModel,
 * which the delegate paints and into which it writes each keystroke. _submitInventaire takes the
 * submission from the model, has it confirmed and validated, and passes the reply to _appliquer.
 * That step updates the model, clears the sent counts and stores the result in _dernier, which the
 * summary dialog and the PDF report read.
 */
#include "screens/catalogue/inventaire_comptage_screen.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/readers.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/sync/sync_service.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "viewmodels/inventaire.h"
#include "viewmodels/stock_management.h"
#include "widgets/desktop_print_share_service.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/module_page.h"
#include "widgets/navigator.h"
#include "widgets/operation_notice.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {

const QString kTitle = QStringLiteral("Inventaire physique");
constexpr int kFieldWidth = 110;
constexpr int kChipWidth = 84;

// Indexes into _frame.pages, so their order must match the order of insertion. The constructor
// adds its content after the pages the frame already has.
enum Page { LoadingPage, RefusalPage, ContentPage };

// True only for answer 1, the second button; callers must therefore put the confirming button
// second. The parent has to stay alive until the dialog is answered.
QCoro::Task<bool> confirme(QWidget* parent, KesoruDialogContent content) {
    QCoro::Task<int> asking = KesoruDialog::ask(parent, std::move(content));
    co_return co_await asking == 1;
}

// One product: name and system stock, the count field, the difference chip. The field is an
// editor opened on the row the user taps; every keystroke is written to the model at once.
class CountDelegate : public QStyledItemDelegate {
public:
    CountDelegate(const InventaireComptageScreen* screen, QObject* parent) : QStyledItemDelegate(parent), _screen(screen) {}

    // Shared by paint and updateEditorGeometry, so the open editor covers the painted field
    // exactly. For a row at 0,0 of 400 x 64, right() is 399 and the field starts at 399 - 12 - 84
    // - 10 - 110 = 183, with its top at 31 - 17 = 14.
    static QRect fieldRect(const QRect& row) {
        return QRect(row.right() - 12 - kChipWidth - 10 - kFieldWidth, row.center().y() - 17, kFieldWidth, 34);
    }

    // The same size for each row, as the view's setUniformItemSizes(true) requires.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {300, 64}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const bool desktop = _screen->isDesktopLayout();
        const KesoruDesktopPalette pal = _screen->modulePalette();
        const QRectF box = QRectF(option.rect).adjusted(12, 3, -12, -3);
        const QColor border = pal.border();
        p->setPen(QPen(border, 1));
        p->setBrush(pal.card());
        p->drawRoundedRect(box, 10, 10);
        const QRect field = fieldRect(option.rect);
        // The 24 are the left inset of 14 and a gap of 10 before the field. With the box at 12 and
        // the field at 183, the text runs from 26 to 173.
        const QRectF text(box.left() + 14, box.top() + 6, field.left() - box.left() - 24, box.height() - 12);
        p->setPen(desktop ? pal.text() : pageText(false));
        p->setFont(kesoruFont(14, QFont::DemiBold));
        p->drawText(QRectF(text.left(), text.top(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(p->font()).elidedText(index.data(ComptageModel::NameRole).toString(), Qt::ElideRight, text.width()));
        const QColor muted = pal.mutedText();
        p->setPen(muted);
        p->setFont(kesoruFont(12));
        p->drawText(QRectF(text.left(), text.center().y(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(ComptageModel::SystemeRole).toString());
        // The field as it looks closed.
        p->setPen(QPen(border, 1));
        p->setBrush(desktop ? pal.pageBackground() : fieldColors(false).fill);
        p->drawRoundedRect(QRectF(field), 8, 8);
        const QString count = index.data(ComptageModel::CountRole).toString();
        p->setPen(count.isEmpty() ? hintText(pal.dark()) : (desktop ? pal.text() : pageText(false)));
        p->setFont(kesoruFont(14));
        p->drawText(field, Qt::AlignCenter, count.isEmpty() ? QStringLiteral("Compté") : count);
        const QColor color = index.data(ComptageModel::EcartColorRole).value<QColor>();
        QColor chip = color;
        // The chip's background is a faint tint of the colour its text is drawn in, so one role of
        // the model sets both.
        chip.setAlphaF(0.12);
        const QRectF chipRect(field.right() + 10, box.center().y() - 14, kChipWidth, 28);
        p->setPen(Qt::NoPen);
        p->setBrush(chip);
        p->drawRoundedRect(chipRect, 14, 14);
        p->setPen(color);
        p->setFont(kesoruFont(13, QFont::Bold));
        p->drawText(chipRect, Qt::AlignCenter, index.data(ComptageModel::EcartRole).toString());
        p->restore();
    }

    // Listens to textEdited, which setText does not emit, so filling the editor from the model
    // does not write back to it. The persistent index follows its product when rows move and turns
    // invalid when the row goes away, in which case the keystroke is ignored. The const_cast is
    // needed because an index gives out its model as const.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(QStringLiteral("countField"));
        edit->setPlaceholderText(QStringLiteral("Compté"));
        edit->setAlignment(Qt::AlignCenter);
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        edit->setFont(kesoruFont(14));
        const QPersistentModelIndex at(index);
        auto* model = const_cast<QAbstractItemModel*>(index.model());
        connect(edit, &QLineEdit::textEdited, edit, [model, at](const QString& t) {
            if (at.isValid()) model->setData(at, t, ComptageModel::CountRole);
        });
        return edit;
    }

    // Leaves an identical text alone: setText moves the cursor to the end, which would disturb
    // someone typing in the middle when the view refreshes the open editor.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* edit = static_cast<QLineEdit*>(editor);
        const QString text = index.data(ComptageModel::CountRole).toString();
        if (edit->text() != text) edit->setText(text);
    }

    // The inherited version would write to the edit role; counts live under CountRole. On closing,
    // this repeats the value that the last keystroke already stored.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        model->setData(index, static_cast<QLineEdit*>(editor)->text(), ComptageModel::CountRole);
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
        editor->setGeometry(fieldRect(option.rect));
    }

private:
    // Not owned; asked for its palette and layout at each paint, so rows follow a change of theme.
    const InventaireComptageScreen* _screen;
};

} // namespace

InventaireComptageScreen::InventaireComptageScreen(QWidget* parent) : StockPageScreen(parent) {
    _frame = buildStockFrame(*this, QStringLiteral("InventaireComptageScreen"), kTitle);

    auto* content = new QWidget(_frame.pages);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(16, 12, 16, 12);
    col->setSpacing(10);
    _search = new QLineEdit(content);
    _search->setObjectName(QStringLiteral("searchField"));
    _search->setPlaceholderText(QStringLiteral("Rechercher un produit par nom ou code..."));
    _search->addAction(materialIcon(QStringLiteral("search"), toneSolid(StatusTone::Neutral)), QLineEdit::TrailingPosition);
    col->addWidget(_search);
    _summary = new QLabel(content);
    _summary->setObjectName(QStringLiteral("summaryLine"));
    _summary->setFont(kesoruFont(13, QFont::Medium));
    col->addWidget(_summary);
    _listPages = new QStackedWidget(content);
    _empty = new QLabel(QStringLiteral("Aucun produit"), _listPages);
    _empty->setObjectName(QStringLiteral("emptyText"));
    _empty->setAlignment(Qt::AlignCenter);
    _listPages->addWidget(_empty);
    _model = new ComptageModel(this);
    _view = new QListView(_listPages);
    _view->setObjectName(QStringLiteral("countList"));
    _view->setModel(_model);
    _view->setItemDelegate(new CountDelegate(this, _view));
    _view->setUniformItemSizes(true);
    _view->setFrameShape(QFrame::NoFrame);
    _view->setSelectionMode(QAbstractItemView::SingleSelection);
    // A first tap on a row opens its field through CurrentChanged, a tap on the row already
    // selected reopens it through SelectedClicked, and typing opens it through AnyKeyPressed.
    _view->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                           QAbstractItemView::AnyKeyPressed);
    _view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setStyleSheet(QStringLiteral("QListView { background: transparent; } QListView::item:selected { background: transparent; }"));
    _listPages->addWidget(_view);
    col->addWidget(_listPages, 1);
    _submit = new KesoruGradientButton(QStringLiteral("Valider l'inventaire physique"), KesoruIcon::Check, content);
    _submit->setObjectName(QStringLiteral("submitButton"));
    _submit->setOnPressed([this] { _submitInventaire(); });
    operation_notice::bind(_submit, &_validation);
    operation_notice::follow(this, &_validation);
    col->addWidget(_submit);
    _frame.pages->addWidget(content);
    _frame.pages->setCurrentIndex(LoadingPage);

    // A filter can hide the last visible row, so the choice between list and empty text is made
    // again.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& t) {
        _model->setFilter(t);
        _showState();
    });
    connect(_model, &ComptageModel::ecartsChanged, this, [this] { _showState(); });

    _menu = new QMenu(this);
    _menu->setObjectName(QStringLiteral("comptageOptions"));
    _menu->setToolTipsVisible(true);
    QAction* reset = _menu->addAction(QStringLiteral("Réinitialiser les comptages"));
    reset->setData(QStringLiteral("reset"));
    connect(reset, &QAction::triggered, this, [this] { _reinitialiserComptages(); });
    _reportAction = _menu->addAction(QStringLiteral("Rapport PDF du dernier inventaire"));
    _reportAction->setData(QStringLiteral("pdf"));
    connect(_reportAction, &QAction::triggered, this, [this] { _exporterPdfDernierInventaire(); });
    // Comes after the menu is built, because _showState uses _reportAction.
    _showState();
    _restyle();
}

InventaireComptageScreen::~InventaireComptageScreen() = default;

QString InventaireComptageScreen::refusalText() const {
    return _frame.pages->currentIndex() == RefusalPage ? _frame.refusal->text() : QString();
}
QString InventaireComptageScreen::summaryText() const { return _summary->text(); }
QString InventaireComptageScreen::emptyText() const {
    return _listPages->currentWidget() == _empty ? _empty->text() : QString();
}

// Making the row current can already open the editor through the CurrentChanged trigger, so edit()
// is called only when none is there. The search by object name is a fallback, and the result is
// null if no field opened. The view owns the editor.
QLineEdit* InventaireComptageScreen::openCountField(int visibleRow) {
    const QModelIndex index = _model->index(visibleRow);
    _view->scrollTo(index);
    _view->setCurrentIndex(index);
    if (!_view->indexWidget(index)) _view->edit(index);
    return qobject_cast<QLineEdit*>(_view->indexWidget(index)) ? qobject_cast<QLineEdit*>(_view->indexWidget(index))
                                                                 : _view->viewport()->findChild<QLineEdit*>(QStringLiteral("countField"));
}

namespace {
// What the worker hands back to the window in one piece, so the reading job has no need to touch
// the screen.
struct ComptageLu {
    std::vector<Product> products;
    std::optional<Json> company;
};
} // namespace

// The products are read on the reads' worker: ten thousand of them would hold the window.
void InventaireComptageScreen::_charger() {
    _access = stock::hasAccess(_auth.getCurrentUser());
    _companyId = _auth.getCompanyId();
    // The first callback runs on the worker, with the database it is given and a copied company
    // id; the second receives the result and updates the widgets.
    loadStockPageOnWorker<ComptageLu>(
        _frame, *this, _loading, _access, _menu, QStringLiteral("❌ Erreur chargement inventaire physique: "),
        [companyId = _companyId](DatabaseService& db) {
            // Without a company the result stays empty: the model gets no products and the page
            // shows "Aucun produit".
            ComptageLu lu;
            if (!companyId) return lu;
            lu.products = stock::chargerProduits(*companyId, db);
            lu.company = CompanyStore(db).getCompanyLocal(*companyId);
            return lu;
        },
        [this](ComptageLu lu) {
            _model->setProducts(std::move(lu.products));
            if (lu.company) _company = std::move(*lu.company);
            _showState();
        });
}

// Brings summary, page and report action in line with the model and _dernier. With 2 differences
// over 40 products it reads "2 écart(s) détecté(s) sur 40 produit(s)". It has to be called after
// each change of _dernier, which emits no signal.
void InventaireComptageScreen::_showState() {
    _summary->setText(QString::number(_model->nbEcarts()) + QStringLiteral(" écart(s) détecté(s) sur ") +
                      QString::number(_model->products().size()) + QStringLiteral(" produit(s)"));
    _listPages->setCurrentWidget(_model->visibleCount() > 0 ? static_cast<QWidget*>(_view) : _empty);
    _reportAction->setEnabled(_dernier.has_value());
    _reportAction->setToolTip(_dernier ? QStringLiteral("N ") + _dernier->numero : QStringLiteral("Aucun comptage validé"));
}

// Clears what was typed but leaves _dernier, so the last validated count can still be reported.
void InventaireComptageScreen::_reinitialiserComptages() {
    _model->viderTout();
    _showState();
    SnackBar::plain(this, QStringLiteral("Comptages réinitialisés"));
}

void InventaireComptageScreen::_submitInventaire() {
    if (_validation.isBusy()) return;
    // What is typed in an open field is already in the model: every keystroke is.
    ComptageSoumission s = _model->soumission();
    // Nothing to send has two causes: no quantity typed, or quantities typed only for products
    // that are not yet synchronised. The message tells them apart.
    if (s.comptages.empty()) {
        SnackBar::plain(this, s.nonSynchronises.isEmpty()
                                  ? QStringLiteral("Saisissez au moins une quantité comptée")
                                  : QStringLiteral("Ces produits ne sont pas encore synchronisés, synchronisez avant de les compter"));
        return;
    }
    KesoruDialogContent content;
    content.title = QStringLiteral("Valider ce comptage ?");
    content.text = comptage::confirmation(s.comptages.size(), size_t(s.nonSynchronises.size()));
    content.buttons = {{QStringLiteral("Annuler"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Valider"), KesoruDialogButton::Style::Primary}};
    auto confirmer = [this, content] { return confirme(this, content); };
    // The texts as sent are kept with the request, so that after a success viderEnvoyes is given
    // what was submitted, not what the fields hold by then.
    const QHash<int64_t, QString> envoyes = s.textes;
    const Json attendus = s.attendus;
    run(comptage::valider(_validation, _companyId.value_or(0), std::move(s.comptages), std::move(s.stocksAvant), confirmer),
        QStringLiteral("Erreur réseau: "),
        [this, envoyes, attendus](OperationResult r) {
            using Kind = OperationResult::Kind;
            // The offline and refused cases return without touching the model, so the typed counts
            // stay for another try. An accepted reply is applied with the server's own
            // adjustments. The remaining kinds go to operation_notice, and if it returns true the
            // expected adjustments take the place of the reply.
            switch (r.kind) {
            case Kind::Offline: SnackBar::plain(this, r.message); return;
            case Kind::Refused:
                SnackBar::plain(this, r.message.isEmpty() ? QStringLiteral("Erreur lors de la validation") : r.message);
                return;
            case Kind::Accepted: _appliquer(r.data, envoyes); return;
            default: break;
            }
            // A lost reply found recorded: the server holds the counted stock, not its reply.
            if (operation_notice::show(this, r, QString(), QString())) _appliquer(Json{{"ajustements", attendus}}, envoyes);
        });
}

void InventaireComptageScreen::_appliquer(const Json& reply, const QHash<int64_t, QString>& envoyes) {
    const Json* found = lookup(reply, "ajustements");
    const Json ajustements = found && found->is_array() ? *found : Json::array();
    // A failure here returns before the sent counts are cleared and before _dernier changes, so
    // the entries and the previous report remain.
    try {
        _model->appliquerAjustements(ajustements, DatabaseService::instance());
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur application inventaire: ") + QString::fromUtf8(e.what()));
        SnackBar::plain(this, QStringLiteral("Erreur réseau: ") + QString::fromUtf8(e.what()));
        return;
    }
    _model->viderEnvoyes(envoyes);
    // One reading of the clock serves both the number and the date of the count, so they cannot
    // disagree.
    const DateTime now = Clock::now();
    _dernier = ComptageValide{ajustements, comptage::numeroDe(reply, now), now};
    _showState();
    if (!ajustements.empty()) _showResume();
    else SnackBar::plain(this, QStringLiteral("Aucun écart : le stock était déjà à jour"));
    // Started whether or not there were differences, and without waiting for the summary dialog to
    // close.
    run(SyncService::syncStockOnly(), QString());
}

void InventaireComptageScreen::_showResume() {
    if (!_dernier) return;
    const Json& list = _dernier->ajustements;
    QStringList lines;
    // Each adjustment takes two lines: for "Riz" going from 12 to 10, the name, then "12 → 10"
    // followed by the difference as ecartTexte writes it. A missing name or quantity leaves its
    // place blank.
    for (const Json& a : list) {
        const QString name = a.contains("name") ? comptage::texteServeur(a["name"]) : QString();
        const QString ancien = a.contains("ancien") ? comptage::texteServeur(a["ancien"]) : QString();
        const QString compte = a.contains("compte") ? comptage::texteServeur(a["compte"]) : QString();
        lines << name + QStringLiteral("\n   ") + ancien + QStringLiteral(" → ") + compte + QStringLiteral("      ") +
                     comptage::ecartTexte(_toDouble(a, "ecart"));
    }
    KesoruDialogContent content;
    content.title = QString::number(list.size()) + QStringLiteral(" produit(s) ajusté(s)");
    content.text = lines.join(QLatin1Char('\n'));
    content.buttons = {{QStringLiteral("Fermer"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Rapport PDF"), KesoruDialogButton::Style::Primary}};
    run(KesoruDialog::ask(this, content), QString(), [this](int answer) {
        if (answer == 1) _exporterPdfDernierInventaire();
    });
}

// Reports on the last validated count, not on what is being typed. It is reached from the menu and
// from the summary dialog, and stops with a message when there is no such count or it had no
// differences.
void InventaireComptageScreen::_exporterPdfDernierInventaire() {
    if (!_dernier) {
        SnackBar::plain(this, QStringLiteral("Validez un comptage pour générer un rapport"));
        return;
    }
    if (_dernier->ajustements.empty()) {
        SnackBar::plain(this, QStringLiteral("Aucun écart sur le dernier inventaire"));
        return;
    }
    const QString failure = QStringLiteral("Erreur lors du partage du PDF : ");
    // Taken now, since another validation could replace _dernier while the PDF is being built.
    const QString name = comptage::rapportFileName(_dernier->numero);
    run(comptage::buildRapport(_company, *_dernier), failure, [this, failure, name](QByteArray pdf) {
        run(printShareService().sharePdf(this, std::move(pdf), name), failure);
    });
}

void InventaireComptageScreen::_restyle() {
    // The arguments fill the placeholders by number, not by position: %1 is the text colour
    // although %2 comes first in the sheet.
    const StockPageColours c = stockPageColours(*this);
    const QString css =
        QStringLiteral("QStackedWidget { background: transparent; }"
                       "QLabel#refusalText, QLabel#emptyText { color: %2; } QLabel#summaryLine { color: %1; }"
                       "QLineEdit { background: %3; color: %1; border: 1px solid %4; border-radius: 10px; padding: 8px 10px; }")
            .arg(c.text, c.muted, c.card, c.border);
    // Setting a style sheet makes Qt restyle the whole widget tree, so an unchanged one is not set
    // again.
    if (css != styleSheet()) setStyleSheet(css);
    update();
}

} // namespace kesoru
