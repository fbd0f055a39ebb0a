/*
 * Records the exchange of a returned product for a new one, and lists the exchanges already stored
 * in a second tab. `_form` holds what was entered: the widgets' handlers write to it, `_refresh`
 * derives captions and totals from it, and `_showFormValues` copies it back into the widgets while
 * `_showing` mutes those handlers. `_charger` fills the catalogue, clients, rate and history from
 * the local database, then a background synchronisation may refresh the history. `_submit` checks,
 * stores, resets the form, reloads, pushes and offers to print, and saving stays locked until the
 * printing step ends.
 */
#include "screens/clients/echange_contrevaleur_screen.h"

#include "core/clock.h"
#include "core/log.h"
#include "screens/clients/clients_widgets.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/sync/sync_service.h"
#include "theme/busy_button.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "documents/bon_pdf.h"
#include "viewmodels/cart.h"
#include "widgets/chooser_sheet.h"
#include "widgets/form_page.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/module_page.h"
#include "widgets/navigator.h"
#include "widgets/product_picker_sheet.h"
#include "widgets/snack_bar.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLineEdit>
#include <QCursor>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kesoru {

namespace {

using VM = EchangeContrevaleurViewModel;

const QString kTitle = QStringLiteral("Échange contre-valeur");
const QString kRefusal =
    QStringLiteral("Accès réservé - vous n'avez pas la permission de gérer les échanges avec contre-valeur.");
// An amount still to pay, or a row waiting for the push; settled, or synchronised.
QColor pending() { return toneColors(StatusTone::Warning, false).solid; }
QColor settled() { return toneColors(StatusTone::Success, false).solid; }

// These are positions in `_pages`: the constructor adds the refusal, then the tabs, behind the
// page the frame has already put at 0. Adding them in another order would show the wrong page.
enum Page { LoadingPage, RefusalPage, ContentPage };


// The object name is what the style sheet in `_restyle` matches to colour the title; the font
// alone is set here.
QLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("sectionTitle"));
    l->setFont(kesoruFont(16, QFont::Bold));
    return l;
}

// A caption over its editor.
QWidget* labelled(QLabel*& label, const QString& text, QWidget* editor, QWidget* parent) {
    // Returns the box and gives the caption back through `label`, so that a caller can rewrite it
    // later.
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    label = new QLabel(text, box);
    label->setObjectName(QStringLiteral("fieldLabel"));
    label->setFont(kesoruFont(12, QFont::Medium));
    col->addWidget(label);
    // The editors are created without a parent; from here on the box owns them.
    editor->setParent(box);
    col->addWidget(editor);
    return box;
}

// Returned without a parent: the caller must place it, as `labelled` does, or it would leak.
QLineEdit* lineEdit(const QString& objectName, const QString& text = {}) {
    auto* e = new QLineEdit;
    e->setObjectName(objectName);
    e->setText(text);
    e->setFont(kesoruFont(14));
    return e;
}

// Created without a text; `_refresh` writes the current choice or the prompt on it.
QPushButton* pickerButton(const QString& objectName, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(kesoruFont(14, QFont::Medium));
    return b;
}

// One recorded exchange: its icon, number, client and products, date, difference and cloud.
class HistoryDelegate : public QStyledItemDelegate {
public:
    // The delegate belongs to the history view and only borrows the screen, which it asks for
    // layout, theme and marks at each paint.
    HistoryDelegate(const EchangeContrevaleurScreen* screen, QObject* parent) : QStyledItemDelegate(parent), _screen(screen) {}

