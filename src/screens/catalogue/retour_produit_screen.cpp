/*
 * Builds the product return page, with one tab where a sale is picked and turned into a refund or
 * an exchange and another listing the returns already recorded. _charger reads the data on a
 * worker and _montrer moves it into the members, from which _showVentes and _refreshHistory fill
 * the two lists. Picking a sale fills _form, which holds the state of the return being typed: the
 * input handlers write into it and _refreshForm copies it back to the widgets while _showing mutes
 * those handlers. A successful save empties the form, puts the new return in the history, then
 * starts a reload, a push and the printing of the slip. Full loads and reloads share the counter
 * _chargements, so a result overtaken by a later start is dropped.
 */
#include "screens/catalogue/retour_produit_screen.h"

#include "core/clock.h"
#include "core/log.h"
#include "services/bluetooth_printer_service.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/database/retours_store.h"
#include "services/database/worker_read.h"
#include "services/sync/sync_service.h"
#include "theme/busy_button.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "documents/bon_pdf.h"
#include "documents/bon_thermal_ticket.h"
#include "utils/pdf_helpers.h"
#include "utils/print_share_service.h"
#include "widgets/date_range_dialog.h"
#include "widgets/form_page.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/module_page.h"
#include "widgets/snack_bar.h"
#include "widgets/widget_print_context.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace kesoru {

namespace {

using VM = RetourProduitViewModel;

const QString kTitle = QStringLiteral("Retours produits");
const QString kRefusal = QStringLiteral("Accès réservé - vous n'avez pas la permission de gérer les retours produits.");

// Indexes into _pages. The constructor adds the message and then the tabs, so the values hold as
// long as the frame comes with exactly one page, the loading one.
enum Page { LoadingPage, MessagePage, ContentPage };

// The object name is what the rules in _restyle match on, so renaming a label changes its colour.
// Wrapping is on by default here; the amount value turns it off again after creation.
QLabel* label(const QString& text, const QString& objectName, int size, QFont::Weight weight, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(objectName);
    l->setFont(kesoruFont(size, weight));
    l->setWordWrap(true);
    return l;
}

// The attribute makes a plain widget paint the background its stylesheet rule gives it. The sale's
// header renames its card to "headerBand", a name the same rule in _restyle also covers.
QWidget* card(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("card"));
    w->setAttribute(Qt::WA_StyledBackground);
    return w;
}

// The tone of a recorded return's amount: money given back, a complement the client pays, an even
// exchange, or the rest the shop gives back.
StatusTone toneOf(RetourHistorique::Sens sens) {
    switch (sens) {
    case RetourHistorique::Sens::remboursement: return StatusTone::Danger;
    case RetourHistorique::Sens::complement: return StatusTone::Warning;
    case RetourHistorique::Sens::egal: return StatusTone::Success;
    case RetourHistorique::Sens::rendu: return StatusTone::Info;
    }
    // Reached by a value that no case names. Having no default in the switch lets the compiler
    // warn when an enumerator is added without a tone.
    return StatusTone::Neutral;
}

// Rows can't be selected, but the view still emits clicked, which both tabs rely on. A Qt view
// doesn't take ownership of its model or delegate, so the callers give those the screen as parent.
QListView* cardList(const QString& objectName, CardListModel* model, CardViewDelegate* delegate, QWidget* parent) {
    auto* view = new QListView(parent);
    view->setObjectName(objectName);
    view->setModel(model);
    view->setItemDelegate(delegate);
    view->setFrameShape(QFrame::NoFrame);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return view;
}

} // namespace

// ---- screen --------------------------------------------------------------------------------

RetourProduitScreen::RetourProduitScreen(QWidget* parent) : StockPageScreen(parent) {
    setObjectName(QStringLiteral("RetourProduitScreen"));
    setFont(kesoruFont(14));
    setPaintsPageBackground(false);
    const ModuleFrame frame = buildModuleFrame(*this, kTitle);
    _titleBar = frame.titleBar;
    _pages = frame.pages;
    _reportButton = _titleBar->addAction(KesoruIcon::Receipt, QStringLiteral("Rapport des retours PDF"),
                                         [this] { _genererRapportPdf(); });
    _reportButton->setObjectName(QStringLiteral("reportButton"));
    // Hidden until a load has told whether the user has access; _montrer then sets its visibility.
    _reportButton->hide();

    _message = label(kRefusal, QStringLiteral("messageText"), 16, QFont::Medium, _pages);
    _message->setAlignment(Qt::AlignCenter);
    _message->setMargin(32);
    _pages->addWidget(_message);

    _tabs = new QTabWidget(_pages);
    _tabs->setObjectName(QStringLiteral("retourTabs"));
    _tabs->setDocumentMode(true);
    _tabs->addTab(_buildNouveauRetourTab(), QStringLiteral("Nouveau retour"));
    _tabs->addTab(_buildHistoriqueTab(), QStringLiteral("Historique"));
    _pages->addWidget(_tabs);
    _pages->setCurrentIndex(LoadingPage);
    // Must come after both tabs are built, because it uses the list views and delegates they
    // create.
    _restyle();
}

RetourProduitScreen::~RetourProduitScreen() = default;

CardView returnableSaleCard(const VenteRetournable& v, const RetourClients& clients, double rate) {
    CardView c;
    c.icon = QStringLiteral("receipt_long");
    c.title = v.numeroVente;
    c.subtitle = clients.name(v.clientId) + QStringLiteral(" - ") + RetourProduitViewModel::formatDate(v.dateVente);
    c.amount = RetourProduitViewModel::toDisplayAmount(v.paymentCurrency, v.totalTtc, rate);
    return c;
}

// The row counts within the filtered list, not within all the sales read. _offertes holds pointers
// into *_ventes, so a card can be built only while that vector is the one the filter ran on.
CardView RetourProduitScreen::saleCard(int row) const { return returnableSaleCard(*_offertes.at(size_t(row)), *_clients, _rate); }