    // 86 is the 76 pixels of card content plus the 5-pixel margins that `paint` takes off above
    // and below. Marks that need 20 pixels would make the row 106 high.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const std::optional<int64_t> id = idOf(index);
        return {300, 86 + syncMarksHeight(_screen->syncMarks().refusalOf(id), _screen->syncMarks().conflictOf(id))};
    }

    // Lays the card out from both ends: the icon on the left, the measured amount on the right,
    // and the three lines of text in what remains between them. The height must agree with
    // `sizeHint`.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Dark mode counts only in the desktop layout; the narrow one keeps its light colours.
        const bool dark = _screen->isDesktopLayout() && _screen->isDarkMode();
        const KesoruDesktopPalette pal(dark);
        const QColor card = _screen->isDesktopLayout() ? pal.card() : QColor(Qt::white);
        const QColor text = _screen->isDesktopLayout() ? pal.text() : clients::ink();
        const QColor muted = _screen->isDesktopLayout() ? pal.mutedText() : clients::muted();
        const std::optional<int64_t> id = idOf(index);
        const std::optional<QString> refusal = _screen->syncMarks().refusalOf(id);
        const std::optional<QString> conflict = _screen->syncMarks().conflictOf(id);
        const int marks = syncMarksHeight(refusal, conflict);
        // The 5-pixel margins leave a 10-pixel gap between two cards.
        const QRectF whole = QRectF(option.rect).adjusted(12, 5, -12, -5);
        // The exchange's texts keep the card's first 76 pixels; its marks go under them.
        const QRectF box(whole.left(), whole.top(), whole.width(), whole.height() - marks);
        p->setPen(QPen(_screen->isDesktopLayout() ? pal.border() : clients::ruleColour(), 1));
        p->setBrush(card);
        p->drawRoundedRect(whole, 12, 12);
        // The marks start 8 pixels above the end of the text area, so they also end 8 pixels above
        // the card's lower edge.
        if (marks)
            paintSyncMarks(*p, QRectF(whole.left() + 12, box.bottom() - 8, whole.width() - 24, marks), refusal, conflict,
                           _screen->isDesktopLayout() && _screen->isDarkMode());
        // Centred on the text area, not on the whole card, so the icon stays level with the texts
        // when marks are added below.
        const QRectF icon(box.left() + 14, box.center().y() - 18, 36, 36);
        QColor tint = kesoruBrandBlue();
        tint.setAlphaF(0.14);
        p->setPen(Qt::NoPen);
        p->setBrush(tint);
        p->drawEllipse(icon);
        paintMaterialIcon(*p, icon.adjusted(7, 7, -7, -7), QStringLiteral("swap_horiz"), kesoruBrandBlue());

        const QString amount = index.data(EchangeHistoriqueModel::MontantRole).toString();
        const QFont amountFont = kesoruFont(14, QFont::Bold);
        // The amount is measured first, with 16 pixels to spare, so that it is not cut; the texts
        // on the left give way to it.
        const qreal amountWidth = QFontMetricsF(amountFont).horizontalAdvance(amount) + 16;
        const QRectF right(box.right() - amountWidth - 12, box.top() + 10, amountWidth, box.height() - 20);
        // The 20 pixels taken off are the gap of 12 after the icon and one of 8 before the amount.
        const QRectF left(icon.right() + 12, box.top() + 10, right.left() - icon.right() - 20, box.height() - 20);
        // Without marks the text area is 76 high, so 76 - 20 leaves 56, or about 18.7 pixels for
        // each of the three lines.
        const qreal third = left.height() / 3;
        const QFont titleFont = kesoruFont(14, QFont::Bold);
        const QFont subFont = kesoruFont(12);
        p->setPen(text);
        p->setFont(titleFont);
        p->drawText(QRectF(left.left(), left.top(), left.width(), third), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(EchangeHistoriqueModel::NumeroRole).toString());
        p->setFont(subFont);
        p->setPen(muted);
        // The line naming the client and products can outgrow the column, so it is shortened with
        // an ellipsis at the right.
        p->drawText(QRectF(left.left(), left.top() + third, left.width(), third), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(subFont).elidedText(index.data(EchangeHistoriqueModel::LigneRole).toString(),
                                                      Qt::ElideRight, left.width()));
        p->drawText(QRectF(left.left(), left.top() + 2 * third, left.width(), third), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(EchangeHistoriqueModel::DateRole).toString());
        p->setPen(text);
        p->setFont(amountFont);
        p->drawText(QRectF(right.left(), right.top(), right.width(), right.height() / 2), Qt::AlignRight | Qt::AlignVCenter,
                    amount);
        const bool synced = index.data(EchangeHistoriqueModel::SyncedRole).toBool();
        // In a 56-pixel column the middle is at 28, so the cloud covers 32 to 50, clear of the
        // amount in the upper half.
        paintMaterialIcon(*p, QRectF(right.right() - 18, right.center().y() + 4, 18, 18),
                          synced ? QStringLiteral("cloud_done") : QStringLiteral("cloud_upload"), synced ? settled() : pending());
        // Pairs with the save at the top: the view uses the same painter for the other rows, which
        // must not inherit this pen, font or brush.
        p->restore();
    }

private:
    // Gives no id for an index outside the rows, and also for a row stored without one; the bounds
    // are checked before the vector is read.
    std::optional<int64_t> idOf(const QModelIndex& index) const {
        const auto& rows = _screen->historyModel()->rows();
        return index.row() >= 0 && size_t(index.row()) < rows.size() ? rows[size_t(index.row())].id : std::nullopt;
    }
    const EchangeContrevaleurScreen* _screen;
};

} // namespace

// The catalogue and client lists start as empty vectors, not null pointers, so code that
// dereferences them works before the first load.
EchangeContrevaleurScreen::EchangeContrevaleurScreen(QWidget* parent)
    : KesoruScreen(parent), _products(std::make_shared<std::vector<Product>>()),
      _clients(std::make_shared<std::vector<Client>>()) {
    setObjectName(QStringLiteral("EchangeContrevaleurScreen"));
    setFont(kesoruFont(14));
    // `paintEvent` draws the page itself through paintModulePage, so the base background is turned
    // off.
    setPaintsPageBackground(false);
    const ModuleFrame frame = buildModuleFrame(*this, kTitle);
    _titleBar = frame.titleBar;
    _pages = frame.pages;

    _refusal = new QLabel(kRefusal, _pages);
    _refusal->setObjectName(QStringLiteral("refusalText"));
    _refusal->setAlignment(Qt::AlignCenter);
    _refusal->setWordWrap(true);
    _refusal->setMargin(32);
    _refusal->setFont(kesoruFont(16, QFont::Medium));
    _pages->addWidget(_refusal);

    _tabs = new QTabWidget(_pages);
    _tabs->setObjectName(QStringLiteral("echangeTabs"));
    _tabs->setDocumentMode(true);
    _tabs->addTab(_buildFormulaire(), QStringLiteral("Nouvel échange"));
    _tabs->addTab(_buildHistorique(), QStringLiteral("Historique"));
    _pages->addWidget(_tabs);
    _pages->setCurrentIndex(LoadingPage);
    // Both tabs must be built by now, since this writes to the form's widgets and sets the
    // captions that were left empty.
    _showFormValues();
    _restyle();
}

EchangeContrevaleurScreen::~EchangeContrevaleurScreen() = default;

const std::vector<EchangeContrevaleur>& EchangeContrevaleurScreen::echanges() const { return _history->rows(); }

// Empty unless the refusal page is the one shown. A loading failure uses the same page, so its
// message comes back here too.
QString EchangeContrevaleurScreen::refusalText() const { return _pages->currentIndex() == RefusalPage ? _refusal->text() : QString(); }