// The marks come from the last _marks.read(), which _refreshHistory makes before it shows the
// cards. A return not yet synchronised is flagged apart from those marks, through pendingSync.
CardView RetourProduitScreen::historyCard(int row) const {
    const RetourHistorique& r = _historique.at(size_t(row));
    CardView c;
    c.icon = r.echange() ? QStringLiteral("swap_horiz") : QStringLiteral("assignment_return");
    c.title = r.numero;
    c.subtitle = r.ligne;
    c.amount = r.montant;
    c.amountTone = toneOf(r.sens);
    c.pendingSync = !r.synced;
    _marks.markCard(c, r.id);
    return c;
}

// Gives the text only while the message page is the current one, so an empty result means the page
// is loading or showing its content.
QString RetourProduitScreen::messageText() const {
    return _pages->currentIndex() == MessagePage ? _message->text() : QString();
}

QString RetourProduitScreen::salesEmptyText() const {
    return _salesPages->currentWidget() == _salesEmpty ? _salesEmpty->text() : QString();
}

QString RetourProduitScreen::historyEmptyText() const {
    return _historyPages->currentWidget() == _historyEmpty ? _historyEmpty->text() : QString();
}

// isVisible() is also false when a parent is hidden, so the text is empty whenever the exchange
// box is closed, the sales list is in front or the screen itself isn't shown.
QString RetourProduitScreen::differenceText() const { return _difference->isVisible() ? _difference->text() : QString(); }
QString RetourProduitScreen::montantText() const { return _montant->text(); }

// Gives null for a line out of range, negative numbers included. The pointer is good until
// _buildLines next replaces the lines.
QCheckBox* RetourProduitScreen::lineTick(int line) const {
    return line >= 0 && line < int(_lineWidgets.size()) ? _lineWidgets[size_t(line)].tick : nullptr;
}

QLineEdit* RetourProduitScreen::lineQuantity(int line) const {
    return line >= 0 && line < int(_lineWidgets.size()) ? _lineWidgets[size_t(line)].quantity : nullptr;
}

// Needs _clients to be set, which a load does; _refreshForm calls it only when a sale is selected.
QString RetourProduitScreen::_clientName(std::optional<int64_t> clientId) const { return _clients->name(clientId); }

// ---- building ------------------------------------------------------------------------------

QWidget* RetourProduitScreen::_buildNouveauRetourTab() {
    _nouveauPages = new QStackedWidget;
    _nouveauPages->setObjectName(QStringLiteral("nouveauPages"));

    auto* list = new QWidget(_nouveauPages);
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(12, 12, 12, 0);
    col->setSpacing(8);
    _search = new QLineEdit(list);
    _search->setObjectName(QStringLiteral("saleSearch"));
    _search->setPlaceholderText(QStringLiteral("Rechercher par n° de facture ou client..."));
    _search->addAction(materialIcon(QStringLiteral("search"), KesoruDesktopPalette(false).mutedText()), QLineEdit::LeadingPosition);
    _search->setFont(kesoruFont(14));
    col->addWidget(_search);
    // textChanged also fires when the code changes the text, and _submitRetour counts on that:
    // clearing the search there filters the list again. The filter works on the sales in memory,
    // without a new read.
    connect(_search, &QLineEdit::textChanged, this, [this] { _showVentes(); });
    _salesPages = new QStackedWidget(list);
    _salesEmpty = label(QStringLiteral("Aucune vente trouvée"), QStringLiteral("emptyText"), 15, QFont::Medium, _salesPages);
    _salesEmpty->setAlignment(Qt::AlignCenter);
    _salesPages->addWidget(_salesEmpty);
    _sales = new CardListModel([this](int row) { return saleCard(row); }, this);
    _salesDelegate = new CardViewDelegate(this);
    _salesView = cardList(QStringLiteral("salesList"), _sales, _salesDelegate, _salesPages);
    _salesView->setCursor(Qt::PointingHandCursor);
    connect(_salesView, &QListView::clicked, this, [this](const QModelIndex& i) { selectVisibleSale(i.row()); });
    _salesPages->addWidget(_salesView);
    col->addWidget(_salesPages, 1);
    // The sales list is page 0 and the form page 1. _annulerSelection and _selectionnerVente
    // switch between them by these numbers, so the order of the two additions matters.
    _nouveauPages->addWidget(list);
    _nouveauPages->addWidget(_buildFormulaireRetour());
    return _nouveauPages;
}