// Empty when the list is displayed, even though the label keeps its text.
QString EchangeContrevaleurScreen::historyEmptyText() const {
    return _historyPages->currentWidget() == _historyEmpty ? _historyEmpty->text() : QString();
}

QString EchangeContrevaleurScreen::differenceText() const { return _difference->text(); }
QString EchangeContrevaleurScreen::monnaieText() const { return _monnaie->text(); }
// Only a difference above zero is pending; an exact exchange, or one in the customer's favour,
// counts as settled.
QColor EchangeContrevaleurScreen::differenceColor() const { return _form.differenceAPayer(_rate) > 0 ? pending() : settled(); }

// ---- building -----------------------------------------------------------------------------

QWidget* EchangeContrevaleurScreen::_buildFormulaire() {
    // makeFormPage hands back the column through `col`; the widget holding that column is the
    // parent for the form's controls.
    QVBoxLayout* col = nullptr;
    QScrollArea* scroll = makeFormPage(col);
    QWidget* host = col->parentWidget();

    // Client
    col->addWidget(sectionTitle(QStringLiteral("Client"), host));
    auto* types = new QHBoxLayout;
    _interne = new QRadioButton(QStringLiteral("Interne"), host);
    _interne->setObjectName(QStringLiteral("typeInterne"));
    _externe = new QRadioButton(QStringLiteral("Externe"), host);
    _externe->setObjectName(QStringLiteral("typeExterne"));
    auto* group = new QButtonGroup(host);
    group->addButton(_interne);
    group->addButton(_externe);
    types->addWidget(_interne);
    types->addWidget(_externe);
    types->addStretch(1);
    col->addLayout(types);
    // Changing the type toggles both buttons, one off and one on. Only the one turning on acts, so
    // the form is refreshed once.
    connect(_interne, &QRadioButton::toggled, this, [this](bool on) {
        if (_showing || !on) return;
        _form.typeClient = QStringLiteral("interne");
        _refresh();
    });
    connect(_externe, &QRadioButton::toggled, this, [this](bool on) {
        if (_showing || !on) return;
        _form.typeClient = QStringLiteral("externe");
        _refresh();
    });
    _clientButton = pickerButton(QStringLiteral("clientButton"), host);
    connect(_clientButton, &QPushButton::clicked, this, [this] { _choisirClientInterne(); });
    col->addWidget(_clientButton);
    // Shown in place of the client button when the type is "externe"; `_refresh` swaps the two.
    _externeBox = new QWidget(host);
    auto* ext = new QVBoxLayout(_externeBox);
    ext->setContentsMargins(0, 0, 0, 0);
    ext->setSpacing(8);
    // Receives the captions that stay fixed. The price and payment captions go to members instead,
    // because their currency changes.
    QLabel* ignored = nullptr;
    _externeNom = lineEdit(QStringLiteral("externeNom"));
    _externeTelephone = lineEdit(QStringLiteral("externeTelephone"));
    _externeBoutique = lineEdit(QStringLiteral("externeBoutique"));
    ext->addWidget(labelled(ignored, QStringLiteral("Nom du client externe"), _externeNom, _externeBox));
    ext->addWidget(labelled(ignored, QStringLiteral("Téléphone"), _externeTelephone, _externeBox));
    ext->addWidget(labelled(ignored, QStringLiteral("Boutique"), _externeBoutique, _externeBox));
    col->addWidget(_externeBox);
    // Names, telephone and shop enter no total, so these handlers store the text without a
    // refresh.
    connect(_externeNom, &QLineEdit::textChanged, this, [this](const QString& t) { if (!_showing) _form.externeNom = t; });
    connect(_externeTelephone, &QLineEdit::textChanged, this, [this](const QString& t) { if (!_showing) _form.externeTelephone = t; });
    connect(_externeBoutique, &QLineEdit::textChanged, this, [this](const QString& t) { if (!_showing) _form.externeBoutique = t; });

    // Old product
    col->addWidget(sectionTitle(QStringLiteral("Ancien produit (repris)"), host));
    _enStock = new QCheckBox(QStringLiteral("Produit en stock"), host);
    _enStock->setObjectName(QStringLiteral("enStockSwitch"));
    connect(_enStock, &QCheckBox::toggled, this, [this](bool on) {
        if (_showing) return;
        // Goes through the form's own setter, then refreshes, because the switch decides whether
        // the stock button or the free entry is visible.
        _form.setAncienEnStock(on);
        _refresh();
    });
    col->addWidget(_enStock);
    _ancienButton = pickerButton(QStringLiteral("ancienButton"), host);
    connect(_ancienButton, &QPushButton::clicked, this, [this] { _choisirProduit(false); });
    col->addWidget(_ancienButton);
    _ancienLibreBox = new QWidget(host);
    auto* libre = new QVBoxLayout(_ancienLibreBox);
    libre->setContentsMargins(0, 0, 0, 0);
    libre->setSpacing(8);
    _ancienNom = lineEdit(QStringLiteral("ancienNom"));
    libre->addWidget(labelled(ignored, QStringLiteral("Nom du produit repris"), _ancienNom, _ancienLibreBox));
    _ancienDevise = new QComboBox;
    _ancienDevise->setObjectName(QStringLiteral("ancienDevise"));
    // `_showFormValues` relies on this order, CDF at 0 and USD at 1. The form stores the item's
    // data, not its label.
    _ancienDevise->addItem(QStringLiteral("CDF (FC)"), QStringLiteral("CDF"));
    _ancienDevise->addItem(QStringLiteral("USD"), QStringLiteral("USD"));
    libre->addWidget(labelled(ignored, QStringLiteral("Devise"), _ancienDevise, _ancienLibreBox));
    col->addWidget(_ancienLibreBox);
    connect(_ancienNom, &QLineEdit::textChanged, this, [this](const QString& t) { if (!_showing) _form.ancienNom = t; });
    connect(_ancienDevise, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (_showing) return;
        // An index of -1 means no current item; the form then falls back to CDF.
        _form.ancienCurrency = i < 0 ? QStringLiteral("CDF") : _ancienDevise->itemData(i).toString();
        _refresh();
    });
    auto* ancienRow = new QHBoxLayout;
    ancienRow->setSpacing(12);
    _quantiteAncien = lineEdit(QStringLiteral("quantiteAncien"));
    _prixAncien = lineEdit(QStringLiteral("prixAncien"));
    ancienRow->addWidget(labelled(ignored, QStringLiteral("Quantité"), _quantiteAncien, host), 1);
    // The caption is empty here because it carries the currency, which `_refresh` writes.
    ancienRow->addWidget(labelled(_prixAncienLabel, QString(), _prixAncien, host), 1);
    col->addLayout(ancienRow);

    // New product
    col->addWidget(sectionTitle(QStringLiteral("Nouveau produit (donné)"), host));
    _nouveauButton = pickerButton(QStringLiteral("nouveauButton"), host);
    connect(_nouveauButton, &QPushButton::clicked, this, [this] { _choisirProduit(true); });
    col->addWidget(_nouveauButton);
    auto* nouveauRow = new QHBoxLayout;
    nouveauRow->setSpacing(12);
    _quantiteNouveau = lineEdit(QStringLiteral("quantiteNouveau"));
    _prixNouveau = lineEdit(QStringLiteral("prixNouveau"));
    nouveauRow->addWidget(labelled(ignored, QStringLiteral("Quantité"), _quantiteNouveau, host), 1);
    nouveauRow->addWidget(labelled(_prixNouveauLabel, QString(), _prixNouveau, host), 1);
    col->addLayout(nouveauRow);

    // Payment
    col->addWidget(sectionTitle(QStringLiteral("Règlement"), host));
    _paiement = new QComboBox;
    _paiement->setObjectName(QStringLiteral("paiement"));
    // The label is what the user reads and the key is what goes into the form; `_showFormValues`
    // finds the entry again by that key.
    for (const auto& m : VM::paymentMethods()) _paiement->addItem(m.label, m.key);
    col->addWidget(labelled(ignored, QStringLiteral("Moyen de paiement"), _paiement, host));
    connect(_paiement, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!_showing) _form.paymentMethod = i < 0 ? QStringLiteral("cash") : _paiement->itemData(i).toString();
    });
    _montantPaye = lineEdit(QStringLiteral("montantPaye"));
    col->addWidget(labelled(_montantPayeLabel, QString(), _montantPaye, host));
    _notes = new QPlainTextEdit;
    _notes->setObjectName(QStringLiteral("notes"));
    _notes->setFixedHeight(64);
    col->addWidget(labelled(ignored, QStringLiteral("Notes"), _notes, host));
    connect(_notes, &QPlainTextEdit::textChanged, this, [this] { if (!_showing) _form.notes = _notes->toPlainText(); });

    // Every money field redraws the summary as the user types.
    const auto bind = [this](QLineEdit* edit, QString EchangeFormulaire::*member) {
        // `member` says which text of the form this field feeds, so one handler serves all five.
        // The text is kept as typed and the totals are computed from the form.
        connect(edit, &QLineEdit::textChanged, this, [this, member](const QString& t) {
            if (_showing) return;
            _form.*member = t;
            _refresh();
        });
    };
    bind(_quantiteAncien, &EchangeFormulaire::quantiteAncienTexte);
    bind(_prixAncien, &EchangeFormulaire::prixAncienTexte);
    bind(_quantiteNouveau, &EchangeFormulaire::quantiteNouveauTexte);
    bind(_prixNouveau, &EchangeFormulaire::prixNouveauTexte);
    bind(_montantPaye, &EchangeFormulaire::montantPayeTexte);

    _summary = new QWidget(host);
    _summary->setObjectName(QStringLiteral("summaryBox"));
    _summary->setAttribute(Qt::WA_StyledBackground);
    auto* grid = new QVBoxLayout(_summary);
    grid->setContentsMargins(16, 12, 16, 12);
    // Builds a caption and its value on one line and returns the value's label through `value`.
    // Capturing by reference works because the lambda is used only within this method.
    const auto summaryRow = [&](const QString& label, QLabel*& value, const QString& name) {
        auto* row = new QHBoxLayout;
        auto* l = new QLabel(label, _summary);
        l->setObjectName(QStringLiteral("summaryLabel"));
        l->setFont(kesoruFont(14, QFont::Medium));
        row->addWidget(l);
        row->addStretch(1);
        value = new QLabel(_summary);
        value->setObjectName(name);
        value->setFont(kesoruFont(16, QFont::Bold));
        row->addWidget(value);
        grid->addLayout(row);
    };
    summaryRow(QStringLiteral("Différence à payer"), _difference, QStringLiteral("differenceValue"));
    summaryRow(QStringLiteral("Monnaie à rendre"), _monnaie, QStringLiteral("monnaieValue"));
    col->addWidget(_summary);

    _save = new BusyButton(QStringLiteral("Enregistrer l'échange"), host);
    _save->setObjectName(QStringLiteral("saveButton"));
    _save->setIcon(materialIcon(QStringLiteral("swap_horiz"), Qt::white));
    _save->setIconSize(QSize(20, 20));
    _save->setCursor(Qt::PointingHandCursor);
    _save->setFont(kesoruFont(15, QFont::DemiBold));
    _save->setMinimumHeight(46);
    _save->setStyleSheet(styles::primaryButton());
    // `_submit` guards against a second press itself, so this connection needs no condition.
    connect(_save, &QPushButton::clicked, this, [this] { _submit(); });
    col->addWidget(_save);
    col->addStretch(1);
    return scroll;
}