// Builds the form's widgets once, without data. Their content comes from _refreshForm, and the
// lines of the sale from _buildLines, each time a sale is chosen or dropped.
QWidget* RetourProduitScreen::_buildFormulaireRetour() {
    QVBoxLayout* col = nullptr;
    QScrollArea* scroll = makeFormPage(col);
    QWidget* host = col->parentWidget();

    // The sale
    auto* header = card(host);
    header->setObjectName(QStringLiteral("headerBand"));
    auto* hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(14, 10, 8, 10);
    auto* hcol = new QVBoxLayout;
    hcol->setSpacing(2);
    _venteNumero = label({}, QStringLiteral("venteNumero"), 16, QFont::Bold, header);
    _venteClient = label({}, QStringLiteral("venteClient"), 13, QFont::Normal, header);
    _venteDate = label({}, QStringLiteral("mutedText"), 12, QFont::Normal, header);
    hcol->addWidget(_venteNumero);
    hcol->addWidget(_venteClient);
    hcol->addWidget(_venteDate);
    hrow->addLayout(hcol, 1);
    auto* close = new QToolButton(header);
    close->setObjectName(QStringLiteral("changeSale"));
    close->setToolTip(QStringLiteral("Changer de vente"));
    close->setIcon(materialIcon(QStringLiteral("close"), KesoruDesktopPalette(false).mutedText()));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, [this] { _annulerSelection(); });
    hrow->addWidget(close, 0, Qt::AlignTop);
    col->addWidget(header);

    // The lines
    col->addWidget(label(QStringLiteral("Produits à retourner"), QStringLiteral("sectionTitle"), 15, QFont::Bold, host));
    auto* lines = new QWidget(host);
    // Stays empty until a sale is chosen; _buildLines then fills it with one card per line of the
    // sale.
    _linesBox = new QVBoxLayout(lines);
    _linesBox->setContentsMargins(0, 0, 0, 0);
    _linesBox->setSpacing(8);
    col->addWidget(lines);

    // The exchange
    auto* echangeCard = card(host);
    auto* ecol = new QVBoxLayout(echangeCard);
    ecol->setContentsMargins(14, 10, 14, 12);
    _echange = new QCheckBox(QStringLiteral("Échange contre un autre produit"), echangeCard);
    _echange->setObjectName(QStringLiteral("echangeSwitch"));
    _echange->setFont(kesoruFont(14, QFont::Medium));
    ecol->addWidget(_echange);
    ecol->addWidget(label(QStringLiteral("Le client repart avec un autre produit au lieu d'un remboursement"),
                          QStringLiteral("mutedText"), 12, QFont::Normal, echangeCard));
    _echangeBox = new QWidget(echangeCard);
    auto* xcol = new QVBoxLayout(_echangeBox);
    xcol->setContentsMargins(0, 8, 0, 0);
    xcol->setSpacing(8);
    _nouveauButton = new QPushButton(_echangeBox);
    _nouveauButton->setObjectName(QStringLiteral("nouveauProduit"));
    _nouveauButton->setIcon(materialIcon(QStringLiteral("swap_horiz"), kesoruBrandBlue()));
    _nouveauButton->setCursor(Qt::PointingHandCursor);
    connect(_nouveauButton, &QPushButton::clicked, this, [this] { _choisirNouveauProduit(); });
    xcol->addWidget(_nouveauButton);
    _nouveauRow = new QWidget(_echangeBox);
    auto* nrow = new QHBoxLayout(_nouveauRow);
    nrow->setContentsMargins(0, 0, 0, 0);
    _nouveauLabel = label({}, QStringLiteral("nouveauLabel"), 13, QFont::Medium, _nouveauRow);
    nrow->addWidget(_nouveauLabel, 1);
    nrow->addWidget(label(QStringLiteral("Qté"), QStringLiteral("mutedText"), 12, QFont::Normal, _nouveauRow));
    _nouvelleQuantite = new QLineEdit(_nouveauRow);
    _nouvelleQuantite->setObjectName(QStringLiteral("nouvelleQuantite"));
    _nouvelleQuantite->setFixedWidth(80);
    _nouvelleQuantite->setAlignment(Qt::AlignCenter);
    _nouvelleQuantite->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // textEdited fires for the user's typing and not for setText, so _refreshForm can write this
    // field without coming back here. That is why this handler does without the _showing check the
    // others have.
    connect(_nouvelleQuantite, &QLineEdit::textEdited, this, [this](const QString& t) {
        _form.nouvelleQuantiteTexte = t;
        _refreshForm();
    });
    nrow->addWidget(_nouvelleQuantite);
    xcol->addWidget(_nouveauRow);
    _difference = label({}, QStringLiteral("differenceBox"), 13, QFont::DemiBold, _echangeBox);
    _difference->setMargin(10);
    xcol->addWidget(_difference);
    ecol->addWidget(_echangeBox);
    connect(_echange, &QCheckBox::toggled, this, [this](bool on) {
        // toggled also fires when _refreshForm calls setChecked. Without this check the refresh
        // would change the form it is copying from and start itself again.
        if (_showing) return;
        _form.setEchange(on);
        _refreshForm();
    });
    col->addWidget(echangeCard);

    // Reason and notes
    col->addWidget(label(QStringLiteral("Motif principal"), QStringLiteral("sectionTitle"), 14, QFont::DemiBold, host));
    _motif = new QComboBox(host);
    _motif->setObjectName(QStringLiteral("motif"));
    // The entries are added before the signal is connected: the first one added to an empty combo
    // box moves its index from -1 to 0, which would otherwise already write a reason into _form.
    // The key is stored as item data, and _refreshForm finds the entry by it.
    for (const VM::Motif& m : VM::motifs()) _motif->addItem(m.label, m.key);
    connect(_motif, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (_showing) return;
        const QString key = _motif->itemData(i).toString();
        // An index of -1 has no data and gives an empty key, so the form falls back to
        // "defectueux" rather than holding no reason.
        _form.motif = key.isEmpty() ? QStringLiteral("defectueux") : key;
    });
    col->addWidget(_motif);
    _notes = new QPlainTextEdit(host);
    _notes->setObjectName(QStringLiteral("notes"));
    _notes->setPlaceholderText(QStringLiteral("Notes"));
    _notes->setFixedHeight(64);
    connect(_notes, &QPlainTextEdit::textChanged, this, [this] {
        // QPlainTextEdit has no signal for typing alone: textChanged fires for setPlainText too,
        // hence the check.
        if (!_showing) _form.notes = _notes->toPlainText();
    });
    col->addWidget(_notes);

    // The amount
    auto* amount = new QWidget(host);
    amount->setObjectName(QStringLiteral("amountBox"));
    amount->setAttribute(Qt::WA_StyledBackground);
    auto* arow = new QHBoxLayout(amount);
    arow->setContentsMargins(14, 12, 14, 12);
    _montantLabel = label({}, QStringLiteral("amountLabel"), 14, QFont::Medium, amount);
    arow->addWidget(_montantLabel, 1);
    _montant = label({}, QStringLiteral("amountValue"), 16, QFont::Bold, amount);
    // Keeps the amount on one line; the caption beside it has the stretch and wraps instead.
    _montant->setWordWrap(false);
    arow->addWidget(_montant);
    col->addWidget(amount);
    col->addWidget(label(QStringLiteral("⚠️ La vente sera entièrement annulée après ce retour."), QStringLiteral("mutedText"),
                         12, QFont::Normal, host));

    _save = new BusyButton(QStringLiteral("Enregistrer le retour"), host);
    _save->setObjectName(QStringLiteral("saveButton"));
    _save->setIcon(materialIcon(QStringLiteral("assignment_return"), Qt::white));
    _save->setMinimumHeight(46);
    _save->setCursor(Qt::PointingHandCursor);
    connect(_save, &QPushButton::clicked, this, [this] { _submitRetour(); });
    col->addWidget(_save);
    col->addStretch(1);
    return scroll;
}

QWidget* RetourProduitScreen::_buildHistoriqueTab() {
    _historyPages = new QStackedWidget;
    _historyPages->setContentsMargins(12, 12, 12, 0); // as the sales list beside it
    _historyEmpty = label(QStringLiteral("Aucun retour enregistré"), QStringLiteral("emptyText"), 15, QFont::Medium, _historyPages);
    _historyEmpty->setAlignment(Qt::AlignCenter);
    _historyPages->addWidget(_historyEmpty);
    _history = new CardListModel([this](int row) { return historyCard(row); }, this);
    _historyDelegate = new CardViewDelegate(this);
    _historyView = cardList(QStringLiteral("historyList"), _history, _historyDelegate, _historyPages);
    _historyPages->addWidget(_historyView);
    // A return in conflict: a tap offers its settlements.
    connect(_historyView, &QListView::clicked, this, [this](const QModelIndex& i) {
        const RetourHistorique& r = _historique.at(size_t(i.row()));
        // Rows without a conflict ignore the tap, and so does the whole list in read-only mode.
        // Once a settlement is made, the callback reads the sales and returns again, as it may
        // have changed both.
        if (isReadOnly() || !_marks.conflictOf(r.id)) return;
        openSettlementMenu(this, QCursor::pos(), _marks.table(), *r.id, [this] { _rechargerApresRetour(); });
    });
    return _historyPages;
}

// ---- load ----------------------------------------------------------------------------------

// Every client, returnable sale, product and return is too long a read for this thread: it runs
// on a worker while the loading page shows, and only the load started last is shown.
void RetourProduitScreen::_charger() {
    // While this is set, _rechargerApresRetour does nothing; _montrer clears it on success and on
    // failure.
    _loading = true;
    _pages->setCurrentIndex(LoadingPage);
    // The number identifies this load. If load 4 is still reading when load 5 starts, the counter
    // stands at 5, so the result of 4 no longer matches and is dropped when it arrives.
    const int chargement = ++_chargements;
    RetourChargement session = VM::session(_auth);
    // Without access or a company there is nothing to read, so the session alone goes to _montrer,
    // which shows the refusal when access is missing. The counter has already moved on, so an
    // earlier read still under way can't replace this result.
    if (!session.access || !session.companyId) {
        Lu lu;
        lu.chargement = std::move(session);
        _montrer(std::move(lu));
        return;
    }
    run(_lire(std::move(session)), QStringLiteral("❌ "), [this, chargement](Lu lu) {
        if (chargement == _chargements) _montrer(std::move(lu));
    });
}

// Reads everything on the worker's own database connection. The function sent there captures a
// copy of the session and not the screen, so it touches no member from another thread. The history
// rows are worked out there as well, which leaves _montrer with moves only. An exception becomes
// the text in lu.erreur, so a failure reaches _montrer like any other result and the loading page
// gets replaced.
QCoro::Task<RetourProduitScreen::Lu> RetourProduitScreen::_lire(RetourChargement session) {
    Lu lu;
    try {
        QCoro::Task<Lu> reading = readOnWorker<Lu>([session](DatabaseService& db) {
            Lu out;
            out.chargement = VM::lire(session, db);
            const RetourChargement& c = out.chargement;
            out.historique = retoursHistorique(c.retours, *c.clients, *c.products, c.rate);
            return out;
        });
        lu = co_await reading;
    } catch (const std::exception& e) {
        lu.erreur = QString::fromUtf8(e.what());
    }
    co_return lu;
}

void RetourProduitScreen::_montrer(Lu lu) {
    // A failed load leaves the data members as they were and only replaces the page with the error
    // text.
    if (lu.erreur) {
        log(QStringLiteral("❌ Erreur chargement retours: ") + *lu.erreur);
        _loading = false;
        _message->setText(QStringLiteral("❌ ") + *lu.erreur);
        _message->setStyleSheet(styles::toneText(StatusTone::Danger, usesDarkPalette()));
        _pages->setCurrentIndex(MessagePage);
        return;
    }
    RetourChargement& loaded = lu.chargement;
    // An earlier failure may have left its own text and colour on this label, so the refusal is
    // put back before the page can be shown again.
    _message->setText(kRefusal);
    _message->setStyleSheet(QString());
    _user = std::move(loaded.user);
    _access = loaded.access;
    _companyId = loaded.companyId;
    _rate = loaded.rate;
    // The sales replaced are freed on the worker; nothing points into them once the list is cleared.
    _offertes.clear();
    worker_read::dispose(std::exchange(_ventes, std::move(loaded.ventes)));
    _clients = std::move(loaded.clients);
    _products = std::move(loaded.products);
    // These ids hid sales from the old list; the rows just read take its place, so the hiding
    // starts afresh.
    _retournees.clear();
    _historique = std::move(lu.historique);
    _loading = false;
    _reportButton->setVisible(_access);
    _pages->setCurrentIndex(_access ? ContentPage : MessagePage);
    // A full load drops a return being typed and goes back to the sales list. A reload through
    // _remplacer leaves the form alone. The call comes before _showVentes and after _rate is set,
    // because the refresh formats amounts with that rate.
    _annulerSelection();
    _showVentes();
    _refreshHistory();
}