QWidget* EchangeContrevaleurScreen::_buildHistorique() {
    // Created without a parent; the tab widget takes ownership when the constructor adds it.
    _historyPages = new QStackedWidget;
    _historyEmpty = new QLabel(QStringLiteral("Aucun échange enregistré"), _historyPages);
    _historyEmpty->setObjectName(QStringLiteral("historyEmpty"));
    _historyEmpty->setAlignment(Qt::AlignCenter);
    _historyEmpty->setFont(kesoruFont(15, QFont::Medium));
    _historyPages->addWidget(_historyEmpty);
    // Must exist before the view and its delegate are set up: both read their rows from it.
    _history = new EchangeHistoriqueModel(this);
    _historyView = new QListView(_historyPages);
    _historyView->setObjectName(QStringLiteral("historyList"));
    _historyView->setModel(_history);
    _historyView->setItemDelegate(new HistoryDelegate(this, _historyView));
    // A tap on an exchange in conflict offers its settlements.
    connect(_historyView, &QListView::clicked, this, [this](const QModelIndex& i) {
        // The index is checked against the current rows before use. A read-only screen, or a row
        // without a conflict, ignores the tap.
        const auto& rows = _history->rows();
        if (i.row() < 0 || size_t(i.row()) >= rows.size()) return;
        const std::optional<int64_t> id = rows[size_t(i.row())].id;
        if (isReadOnly() || !_marks.conflictOf(id)) return;
        openSettlementMenu(this, QCursor::pos(), _marks.table(), *id, [this] { reload(); });
    });
    _historyView->setFrameShape(QFrame::NoFrame);
    _historyView->setSelectionMode(QAbstractItemView::NoSelection);
    _historyView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _historyView->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    _historyPages->addWidget(_historyView);
    return _historyPages;
}