// Has to run after each change to _ventes, to the search text or to _retournees, since _offertes
// is derived from all three. The sales whose ids are in _retournees are passed to the filter to be
// left out.
void RetourProduitScreen::_showVentes() {
    _offertes = VM::ventesFiltrees(*_ventes, _search->text(), _retournees);
    showAllCards(*_sales, int(_offertes.size()), [this](int row) { return saleCard(row); });
    // The cast is needed because a label pointer and a list view pointer have no common type for
    // the conditional operator.
    _salesPages->setCurrentWidget(_offertes.empty() ? static_cast<QWidget*>(_salesEmpty) : _salesView);
}

void RetourProduitScreen::_refreshHistory() {
    // Read before the cards are made, because historyCard takes the marks from here.
    _marks.read();
    showAllCards(*_history, int(_historique.size()), [this](int row) { return historyCard(row); });
    _historyPages->setCurrentWidget(_historique.empty() ? static_cast<QWidget*>(_historyEmpty) : _historyView);
}

// ---- selection -----------------------------------------------------------------------------

void RetourProduitScreen::selectVisibleSale(int row) {
    // Turns the row of the filtered list into the sale's id. A row outside the list is ignored.
    if (row >= 0 && row < int(_offertes.size())) _selectionnerVente(_offertes[size_t(row)]->id);
}

void RetourProduitScreen::_selectionnerVente(int64_t venteId) {
    // _saving stays set until the slip of the last return has been dealt with, not just until the
    // row is stored. During that time the sales list is back on screen, but a tap on it opens
    // nothing.
    if (!_companyId || _saving) return;
    try {
        // Reads the sale again from the database instead of using the listed one, which may be
        // older. If it is no longer found, the list simply stays in front. _form is assigned only
        // once both reads have succeeded, so an exception leaves the previous form whole.
        const std::optional<Vente> vente = VM::lireVente(venteId, *_companyId, DatabaseService::instance());
        if (!vente) return;
        _form = VM::selectionner(*vente, DatabaseService::instance());
    } catch (const std::exception& e) {
        SnackBar::error(this, QStringLiteral("Erreur : ") + QString::fromUtf8(e.what()));
        return;
    }
    // The line widgets must exist before _refreshForm, which fills them by index.
    _buildLines();
    _nouveauPages->setCurrentIndex(1);
    _refreshForm();
}

// Goes back to an empty form and the sales list. It also serves after a save and after a full
// load, so anything needed from _form must be taken out before the call.
void RetourProduitScreen::_annulerSelection() {
    _form = RetourFormulaire{};
    _buildLines();
    _nouveauPages->setCurrentIndex(0);
    _refreshForm();
}

void RetourProduitScreen::_buildLines() {
    // takeAt hands the layout item over to the caller, so it is deleted here, while the widget
    // goes through deleteLater and is destroyed once control is back in the event loop. It is
    // hidden at once so that the old lines don't show beside the new ones until then.
    while (QLayoutItem* item = _linesBox->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    _lineWidgets.clear();
    if (!_form.vente) return;
    const QString currency = _form.vente->paymentCurrency;
    // The widgets are added in the order of _form.lignes, so that _lineWidgets[i], the number in
    // the object names and the index captured by the handlers all mean the same line.
    for (size_t i = 0; i < _form.lignes.size(); ++i) {
        const VenteDetail& d = _form.lignes[i].detail;
        auto* box = card(_linesBox->parentWidget());
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(10, 8, 12, 8);
        auto* tick = new QCheckBox(box);
        tick->setObjectName(QStringLiteral("lineTick%1").arg(i));
        row->addWidget(tick);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(d.productName.value_or(QStringLiteral("Produit")), QStringLiteral("lineName"), 14,
                               QFont::DemiBold, box));
        texts->addWidget(label(QStringLiteral("Vendu: ") + Product::formatQuantity(d.quantity) + QStringLiteral(" - ") +
                                   VM::toDisplayAmount(currency, d.unitPrice, _rate) + QStringLiteral("/u"),
                               QStringLiteral("mutedText"), 12, QFont::Normal, box));
        row->addLayout(texts, 1);
        auto* quantity = new QLineEdit(box);
        quantity->setObjectName(QStringLiteral("lineQuantity%1").arg(i));
        quantity->setFixedWidth(80);
        quantity->setAlignment(Qt::AlignCenter);
        quantity->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        row->addWidget(quantity);
        connect(tick, &QCheckBox::toggled, this, [this, i](bool on) {
            if (_showing) return;
            _form.cocher(i, on);
            _refreshForm();
        });
        connect(quantity, &QLineEdit::textEdited, this, [this, i](const QString& t) {
            if (i >= _form.lignes.size()) return;
            _form.lignes[i].quantiteTexte = t;
            _refreshForm();
        });
        _linesBox->addWidget(box);
        _lineWidgets.push_back({tick, quantity});
    }
}

void RetourProduitScreen::_choisirNouveauProduit() {
    if (!_form.vente) return;
    std::shared_ptr<const std::vector<Product>> products = _products; // keeps the pointers alive
    // The choice is drawn from the products for the sale's currency. The callback holds the same
    // list, so a load that replaces _products while the picker is open doesn't free the product
    // being picked.
    pickOneProduct(*this, QStringLiteral("Nouveau produit"), VM::produitsEchange(*products, _form.vente->paymentCurrency), _rate,
                   [this, products](const Product& p) {
                       // The sale may have been dropped while the picker was open, by a full load
                       // for example; the product then has no form to go into.
                       if (!_form.vente) return;
                       _form.choisirNouveau(p);
                       _refreshForm();
                   });
}

// ---- saving --------------------------------------------------------------------------------

void RetourProduitScreen::_setSaving(bool saving) {
    _saving = saving;
    _save->setText(saving ? QStringLiteral("Enregistrement...") : QStringLiteral("Enregistrer le retour"));
    _save->setEnabled(!saving);
}

// Checks, stores, then updates the screen, in that order. The write runs on this thread, so the
// result is known before the form is emptied. After any failure the button is released and _form
// stays as typed, letting the user correct it and try again. After a success the button stays busy
// until _imprimerBon has finished.
void RetourProduitScreen::_submitRetour() {
    if (_saving) return;
    if (const std::optional<QString> refused = VM::verifier(_form)) {
        SnackBar::warning(this, *refused);
        return;
    }
    if (!_companyId) return;
    _setSaving(true);
    RetourEnregistre saved;
    try {
        saved = VM::enregistrer(_form, _rate, Clock::now(), _user, *_companyId, DatabaseService::instance());
    } catch (const RetourStockInsuffisant& refused) {
        _setSaving(false);
        SnackBar::warning(this, refused.message());
        return;
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur enregistrement retour: ") + QString::fromUtf8(e.what()));
        _setSaving(false);
        SnackBar::error(this, QStringLiteral("Erreur : ") + QString::fromUtf8(e.what()));
        return;
    }
    const QString message = VM::messageSucces(saved, _rate);
    // Taken now because _annulerSelection replaces _form with an empty one that has no sale.
    const int64_t venteId = *_form.vente->id;
    _annulerSelection();
    // Cancelled now: not offered again while the rows are read again.
    _retournees.insert(venteId);
    // clear() on a field that is already empty emits nothing, so the list has to be refreshed
    // directly. With text in it, clearing emits textChanged, whose handler does the same refresh.
    if (_search->text().isEmpty()) _showVentes();
    else _search->clear();
    // Shows the new return at once from a single row read, without waiting for the reload started
    // just below, whose rows then replace the whole list.
    _montrerEnregistre(saved.id);
    SnackBar::success(this, message);
    _rechargerApresRetour();
    // Stored already: the push runs on its own and the next synchronisation retries it.
    run(SyncService::syncRetoursOnly(), QString());
    // The last use of saved, hence the move. _saving is still set here, and ending it is left to
    // this call.
    _imprimerBon(std::move(saved));
}

// Every returnable sale and every return is too long a read for this thread: they are read again
// on a worker with the clients, products and rate held, and only the load started last is shown.
// Under a full load nothing more is asked: it reads them too.
void RetourProduitScreen::_rechargerApresRetour() {
    // Raising the counter during a full load would make that load's result look outdated. It would
    // be dropped, and the loading page would stay in front.
    if (!_companyId || _loading) return;
    // A reload started before this one, for instance before the latest save, loses its turn here,
    // so its older rows can't replace newer ones.
    const int chargement = ++_chargements;
    run(_relire(*_companyId, _clients, _products, _rate), QStringLiteral("❌ "), [this, chargement](Relu relu) {
        if (chargement == _chargements) _remplacer(std::move(relu));
        else worker_read::dispose(std::move(relu.lu.ventes));
    });
}

// The parameters are taken by value: the coroutine outlives the call, and its own shared pointers
// keep the clients and products alive even if a full load replaces the members meanwhile. Both
// must be set, as the worker dereferences them.
QCoro::Task<RetourProduitScreen::Relu> RetourProduitScreen::_relire(int64_t companyId,
                                                                   std::shared_ptr<const RetourClients> clients,
                                                                   std::shared_ptr<const std::vector<Product>> products,
                                                                   double rate) {
    Relu relu;
    try {
        QCoro::Task<RetoursRelus> reading = readOnWorker<RetoursRelus>([companyId, clients, products, rate](DatabaseService& db) {
            return relireRetours(companyId, *clients, *products, rate, db);
        });
        relu.lu = co_await reading;
    } catch (const std::exception& e) {
        relu.erreur = QString::fromUtf8(e.what());
    }
    co_return relu;
}

// The rows read replace the shown ones whole, the saved returns among them: none is listed twice.
// A failed read keeps what is shown.
void RetourProduitScreen::_remplacer(Relu relu) {
    // _retournees keeps its ids here, so a sale cancelled by a return stays out of the list
    // although the old sales are still held.
    if (relu.erreur) {
        log(QStringLiteral("❌ Erreur rechargement retours: ") + *relu.erreur);
        return;
    }
    // Emptied before the sales it points into are handed to the worker to be freed; _showVentes
    // then rebuilds it from the new ones. _form isn't touched, so a return being typed survives
    // the reload.
    _offertes.clear();
    worker_read::dispose(std::exchange(_ventes, std::move(relu.lu.ventes)));
    _retournees.clear();
    _historique = std::move(relu.lu.historique);
    _showVentes();
    _refreshHistory();
}