// ---- load ---------------------------------------------------------------------------------

void EchangeContrevaleurScreen::_charger() {
    _loading = true;
    _pages->setCurrentIndex(LoadingPage);
    // Loaded into a local first: if the reading throws, the products, clients, rate and history
    // already held stay as they were.
    EchangeChargement loaded;
    try {
        loaded = VM::charger(_auth, DatabaseService::instance());
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("Erreur de chargement : ") + QString::fromUtf8(e.what());
        log(QStringLiteral("❌ ") + text);
        _loading = false;
        // The refusal page doubles as the error page, so its text is replaced by the failure's
        // message.
        _refusal->setText(text);
        _pages->setCurrentIndex(RefusalPage);
        _snack(text, true);
        return;
    }
    // Puts the permission text back, in case an earlier load had left an error message in its
    // place.
    _refusal->setText(kRefusal);
    _user = std::move(loaded.user);
    _access = loaded.access;
    _companyId = loaded.companyId;
    _rate = loaded.rate;
    // A new vector replaces the pointer instead of changing the old one, so a picker still open
    // keeps the list it was opened with.
    _products = std::make_shared<const std::vector<Product>>(std::move(loaded.products));
    _clients = std::make_shared<const std::vector<Client>>(std::move(loaded.clients));
    // The labels are built from the products and clients, so both have to be assigned before this
    // line.
    _history->setRows(std::move(loaded.echanges), EchangeLabels::of(*_products, *_clients));
    _loading = false;
    _pages->setCurrentIndex(_access ? ContentPage : RefusalPage);
    // Runs after the rows are set, as it chooses between the list and the empty message from their
    // number.
    _refreshHistory();
    _refresh();
    // A user without access triggers no synchronisation.
    if (_access) _syncEnArrierePlan();
}

// Checks the connection, pushes and pulls nothing but the exchanges, then rereads them from the
// local database. Being offline gives false, the same as a synchronisation that did not succeed.
void EchangeContrevaleurScreen::_syncEnArrierePlan() {
    // The lambda captures nothing and takes `_auth` as a parameter: a coroutine keeps its
    // parameters in its frame, while captures would vanish with this temporary lambda at the first
    // suspension.
    run(
        [](AuthService auth) -> QCoro::Task<bool> {
            auto probe = auth.hasInternet();
            if (!co_await probe) co_return false;
            auto sync = SyncService::syncEchangesContrevaleurOnly();
            co_return co_await sync == SyncResult::success;
        }(_auth),
        QStringLiteral("❌ Erreur sync échanges contre-valeur: "),
        [this](bool synced) {
            // Without a success or a company, the rows loaded earlier stay on display.
            if (!synced || !_companyId) return;
            try {
                // The rows are read completely before the model is touched, so an error here is
                // logged and leaves the old list in place.
                std::vector<EchangeContrevaleur> rows = VM::chargerEchanges(*_companyId, DatabaseService::instance());
                _history->setRows(std::move(rows), EchangeLabels::of(*_products, *_clients));
                _refreshHistory();
            } catch (const std::exception& e) {
                log(QStringLiteral("❌ Erreur rechargement échanges: ") + QString::fromUtf8(e.what()));
            }
        });
}

// ---- pickers ------------------------------------------------------------------------------

void EchangeContrevaleurScreen::_choisirProduit(bool nouveau) {
    // Keeps the offered list alive until the answer, so the chosen id is looked up in the same
    // products even if `_products` is replaced meanwhile.
    std::shared_ptr<const std::vector<Product>> products = _products;
    std::vector<CartProduct> offered;
    offered.reserve(products->size());
    // A product without an id is not offered, because the choice comes back as an id and could not
    // be matched.
    for (const Product& p : *products)
        if (p.id) offered.push_back(VM::pickerProduct(p, _rate));
    // The stock is checked with the quantities, when the exchange is saved.
    const ProductPickerOptions options{.stockCap = false,
                                       .single = true,
                                       .searchHint = QStringLiteral("Rechercher un produit..."),
                                       .emptyText = QStringLiteral("Aucun produit trouvé")};
    const QString title = nouveau ? QStringLiteral("Nouveau produit") : QStringLiteral("Produit rendu");
    run(ProductPickerSheet::pickInto(this, title, std::move(offered), options), QString(),
        [this, nouveau, products](std::optional<Cart> picked) {
            // A closed picker and an empty cart both mean no choice; the form is left unchanged.
            if (!picked || picked->isEmpty()) return;
            const int64_t id = picked->lines().front().productId;
            for (const Product& p : *products) {
                if (p.id != id) continue;
                // The flag decides which side of the exchange receives the product. The choice is
                // made in the form, not in the widgets, so the whole form is then shown again.
                if (nouveau) _form.choisirNouveau(p);
                else _form.choisirAncien(p);
                _showFormValues();
                return;
            }
        });
}

void EchangeContrevaleurScreen::_choisirClientInterne() {
    // The same snapshot serves the list and the answer, so a reload while the sheet is open cannot
    // shift the positions.
    std::shared_ptr<const std::vector<Client>> clients = _clients;
    std::vector<ChooserItem> items;
    items.reserve(clients->size());
    // One item per client in the same order, since the answer is a position: leaving out a client
    // here would select the wrong one.
    for (const Client& c : *clients) items.push_back({c.fullName()});
    ChooserSheet::Options options;
    options.searchHint = QStringLiteral("Rechercher un client...");
    options.emptyText = QStringLiteral("Aucun client trouvé");
    options.heightFraction = 0.7;
    run(ChooserSheet::choose(this, options, std::move(items)), QString(), [this, clients](std::optional<int> i) {
        if (!i) return;
        _form.client = clients->at(size_t(*i));
        // Only the button's text depends on the client, so a refresh is enough and the inputs are
        // not rewritten.
        _refresh();
    });
}

// ---- saving -------------------------------------------------------------------------------

void EchangeContrevaleurScreen::_snack(const QString& message, bool erreur) {
    // Messages can come from work that ends late; on a screen no longer mounted they are dropped.
    if (!mounted()) return;
    if (erreur) SnackBar::error(this, message);
    else SnackBar::plain(this, message);
}

void EchangeContrevaleurScreen::_setSaving(bool saving) {
    // The flag is what `_submit` tests; the disabled button and its text only show it. Whoever
    // turns saving on must make sure each way out turns it off.
    _saving = saving;
    _save->setText(saving ? QStringLiteral("Enregistrement...") : QStringLiteral("Enregistrer l'échange"));
    _save->setEnabled(!saving);
}

// The steps depend on their order: check, lock, store, then reset and reload, and last the push
// and the printing. Nothing is cleared until the exchange is stored.
void EchangeContrevaleurScreen::_submit() {
    // Saving remains on while the print question is open, so a second exchange cannot be recorded
    // during that time.
    if (_saving) return;
    // Checked before the lock is taken, so a refused form has nothing to release and keeps its
    // values.
    if (const std::optional<QString> refused = VM::verifier(_form, _rate)) {
        _snack(*refused, true);
        return;
    }
    _setSaving(true);
    EchangeContrevaleur recorded;
    try {
        // Thrown inside the try so that a session without a company follows the same route as a
        // failed write: unlock, log and message.
        if (!_companyId) throw std::runtime_error("aucune société dans la session");
        recorded = VM::enregistrer(VM::construire(_form, _rate, Clock::now(), _user, *_companyId), DatabaseService::instance());
    } catch (const StockInsuffisantError& refused) {
        // A stock shortage is an answer for the user: its message is shown without the "Erreur : "
        // prefix and is not logged.
        _setSaving(false);
        _snack(refused.message(), true);
        return;
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("Erreur : ") + QString::fromUtf8(e.what());
        log(QStringLiteral("❌ Erreur enregistrement échange: ") + QString::fromUtf8(e.what()));
        _setSaving(false);
        _snack(text, true);
        return;
    }
    _snack(QStringLiteral("Échange enregistré ✅ (") + recorded.numeroEchange + QLatin1Char(')'));
    // Reached only after a successful write; the failures above return with the typed values still
    // in the form.
    _resetForm();
    // A separate try, because the exchange is already stored: a failed reread is only logged, and
    // the push and the printing still follow.
    try {
        // Products are reread as well, so that the stock shown when one is next chosen is the one
        // in the database after the save.
        _products = std::make_shared<const std::vector<Product>>(VM::chargerProduits(*_companyId, DatabaseService::instance()));
        _history->setRows(VM::chargerEchanges(*_companyId, DatabaseService::instance()), EchangeLabels::of(*_products, *_clients));
        _refreshHistory();
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur rechargement échanges: ") + QString::fromUtf8(e.what()));
    }
    // The exchange is stored: its push runs on its own, and a later synchronisation retries it.
    run(SyncService::syncEchangesContrevaleurOnly(), QString());
    // Saving is still on here; the printing step takes over the duty of releasing it. `recorded`
    // is not used again, so it is moved.
    _proposerImpressionBon(std::move(recorded));
}