void RetourProduitScreen::_montrerEnregistre(int64_t retourId) {
    try {
        if (std::optional<RetourProduit> row = RetoursStore(DatabaseService::instance()).getRetourRecord(retourId, *_companyId)) {
            std::vector<RetourProduit> rows;
            rows.push_back(std::move(*row));
            std::vector<RetourHistorique> saved = retoursHistorique(rows, *_clients, *_products, _rate);
            // Put at the front, so the return just saved is the first card. If the row can't be
            // read, the error is logged and the list is shown as it was; the return itself is
            // already stored.
            _historique.insert(_historique.begin(), std::make_move_iterator(saved.begin()), std::make_move_iterator(saved.end()));
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur rechargement retours: ") + QString::fromUtf8(e.what()));
    }
    _refreshHistory();
}

// Looks up the saved printer, then prints a thermal ticket if there is one or makes a PDF slip if
// not. handedOn tells which step has to release the save button: it is set just before the second
// step starts, which then calls saved itself. If the first step ends earlier, the closing callback
// at the end does it. The flag is shared because both callbacks run after this function has
// returned.
void RetourProduitScreen::_imprimerBon(RetourEnregistre r) {
    const QString failure = QStringLiteral("Erreur impression: ");
    auto handedOn = std::make_shared<bool>(false);
    const auto saved = [this] { _setSaving(false); };
    run(BluetoothPrinterService().getSavedPrinterMac(), failure,
        [this, r, failure, handedOn, saved](std::optional<QString> printer) {
            if (!_companyId) return;
            // With no company stored locally, the slip is made from an empty object instead of
            // being given up.
            const Json company =
                CompanyStore(DatabaseService::instance()).getCompanyLocal(*_companyId).value_or(Json::object());
            const QString amount = VM::toDisplayAmount(r.devise, r.montant, _rate);
            const QList<BonPdfChamp> fields = VM::champsBon(r.motif, _clientName(r.clientId));
            const QString title = VM::titreBon(r.typeOperation);
            const QString cashier = _user ? _user->fullNameUser() : QStringLiteral("Utilisateur");
            // Within this callback the name hides the label() helper of this file.
            const QString label = QStringLiteral("Montant remboursé");
            *handedOn = true;
            // An address that is present but empty counts as no printer and leads to the PDF.
            if (printer && !printer->isEmpty()) {
                run(BonThermalTicket::print(WidgetPrintContext::of(this), cashier, fields, company, r.date, amount, label,
                                            r.numero, title),
                    failure, [](bool) {}, saved);
                return;
            }
            BonPdfOptions options;
            options.context = this;
            run(BonPdf::print(cashier, fields, company, r.date, amount, label, r.numero, QStringLiteral("Signature Client"),
                              title, options),
                failure, [] {}, saved);
        },
        [handedOn, saved] {
            if (!*handedOn) saved();
        });
}

// ---- report --------------------------------------------------------------------------------

void RetourProduitScreen::_setReporting(bool reporting) {
    // Disabling the button isn't enough by itself, since a date picker may already be open;
    // _genererRapportPdf therefore also tests the flag, both before and after the dates are
    // chosen.
    _reporting = reporting;
    _reportButton->setEnabled(!reporting);
}

void RetourProduitScreen::_genererRapportPdf() {
    if (_reporting || !_companyId) return;
    const DateTime now = Clock::now();
    const QDate today(now.year(), now.month(), now.day());
    // The picker opens on the period from 30 days ago to today and is also given tomorrow as its
    // upper limit. Opened on the 31st of a month, it proposes the 1st to the 31st.
    run(DateRangeDialog::pick(this, QStringLiteral("Période du rapport"), QDate(2020, 1, 1), today.addDays(1),
                              {today.addDays(-30), today}),
        QString(), [this](std::optional<DateRangeDialog::Range> range) {
            // Checked again because the answer comes later: the user may have cancelled, or
            // another report may have started in the meantime.
            if (!range || !_companyId || _reporting) return;
            _setReporting(true);
            _rapport(range->first, range->second);
        });
}

// Waits for the PDF fonts, then reads the period's returns, builds the document and shares it. The
// button is released in the same way as in _imprimerBon: by the sharing step once the flag is set,
// otherwise by the closing callback.
void RetourProduitScreen::_rapport(QDate debut, QDate fin) {
    const QString failure = QStringLiteral("Erreur rapport: ");
    auto handedOn = std::make_shared<bool>(false);
    const auto reported = [this] { _setReporting(false); };
    run(PdfFonts::theme(), failure,
        [this, debut, fin, failure, handedOn, reported](PdfTheme theme) {
            if (!_companyId) return;
            const int64_t companyId = *_companyId;
            DatabaseService& db = DatabaseService::instance();
            const std::optional<std::vector<RetourProduit>> retours = VM::retoursPeriode(companyId, debut, fin, db);
            // Leaves with handedOn still false, so the closing callback enables the report button
            // again.
            if (!retours) {
                SnackBar::warning(this, QStringLiteral("Aucun retour sur cette période"));
                return;
            }
            const VM::Rapport rapport = VM::rapport(theme, *retours, *_clients, debut, fin, companyId, db);
            *handedOn = true;
            run(PrintShareService::instance().sharePdf(this, rapport.pdf, rapport.fileName), failure, [] {}, reported);
        },
        [handedOn, reported] {
            if (!*handedOn) reported();
        });
}

// ---- showing -------------------------------------------------------------------------------

void RetourProduitScreen::_refreshForm() {
    // Set for the whole copy from _form to the widgets, because setChecked, setCurrentIndex and
    // setPlainText emit the same signals as the user's input. An early return added below would
    // leave it set and mute those handlers for good.
    _showing = true;
    const bool selected = _form.vente.has_value();
    // With no sale selected there is no currency to take, but the amounts below are still
    // formatted, so one is needed.
    const QString currency = selected ? _form.vente->paymentCurrency : QStringLiteral("CDF");
    if (selected) {
        _venteNumero->setText(_form.vente->numeroVente);
        _venteClient->setText(_clientName(_form.vente->clientId));
        _venteDate->setText(VM::formatDate(QString::fromStdString(_form.vente->dateVente.toIsoString())));
    }
    for (size_t i = 0; i < _lineWidgets.size() && i < _form.lignes.size(); ++i) {
        const LigneRetour& l = _form.lignes[i];
        _lineWidgets[i].tick->setChecked(l.coche);
        // setText moves the cursor to the end even when the text is the same. Typing 5 between the
        // digits of 12 gives 152 with the cursor after the 5; writing it back would send the
        // cursor behind the 2. The field is therefore written only when it differs from the form.
        if (_lineWidgets[i].quantity->text() != l.quantiteTexte) _lineWidgets[i].quantity->setText(l.quantiteTexte);
        _lineWidgets[i].quantity->setEnabled(l.coche);
    }
    _echange->setChecked(_form.echange);
    _echangeBox->setVisible(_form.echange);
    _nouveauButton->setText(_form.nouveauProduit ? QStringLiteral("Changer : ") + _form.nouveauProduit->name
                                                 : QStringLiteral("Choisir le nouveau produit"));
    _nouveauRow->setVisible(_form.nouveauProduit.has_value());
    if (_form.nouveauProduit)
        _nouveauLabel->setText(_form.nouveauProduit->name + QStringLiteral(" (stock: ") +
                               Product::formatQuantity(_form.nouveauProduit->stock) + QLatin1Char(')'));
    if (_nouvelleQuantite->text() != _form.nouvelleQuantiteTexte) _nouvelleQuantite->setText(_form.nouvelleQuantiteTexte);
    // What the new product is worth less what comes back. With 8 returned and a new product at 10,
    // d is 2 and the client owes the rest, shown as a warning. At 5, d is -3 and the shop owes it,
    // shown as information. At exactly 0 the exchange is even. These are the tones toneOf gives
    // the recorded exchanges.
    const double d = _form.montantNouveauEnCours(_rate) - _form.montantEnCours();
    _difference->setText(VM::differenceText(d, currency, _rate));
    const StatusTone dc = d > 0 ? StatusTone::Warning : d == 0 ? StatusTone::Success : StatusTone::Info;
    _difference->setStyleSheet(QStringLiteral("QLabel { ") + styles::toneBox(dc, isDesktopLayout() && usesDarkPalette()) +
                               QStringLiteral(" }"));
    // If no entry has the form's key, the combo box keeps the entry it was showing.
    for (int i = 0; i < _motif->count(); ++i)
        if (_motif->itemData(i).toString() == _form.motif) _motif->setCurrentIndex(i);
    // Written only when different, since setPlainText resets the cursor and the undo history at
    // every keystroke otherwise.
    if (_notes->toPlainText() != _form.notes) _notes->setPlainText(_form.notes);
    _montantLabel->setText(_form.echange ? QStringLiteral("Valeur des produits retournés") : QStringLiteral("Montant à rembourser"));
    _montant->setText(VM::toDisplayAmount(currency, _form.montantEnCours(), _rate));
    _showing = false;
}

void RetourProduitScreen::_restyle() {
    const bool desktop = isDesktopLayout();
    // Narrow, the light palette with the brand's blue for the actions.
    const KesoruDesktopPalette pal(usesDarkPalette());
    const QColor text = pal.text();
    const QColor muted = pal.mutedText();
    const QColor field = pal.card();
    const QColor border = pal.border();
    const QColor accent = desktop ? pal.accent() : kesoruBrandBlue();
    const ToneColors danger = toneColors(StatusTone::Danger, desktop && usesDarkPalette());
    // QString::arg fills the lowest numbers still left, so the order of the calls is what ties a
    // value to its place. The five colours take %1 to %5, the corner radius of 14 or 6 takes %6,
    // the three danger tones take %7 to %9 and the last two colours %10 and %11. A new placeholder
    // needs its value at the matching position.
    const QString css =
        QStringLiteral(
            "#formContent, QScrollArea#formScroll, QStackedWidget, QListView { background: transparent; }"
            "QLabel { color: %1; } QLabel#mutedText, QLabel#emptyText, QLabel#messageText { color: %2; }"
            "QWidget#card, QWidget#headerBand { background: %3; border: 1px solid %4; border-radius: %6px; }"
            "QWidget#card QLabel, QWidget#headerBand QLabel { border: none; background: transparent; }"
            "QWidget#amountBox { background: %7; border-radius: 10px; }"
            "QLabel#amountValue { color: %8; } QLabel#amountLabel { color: %9; }"
            "QCheckBox { color: %1; spacing: 8px; }"
            "QLineEdit, QPlainTextEdit, QComboBox { background: %3; color: %1; border: 1px solid %4; border-radius: 10px;"
            " padding: 7px 10px; }"
            "QLineEdit:disabled { color: %2; }"
            "QLineEdit:focus, QPlainTextEdit:focus { border-color: %5; }"
            "QComboBox QAbstractItemView { background: %10; color: %11; }"
            "QPushButton#nouveauProduit { background: transparent; color: %5; border: 1px solid %5; border-radius: 10px;"
            " padding: 9px 12px; }"
            "QPushButton#saveButton { background: %5; color: white; border: none; border-radius: 12px; font-weight: 600; }"
            "QPushButton#saveButton:disabled { background: %2; }"
            "QTabWidget::pane { border: none; } QTabBar::tab { color: %2; padding: 10px 22px; background: transparent; }"
            "QTabBar::tab:selected { color: %5; border-bottom: 2px solid %5; }")
            .arg(styleColor(text), styleColor(muted), styleColor(field), styleColor(border), styleColor(accent))
            .arg(desktop ? 14 : 6)
            .arg(styleColor(danger.tint), styleColor(danger.text), styleColor(danger.onTint))
            .arg(styleColor(pal.dark() ? pal.panel() : QColor(Qt::white)), styleColor(pageText(pal.dark())));
    // Setting a stylesheet makes Qt restyle the whole widget tree below, so an unchanged one is
    // skipped.
    if (css != styleSheet()) setStyleSheet(css);
    // The delegates are told of the dark palette through a flag of their own, apart from the
    // stylesheet, and the viewports are then repainted so that the cards on screen follow it.
    _salesDelegate->setDark(usesDarkPalette());
    _historyDelegate->setDark(usesDarkPalette());
    _salesView->viewport()->update();
    _historyView->viewport()->update();
    update();
}

} // namespace kesoru