void EchangeContrevaleurScreen::_resetForm() {
    // Restores the form's defaults, including the type of client and the payment method, and not
    // just the texts. The saving flag is left alone.
    _form = EchangeFormulaire{};
    _showFormValues();
}

void EchangeContrevaleurScreen::_proposerImpressionBon(EchangeContrevaleur echange) {
    // With no screen to ask on, or no company for the heading, the question is skipped but saving
    // must still be released.
    if (!mounted() || !_companyId) {
        _setSaving(false);
        return;
    }
    KesoruDialogContent content;
    content.title = QStringLiteral("Imprimer le bon ?");
    content.text = QStringLiteral("Voulez-vous imprimer le bon d'échange ") + echange.numeroEchange + QStringLiteral(" ?");
    content.buttons = {{QStringLiteral("Non"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Imprimer"), KesoruDialogButton::Style::Primary}};
    // The answer is the button's index: 1 is "Imprimer", 0 is "Non". Any answer other than 1 ends
    // the save here; with 1 the printing releases it.
    run(
        KesoruDialog::ask(this, content), QString(),
        [this, echange](int answer) {
            if (answer == 1) _imprimerBon(echange);
            else _setSaving(false);
        });
}

// Needs `_companyId` to be set, which `_proposerImpressionBon` has checked. A failure here
// concerns the slip alone: the exchange stays recorded.
void EchangeContrevaleurScreen::_imprimerBon(EchangeContrevaleur e) {
    QList<BonPdfChamp> fields;
    Json company = Json::object();
    try {
        // A company not found locally gives an empty object, and the slip is printed without those
        // details.
        company = CompanyStore(DatabaseService::instance()).getCompanyLocal(*_companyId).value_or(Json::object());
        fields = VM::champsBon(e, EchangeLabels::of(*_products, *_clients));
    } catch (const std::exception& err) {
        _setSaving(false);
        _snack(QStringLiteral("Erreur impression: ") + QString::fromUtf8(err.what()), true);
        return;
    }
    BonPdfOptions options;
    options.context = this;
    const QString cashier = _user ? _user->fullNameUser() : QStringLiteral("Utilisateur");
    // The amount is the difference in the new product's currency, and the date is the exchange's
    // own, not that of the printing. The last callback releases the save button.
    run(BonPdf::print(cashier, fields, company, e.dateEchange, VM::montant(e.differenceAPayer, e.nouveauProduitCurrency),
                      QStringLiteral("Différence à payer"), e.numeroEchange, QStringLiteral("Signature Client"),
                      QStringLiteral("BON D'ÉCHANGE"), options),
        QStringLiteral("Erreur impression: "), [] {}, [this] { _setSaving(false); });
}

// ---- showing ------------------------------------------------------------------------------

void EchangeContrevaleurScreen::_showFormValues() {
    // Mutes the handlers during the copy. Otherwise the first setText would fire textChanged, and
    // the form would be refreshed while half the widgets still held old values.
    _showing = true;
    // Any type other than "externe" is shown as "Interne", so one of the two buttons is checked.
    _interne->setChecked(_form.typeClient != QLatin1String("externe"));
    _externe->setChecked(_form.typeClient == QLatin1String("externe"));
    _externeNom->setText(_form.externeNom);
    _externeTelephone->setText(_form.externeTelephone);
    _externeBoutique->setText(_form.externeBoutique);
    _enStock->setChecked(_form.ancienEnStock);
    _ancienNom->setText(_form.ancienNom);
    _ancienDevise->setCurrentIndex(_form.ancienCurrency == QLatin1String("USD") ? 1 : 0);
    _quantiteAncien->setText(_form.quantiteAncienTexte);
    _prixAncien->setText(_form.prixAncienTexte);
    _quantiteNouveau->setText(_form.quantiteNouveauTexte);
    _prixNouveau->setText(_form.prixNouveauTexte);
    // A method that matches no entry shows the first one; the form keeps its own value because the
    // handler is muted.
    int method = 0;
    for (int i = 0; i < _paiement->count(); ++i)
        if (_paiement->itemData(i).toString() == _form.paymentMethod) method = i;
    _paiement->setCurrentIndex(method);
    _montantPaye->setText(_form.montantPayeTexte);
    // setPlainText resets the cursor and the undo history, so it is called only if the text really
    // differs.
    if (_notes->toPlainText() != _form.notes) _notes->setPlainText(_form.notes);
    // Lowered before the refresh, which writes to captions and buttons but to none of the inputs.
    _showing = false;
    _refresh();
}

// Recomputes what depends on `_form`: visibility, captions, currencies and totals. It leaves the
// input fields alone, so it can run at each keystroke without moving the cursor.
void EchangeContrevaleurScreen::_refresh() {
    const bool externe = _form.typeClient == QLatin1String("externe");
    _clientButton->setVisible(!externe);
    _externeBox->setVisible(externe);
    _clientButton->setText(_form.client ? _form.client->fullName() : QStringLiteral("Choisir un client (optionnel)"));
    _ancienButton->setVisible(_form.ancienEnStock);
    _ancienLibreBox->setVisible(!_form.ancienEnStock);
    _ancienButton->setText(_form.ancienProduit ? _form.ancienProduit->name : QStringLiteral("Choisir le produit repris"));
    // The old product's price has its own currency; the new price, the payment, the difference and
    // the change are all shown in the new product's.
    _prixAncienLabel->setText(QStringLiteral("Prix unitaire (") + _form.ancienPrixCurrency() + QLatin1Char(')'));
    const QString nouveau = _form.nouveauCurrency();
    // The stock is shown beside the name because it limits the quantity, which is checked at
    // saving and not here.
    _nouveauButton->setText(_form.nouveauProduit ? _form.nouveauProduit->name + QStringLiteral(" (stock: ") +
                                                       Product::formatQuantity(_form.nouveauProduit->stock) + QLatin1Char(')')
                                                 : QStringLiteral("Choisir le nouveau produit"));
    _prixNouveauLabel->setText(QStringLiteral("Prix unitaire (") + nouveau + QLatin1Char(')'));
    _montantPayeLabel->setText(QStringLiteral("Montant payé (") + nouveau + QLatin1Char(')'));
    _difference->setText(VM::montant(_form.differenceAPayer(_rate), nouveau));
    _monnaie->setText(VM::montant(_form.monnaieAffichee(_rate), nouveau));
    // The difference's colour is part of the style sheet, so a total that passes from due to
    // settled needs a restyle.
    _restyle();
}

void EchangeContrevaleurScreen::_refreshHistory() {
    // The marks are read before the layout because `sizeHint` takes the rows' heights from them;
    // the layout is then forced, as new marks alone do not change the model.
    _marks.read();
    _historyView->doItemsLayout();
    // The cast gives both branches of the conditional one type, QWidget pointer.
    _historyPages->setCurrentWidget(_history->rowCount() > 0 ? static_cast<QWidget*>(_historyView) : _historyEmpty);
}

// Composes one style sheet for the whole screen from the layout, the theme and the sign of the
// difference. The selectors rely on the object names set while building, so renaming a widget
// loses its style.
void EchangeContrevaleurScreen::_restyle() {
    const bool desktop = isDesktopLayout();
    // Remembered so that `resizeEvent` can tell when the layout has changed.
    _lastDesktop = desktop;
    const KesoruDesktopPalette pal(isDarkMode());
    const QColor text = desktop ? pal.text() : clients::ink();
    const QColor muted = desktop ? pal.mutedText() : clients::caption();
    const QColor field = desktop ? pal.card() : QColor(Qt::white);
    const QColor border = desktop ? pal.border() : toneColors(StatusTone::Neutral, true).onTint;
    const QColor accent = desktop ? pal.accent() : kesoruBrandBlue();
    const QColor diff = differenceColor();
    // The narrow layout tints the box with a pale shade of the difference's colour.
    const auto pale = [](int channel) { return int(255 - (255 - channel) * 0.14); };
    // Each channel keeps 14% of its distance from white: 255 stays 255, 100 gives 255 - 21.7, cut
    // to 233, and 0 gives 219.
    const QColor summaryFill = desktop ? pal.card() : QColor(pale(diff.red()), pale(diff.green()), pale(diff.blue()));
    // The drop-down list is white in both layouts, so it takes the light page's ink, %8, and not
    // %1, which can be a light colour in dark mode.
    const QString css = QStringLiteral(
        "#formContent, QScrollArea#formScroll, QStackedWidget { background: transparent; }"
        "QLabel#sectionTitle { color: %1; } QLabel#fieldLabel, QLabel#summaryLabel { color: %2; }"
        "QLabel#refusalText, QLabel#historyEmpty { color: %2; }"
        "QRadioButton, QCheckBox { color: %1; spacing: 8px; }"
        "QRadioButton::indicator, QCheckBox::indicator { width: 14px; height: 14px; border: 2px solid %2;"
        " background: transparent; }"
        "QRadioButton::indicator { border-radius: 9px; } QCheckBox::indicator { border-radius: 4px; }"
        "QRadioButton::indicator:checked, QCheckBox::indicator:checked { background: %5; border-color: %5; }"
        "QLineEdit, QPlainTextEdit, QComboBox { background: %3; color: %1; border: 1px solid %4; border-radius: 10px;"
        " padding: 8px 10px; }"
        "QLineEdit:focus, QPlainTextEdit:focus { border-color: %5; }"
        "QComboBox QAbstractItemView { background: white; color: %8; }"
        "QPushButton#clientButton, QPushButton#ancienButton, QPushButton#nouveauButton { background: %3; color: %1;"
        " border: 1px solid %4; border-radius: 10px; padding: 10px 12px; text-align: left; }"
        "#summaryBox { background: %6; border: 1px solid %4; border-radius: 12px; }"
        "QLabel#differenceValue { color: %7; } QLabel#monnaieValue { color: %1; }"
        "QTabWidget::pane { border: none; } QTabBar::tab { color: %2; padding: 10px 22px; background: transparent; }"
        "QTabBar::tab:selected { color: %5; border-bottom: 2px solid %5; }")
                            .arg(styleColor(text), styleColor(muted), styleColor(field), styleColor(border), styleColor(accent),
                                 styleColor(summaryFill), styleColor(diff), styleColor(clients::ink()));
    // Setting a style sheet restyles all the child widgets, and this method runs at each keystroke
    // in a money field, so an unchanged sheet is skipped.
    if (css != styleSheet()) setStyleSheet(css);
    // The page and the history cards are painted by code, outside the style sheet, so a repaint is
    // asked for even if the sheet is the same.
    update();
}

void EchangeContrevaleurScreen::resizeEvent(QResizeEvent* event) {
    KesoruScreen::resizeEvent(event);
    // Restyles only when the width crosses from one layout to the other, not at each step of a
    // resize.
    if (isDesktopLayout() != _lastDesktop) _restyle();
}

// Stands in for the base background that the constructor turned off.
void EchangeContrevaleurScreen::paintEvent(QPaintEvent*) { paintModulePage(*this, isDesktopLayout(), isDarkMode()); }

} // namespace kesoru
