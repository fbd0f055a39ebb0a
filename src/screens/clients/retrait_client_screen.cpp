/*
 * Lets a shop prepare withdrawal vouchers and follow them until the goods are collected, with a
 * form on one tab and a list on the other. The form's state lives in _form: edits reach it through
 * _fieldChanged and _cartChanged, and _applyFormToFields writes it back to the widgets, with
 * _showing stopping the echo. Vouchers are read from the local database first, then synchronised
 * and read again. Status changes, payments and creations go to the viewmodel, whose results update
 * the rows by voucher id before any further synchronisation. Payment has its own dialog, which
 * reports a confirmation and leaves the sending to the screen.
 */
#include "screens/clients/retrait_client_screen.h"

#include "core/clock.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/database_service.h"
#include "services/sync/sync_service.h"
#include "theme/busy_button.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "utils/money_format.h"
#include "utils/pdf_layout.h"
#include "utils/print_share_service.h"
#include "viewmodels/cart.h"
#include "widgets/cart_view.h"
#include "widgets/date_range_dialog.h"
#include "widgets/form_page.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/operation_notice.h"
#include "widgets/product_picker_sheet.h"
#include "widgets/quantity_prompt.h"
#include "widgets/record_form_sheet.h"
#include "widgets/screen_run.h"
#include "widgets/snack_bar.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {

using namespace retraits;

const QString kOfflineSentence =
    QStringLiteral("Mode hors ligne - un nouveau bon reste utilisable localement (impression comprise) et sera envoyé "
                   "automatiquement au retour de la connexion");
// An icon or a mark in a status's colour.
QColor toneColour(StatusTone t) { return toneColors(t, false).solid; }

// There is no default case, so a compiler that checks enum switches can point out a colour added
// later. Grey leaves the switch and shares the neutral result with any value not listed.
StatusTone toneOf(StatutColour c) {
    switch (c) {
    case StatutColour::Orange: return StatusTone::Warning;
    case StatutColour::Blue: return StatusTone::Info;
    case StatutColour::Green: return StatusTone::Success;
    case StatutColour::Red: return StatusTone::Danger;
    case StatutColour::Grey: break;
    }
    return StatusTone::Neutral;
}

// The object name is what _restyle searches for under the form's host to recolour these labels. In
// the dialogs, which _restyle does not reach, the colour comes from lightDialogStyle instead.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("fieldLabel"));
    l->setFont(kesoruFont(12, QFont::Medium));
    return l;
}

QToolButton* iconButton(const QString& icon, const QString& tooltip, const QColor& colour, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setToolTip(tooltip);
    b->setIcon(materialIcon(icon, colour));
    b->setIconSize(QSize(22, 22));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QString dayMonthYear(const QDate& d) { return QStringLiteral("%1/%2/%3").arg(d.day()).arg(d.month()).arg(d.year()); }

struct Choice {
    QString label;
    QString value;
};
// The choices of the new voucher's form. The label is what the user reads, the value is what is
// stored in the form and sent on, so a label can be reworded freely but a value cannot.
const QList<Choice>& formMethods() {
    static const QList<Choice> m = {{QStringLiteral("💰 Espèces"), QStringLiteral("cash")},
                                    {QStringLiteral("💳 Carte"), QStringLiteral("card")},
                                    {QStringLiteral("🏦 Virement"), QStringLiteral("transfer")},
                                    {QStringLiteral("📱 M-Pesa"), QStringLiteral("mpesa")}};
    return m;
}
const QList<Choice>& paymentMethods() {
    // Built once, on first use, from the form's four choices plus two more, so a method added to
    // formMethods appears in the payment dialog as well.
    static const QList<Choice> m = [] {
        QList<Choice> all = formMethods();
        all.append({QStringLiteral("🟠 Orange Money"), QStringLiteral("orange_money")});
        all.append({QStringLiteral("🔴 Airtel Money"), QStringLiteral("airtel_money")});
        return all;
    }();
    return m;
}
void fill(QComboBox* box, const QList<Choice>& choices) {
    for (const Choice& c : choices) box->addItem(c.label, c.value);
}
// A value the box does not list leaves the current choice as it is, because findData answers -1
// and an index of -1 would blank the box.
void select(QComboBox* box, const QString& value) {
    const int i = box->findData(value);
    if (i >= 0) box->setCurrentIndex(i);
}

// Dialogs are light whatever the screen's palette: the screen's style sheet would otherwise reach
// them with its pale text.
QString lightDialogStyle() {
    // The palette is asked for its light variant whatever the screen uses. The multi-argument arg
    // call fills the five markers in one pass, so the order of its arguments must follow the
    // numbers: text, button tint, border, default button, disabled text.
    const KesoruDesktopPalette pal(false);
    const ToneColors neutral = toneColors(StatusTone::Neutral, false);
    return QStringLiteral("QDialog { background: white; } QLabel { color: %1; background: transparent; }"
                          "QComboBox QAbstractItemView { background: white; color: %1; }"
                          "QPushButton { background: %2; color: %1; border: 1px solid %3; border-radius: 8px;"
                          " padding: 7px 14px; }"
                          "QPushButton:default { background: %4; color: white; border: none; }"
                          "QPushButton:disabled { background: %3; color: %5; }"
                          "QCalendarWidget QWidget { color: %1; background: white; }")
               .arg(styleColor(pal.text()), styleColor(neutral.tint), styleColor(pal.border()),
                    styleColor(toneColors(StatusTone::Info, false).solid), styleColor(pal.mutedText())) +
           styles::fieldEditor(false);
}

// A voucher the server never had is deleted; one it has is cancelled there.
KesoruDialogContent deletionQuestion(const RetraitBon& bon) {
    // A missing sync id and an empty one both mean the server has no such voucher. _supprimerBon
    // applies the same test to choose what it does, so the two must stay alike or the question
    // would announce something else than what follows.
    const bool synced = bon.syncId && !bon.syncId->isEmpty();
    KesoruDialogContent content;
    content.title = synced ? QStringLiteral("Annuler ce bon ?") : QStringLiteral("Supprimer ce bon ?");
    content.text = synced ? QStringLiteral("Le bon ") + bon.numeroBon + QStringLiteral(" sera annulé.")
                          : QStringLiteral("Ce bon n'a pas encore été envoyé au serveur - il sera définitivement supprimé.");
    // The order counts: _supprimerBon goes ahead only on answer 1, the place of "Oui" when
    // counting from zero. Swapping the buttons would turn a refusal into a deletion.
    content.buttons = {{QStringLiteral("Non"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Oui"), KesoruDialogButton::Style::Destructive}};
    return content;
}

// The payment dialogs now open, oldest first, shared by all screens of the process. The pointers
// are not owned here; each dialog adds itself when built and takes itself out when it finishes or
// is destroyed.
QList<RetraitPaiementDialog*>& openPaiements() {
    static QList<RetraitPaiementDialog*> open;
    return open;
}

// A voucher's card: number, status, customer, lines, total and whether it is paid; the actions its
// state allows, "Imprimer" always.
CardView carteBon(const BonEntry& e) {
    const RetraitBon& bon = e.bon;
    CardView c;
    c.title = bon.numeroBon;
    c.subtitle = bon.clientName;
    c.icon = QStringLiteral("receipt_long");
    c.badges = {{statutLabel(bon.statut), toneOf(statutColour(bon.statut))}};
    // A line, not a badge: beside the status it would hide the number on a narrow card.
    c.lines = {e.lignes};
    if (bon.aRupture == 1) c.lines << QStringLiteral("⚠ Certains articles sont en rupture");
    c.amount = money::fc(bon.total());
    const bool paid = bon.paiementEffectue == 1;
    c.trailing = paid ? QStringLiteral("Payé") : QStringLiteral("Non payé");
    c.trailingTone = paid ? StatusTone::Success : StatusTone::Danger;
    c.pendingSync = bon.pendingAction && !bon.pendingAction->isEmpty();
    // Which buttons appear is decided by actionsOf from the voucher's state, not here. Each key
    // pushed below needs a matching onAction in the screen's constructor, otherwise its button has
    // nothing to run.
    const CardActions a = actionsOf(bon);
    if (a.payer) c.actions.push_back({QStringLiteral("pay"), QStringLiteral("Payer")});
    if (a.marquerPret) c.actions.push_back({QStringLiteral("ready"), QStringLiteral("Marquer prêt")});
    if (a.confirmerRetrait) c.actions.push_back({QStringLiteral("withdraw"), QStringLiteral("Confirmer le retrait")});
    if (a.supprimer) c.actions.push_back({QStringLiteral("delete"), QStringLiteral("Supprimer")});
    if (a.annuler) c.actions.push_back({QStringLiteral("cancel"), QStringLiteral("Annuler")});
    c.actions.push_back({QStringLiteral("print"), QStringLiteral("Imprimer"), false});
    return c;
}

// Goes through Clock rather than the system date, so the period picker's limits follow the same
// source of time as the printed documents.
QDate todayDate() {
    const DateTime now = Clock::now();
    return {now.year(), now.month(), now.day()};
}

} // namespace

// ---- banner ---------------------------------------------------------------------------------

ConnectivityBanner::ConnectivityBanner(QWidget* parent) : QWidget(parent) {
    // The last known status is read first, so the banner is right from its first display without
    // waiting for a change. The monitor's signal is connected before listen is called, so a change
    // reported as soon as listening starts is not missed.
    setObjectName(QStringLiteral("connectivityBanner"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);
    _icon = new QLabel(this);
    row->addWidget(_icon, 0, Qt::AlignVCenter);
    _text = new QLabel(this);
    _text->setObjectName(QStringLiteral("bannerText"));
    _text->setWordWrap(true);
    _text->setFont(kesoruFont(12, QFont::Medium));
    _text->setStyleSheet(QStringLiteral("color: white;"));
    row->addWidget(_text, 1);
    _online = ConnectivityService::lastKnownStatus();
    _monitor = ConnectivityService::onStatusChange();
    connect(_monitor.get(), &ConnectivityMonitor::statusChanged, this, [this](bool online) {
        _online = online;
        _refresh();
    });
    _monitor->listen();
    _refresh();
}

ConnectivityBanner::~ConnectivityBanner() = default;

void ConnectivityBanner::setPendingCount(int count) {
    _pending = count;
    _refresh();
}

// Asks whether the banner would show if its parent did, so the answer is right even while the
// screen itself is hidden. A banner that is hidden gives an empty text.
QString ConnectivityBanner::text() const { return isVisibleTo(parentWidget()) ? _text->text() : QString(); }

// Being offline wins over waiting vouchers: with three vouchers pending and no connection, the
// offline sentence shows and the count appears only once the connection is back. Online with
// nothing pending, the banner disappears and takes no room in the layout.
void ConnectivityBanner::_refresh() {
    if (isOffline()) {
        _icon->setPixmap(materialIconPixmap(QStringLiteral("wifi_off"), Qt::white, 18, devicePixelRatioF()));
        _text->setText(kOfflineSentence);
        setVisible(true);
    } else if (_pending > 0) {
        _icon->setPixmap(materialIconPixmap(QStringLiteral("cloud_upload"), Qt::white, 18, devicePixelRatioF()));
        _text->setText(QString::number(_pending) + QStringLiteral(" bon(s) en attente d'envoi"));
        setVisible(true);
    } else {
        _text->clear();
        setVisible(false);
    }
    // The background is painted from the same state as the text. Going from offline to pending
    // keeps the widget visible, so the repaint is asked for explicitly to change the colour too.
    update();
}

void ConnectivityBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), isOffline() ? toneColors(StatusTone::Warning, false).text : toneColour(StatusTone::Warning));
}

// ---- payment dialog -------------------------------------------------------------------------

RetraitPaiementDialog::RetraitPaiementDialog(QWidget* parent, const RetraitBon& bon)
    : QDialog(parent), _paiement(Paiement::pour(bon)) {
    setObjectName(QStringLiteral("retraitPaiementDialog"));
    setWindowTitle(QStringLiteral("Payer le bon ") + bon.numeroBon);
    // The dialog frees itself once closed. Code that waits for a server answer must therefore not
    // touch it without knowing it is still open, which is why the screen goes through
    // runWhileOpen.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setMinimumWidth(380);
    setStyleSheet(lightDialogStyle());
    auto* col = new QVBoxLayout(this);
    col->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Payer le bon ") + bon.numeroBon, this);
    title->setFont(kesoruFont(17, QFont::Bold));
    col->addWidget(title);
    auto* total = new QLabel(QStringLiteral("Total : ") + money::fc(_paiement.total), this);
    total->setObjectName(QStringLiteral("paiementTotal"));
    total->setFont(kesoruFont(15, QFont::Bold));
    col->addWidget(total);

    col->addWidget(caption(QStringLiteral("Devise de paiement"), this));
    _devise = new QComboBox(this);
    _devise->setObjectName(QStringLiteral("paiementDevise"));
    _devise->addItem(QStringLiteral("Francs congolais (FC)"), QStringLiteral("CDF"));
    _devise->addItem(QStringLiteral("Dollars US (USD)"), QStringLiteral("USD"));
    col->addWidget(_devise);
    col->addWidget(caption(QStringLiteral("Montant reçu"), this));
    _montant = new QLineEdit(_paiement.montantTexte, this);
    _montant->setObjectName(QStringLiteral("paiementMontant"));
    col->addWidget(_montant);
    col->addWidget(caption(QStringLiteral("Mode de paiement"), this));
    _methode = new QComboBox(this);
    _methode->setObjectName(QStringLiteral("paiementMethode"));
    fill(_methode, paymentMethods());
    col->addWidget(_methode);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("Annuler"), this);
    _confirm = new QPushButton(QStringLiteral("Confirmer"), this);
    _confirm->setDefault(true);
    buttons->addWidget(_cancel);
    buttons->addWidget(_confirm);
    col->addLayout(buttons);

    // The amount is read back after setDevise, so the field shows whatever text the payment holds
    // for the new currency. Setting it fires textChanged, which stores the same text again and
    // changes nothing.
    connect(_devise, &QComboBox::currentIndexChanged, this, [this](int) {
        _paiement.setDevise(_devise->currentData().toString());
        _montant->setText(_paiement.montantTexte);
    });
    connect(_montant, &QLineEdit::textChanged, this, [this](const QString& t) { _paiement.montantTexte = t; });
    connect(_methode, &QComboBox::currentIndexChanged, this,
            [this](int) { _paiement.methode = _methode->currentData().toString(); });
    connect(_cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    // Busy is set before the signal goes out, so a second click, or Enter on the default button,
    // cannot send the payment twice. The dialog does not close itself here: the screen closes it
    // once the outcome is known, or leaves it open for another try.
    connect(_confirm, &QPushButton::clicked, this, [this] {
        if (_busy) return;
        setBusy(true);
        emit confirmed();
    });
    openPaiements().append(this);
    // This covers a dialog destroyed along with its parent, which never emits finished. By then
    // only the QObject part is left, so the lambda merely compares the pointer and does not follow
    // it.
    connect(this, &QObject::destroyed, [this] { openPaiements().removeAll(this); });
    // Deletion after closing is deferred, so the dialog must leave the list as soon as it
    // finishes; otherwise openDialog could still return one that is already closed.
    connect(this, &QDialog::finished, this, [this] { openPaiements().removeAll(this); });
}

// Called by the dialog on confirmation and by the screen whenever the payment operation starts or
// ends. Only the confirm button is held back: "Annuler" still works while the server is being
// waited for.
void RetraitPaiementDialog::setBusy(bool busy) {
    _busy = busy;
    _confirm->setEnabled(!busy);
    _confirm->setText(busy ? QStringLiteral("…") : QStringLiteral("Confirmer"));
}

// The most recently opened dialog, or null when there is none. The caller does not own it.
RetraitPaiementDialog* RetraitPaiementDialog::openDialog() {
    return openPaiements().isEmpty() ? nullptr : openPaiements().last();
}

// ---- screen ---------------------------------------------------------------------------------

RetraitClientScreen::RetraitClientScreen(QWidget* parent)
    : ModuleList<BonEntry>({.title = QStringLiteral("Retrait client"),
                            .objectName = QStringLiteral("RetraitClientScreen"),
                            .connectivityBadge = false, // the banner says it
                            .searchHint = QStringLiteral("Rechercher un bon, client ou téléphone..."),
                            .searchRule = SearchRule::Substring,
                            .filterChips = false,
                            .emptyText = QStringLiteral("Aucun bon de retrait"),
                            .noMatchText = QStringLiteral("Aucun bon pour ce filtre")},
                           parent) {
    // Besides returning the rows, the loader refreshes what the form needs: company, branch,
    // customers and products. It works on the form's widgets, so it can only run once the
    // constructor has built them. The period offered by the list is ignored, since this screen
    // filters by its own _periode. Without a company in the result, the header already held is
    // kept.
    setLoader([this](ListPeriod) -> QCoro::Task<std::vector<BonEntry>> {
        Chargement data = charger(AuthService::instance(), DatabaseService::instance());
        _companyId = data.companyId;
        _succursaleId = data.succursaleId;
        _products = std::move(data.products);
        _clients = std::move(data.clients);
        if (data.company) _company.company = std::move(*data.company);
        _refreshClients();
        _refreshProducts();
        co_return std::move(data.bons);
    });
    setFormatter(carteBon);
    setRefusals("retrait_bons", [](const BonEntry& e) { return e.bon.id; });
    // Number, name and phone each on its own line: a search never matches across two of them.
    setSearchText([](const BonEntry& e) { return e.numeroKey + QLatin1Char('\n') + e.nameKey + QLatin1Char('\n') + e.phoneKey; });
    addFilter(QStringLiteral("servi"), QStringLiteral("Client servi"),
              [](const BonEntry& e) { return passeServi(e, QStringLiteral("servi")); });
    addFilter(QStringLiteral("non_servi"), QStringLiteral("Non servi"),
              [](const BonEntry& e) { return passeServi(e, QStringLiteral("non_servi")); });
    // Reads _periode each time it is evaluated, so changing the period needs no new condition,
    // only a call to applyCondition as setPeriode does.
    setCondition([this](const BonEntry& e) { return dansPeriode(e, _periode); });
    onAction(QStringLiteral("pay"), [this](const BonEntry& e) { _confirmerPaiement(e.bon); });
    onAction(QStringLiteral("ready"), [this](const BonEntry& e) { _changerStatut(e.bon, QStringLiteral("pret")); });
    onAction(QStringLiteral("withdraw"), [this](const BonEntry& e) { _changerStatut(e.bon, QStringLiteral("retire")); });
    // Both keys lead to the same method, which looks at the sync id itself to choose between
    // removing the voucher locally and cancelling it on the server.
    onAction(QStringLiteral("delete"), [this](const BonEntry& e) { _supprimerBon(e.bon); });
    onAction(QStringLiteral("cancel"), [this](const BonEntry& e) { _supprimerBon(e.bon); });
    onAction(QStringLiteral("print"), [this](const BonEntry& e) { _imprimerBonSystem(RetraitBonDocument::of(e.bon)); });
    connect(this, &ModuleListScreen::loaded, this, [this] { _afterRows(); });
    // "Actualiser" is the list's pull-down: the vouchers synchronised and read again, nothing else.
    disconnect(refreshButton(), &QToolButton::clicked, nullptr, nullptr);
    connect(refreshButton(), &QToolButton::clicked, this, [this] { _synchroniserEtRecharger(); });

    operation_notice::follow(this, _paiement);
    _banner = new ConnectivityBanner(this);
    // Positions 1 and 2 keep the banner directly above the tabs, after the frame's first item. The
    // form page is appended at the end and takes turns with the pages area in _showTab.
    frameLayout()->insertWidget(1, _banner);
    _tabs = new QTabBar(this);
    _tabs->setObjectName(QStringLiteral("retraitTabs"));
    _tabs->setDocumentMode(true);
    _tabs->setExpanding(false);
    // The order of these two calls must agree with kFormTab and kBonsTab, which are compared with
    // the tab bar's index.
    _tabs->addTab(QStringLiteral("Nouveau bon"));
    _tabs->addTab(QStringLiteral("Bons"));
    frameLayout()->insertWidget(2, _tabs);
    _formPage = static_cast<QScrollArea*>(_buildNouveauBonTab());
    frameLayout()->addWidget(_formPage, 1);
    // Connected only now because adding the first tab already emits currentChanged, and _showTab
    // needs _formPage, which has just been built.
    connect(_tabs, &QTabBar::currentChanged, this, [this](int) { _showTab(); });
    headerLayout()->addWidget(_buildFiltreBar());
    // Needs the banner, tabs, form page and filter bar, so it comes after all of them. It puts the
    // empty screen in a consistent state before any row has been read.
    _afterRows();
    _restyle();
}

RetraitClientScreen::~RetraitClientScreen() = default;

// ---- loading --------------------------------------------------------------------------------

void RetraitClientScreen::_charger() {
    // The base class starts the local read, _showTab then reflects the loading state, and the
    // synchronisation follows. The user thus sees the vouchers kept locally without depending on
    // the network.
    ModuleList<BonEntry>::_charger();
    _showTab();
    _synchroniserEtRecharger();
}

void RetraitClientScreen::_synchroniserEtRecharger() {
    // The rows are replaced only after a successful synchronisation; with any other outcome the
    // ones on show stay. The company id is tested when the answer arrives rather than at the
    // start, as the loader may have set it in between.
    run(SyncService::syncRetraitBonsOnly(), QString(), [this](SyncResult result) {
        if (result != SyncResult::success || !_companyId) return;
        setRows(chargerBons(*_companyId, DatabaseService::instance()));
    });
}

// While loading only the spinner shows; then the chosen tab: the form, or the list's pages.
void RetraitClientScreen::_showTab() {
    const bool loading = isLoading();
    const bool formShown = !loading && _tabs->currentIndex() == kFormTab;
    _tabs->setVisible(!loading);
    _formPage->setVisible(formShown);
    // The pages area is shown whenever the form is not. That includes loading, even with the
    // form's tab selected, because the spinner is in there.
    pagesArea()->setVisible(!formShown);
}

void RetraitClientScreen::_afterRows() {
    // The count covers all rows, not just those passing the search and the filters, so narrowing
    // the list does not make waiting vouchers vanish from the banner.
    _banner->setPendingCount(pendingCount(rows()));
    // Without any voucher only the empty text shows.
    const bool any = !rows().empty();
    _filterBar->setVisible(any);
    searchField()->setVisible(any);
    _refreshFiltreBar();
    _showTab();
}

// The position among the rows now shown, or -1 when the voucher is absent or hidden by a filter.
// The position changes with each filter or reload, so it should not be kept.
int RetraitClientScreen::visibleRowOf(int64_t id) const {
    for (int i = 0; i < visibleCount(); ++i)
        if (visibleRow(i).bon.id == id) return i;
    return -1;
}

// ---- list -----------------------------------------------------------------------------------

QWidget* RetraitClientScreen::_buildFiltreBar() {
    _filterBar = new QWidget(this);
    _filterBar->setObjectName(QStringLiteral("filterBar"));
    auto* row = new QHBoxLayout(_filterBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    _periodButton = new QPushButton(_filterBar);
    _periodButton->setObjectName(QStringLiteral("periodButton"));
    _periodButton->setIcon(materialIcon(QStringLiteral("calendar_month"), kesoruBrandBlue()));
    _periodButton->setCursor(Qt::PointingHandCursor);
    connect(_periodButton, &QPushButton::clicked, this, [this] { _choisirPeriode(); });
    row->addWidget(_periodButton);
    _periodClear = iconButton(QStringLiteral("close"), QStringLiteral("Effacer la période"), toneColour(StatusTone::Neutral), _filterBar);
    connect(_periodClear, &QToolButton::clicked, this, [this] { setPeriode(std::nullopt); });
    row->addWidget(_periodClear);
    row->addStretch(1);
    _filterMenu = new QToolButton(_filterBar);
    _filterMenu->setObjectName(QStringLiteral("filterMenu"));
    _filterMenu->setToolTip(QStringLiteral("Filtrer par statut"));
    _filterMenu->setIcon(materialIcon(QStringLiteral("filter_list"), kesoruBrandBlue()));
    _filterMenu->setIconSize(QSize(22, 22));
    _filterMenu->setAutoRaise(true);
    _filterMenu->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(_filterMenu);
    // The entry for all vouchers comes first, followed by the filters registered with addFilter,
    // so a new filter in the constructor gets its menu entry without any change here. The lambda
    // copies the key, since the loop's variable is gone when the entry is clicked.
    for (const QString& key : QStringList{kAllFilter} + filterKeys()) {
        QAction* a = menu->addAction(filterLabel(key));
        a->setCheckable(true);
        a->setData(key);
        connect(a, &QAction::triggered, this, [this, key] { setFiltreServi(key); });
    }
    // Ticks are set each time the menu opens. A checkable entry toggles itself when clicked, so
    // choosing the current filter again would untick it, and setFiltreServi can also change the
    // filter without the menu.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction* a : menu->actions()) a->setChecked(a->data().toString() == filterKey());
    });
    _filterMenu->setMenu(menu);
    row->addWidget(_filterMenu);
    return _filterBar;
}

void RetraitClientScreen::_refreshFiltreBar() {
    _periodButton->setText(periodeLabel(_periode));
    _periodClear->setVisible(_periode.has_value());
}

void RetraitClientScreen::setFiltreServi(const QString& value) { setFilterKey(value); }

// An empty period lifts the restriction. The value is stored before applyCondition, because the
// list's condition reads _periode while the rows are being filtered again.
void RetraitClientScreen::setPeriode(std::optional<Periode> periode) {
    _periode = periode;
    _refreshFiltreBar();
    applyCondition();
}

void RetraitClientScreen::_choisirPeriode() {
    const Periode initial = periodeInitiale(_periode);
    const QDate today = todayDate();
    // The range offered runs from 1 January two years back up to today: in any month of year Y it
    // starts on 1 January of Y - 2. Closing the picker without a choice gives an empty result and
    // leaves the current period alone.
    run(DateRangeDialog::pick(this, QStringLiteral("Historique par période"), QDate(today.year() - 2, 1, 1), today,
                              {initial.debut, initial.fin}),
        QString(), [this](std::optional<DateRangeDialog::Range> range) {
            if (range) setPeriode(Periode{range->first, range->second});
        });
}

void RetraitClientScreen::_replaceBon(const RetraitBon& bon) {
    editRows([&](std::vector<BonEntry>& bons) {
        for (BonEntry& e : bons)
            if (e.bon.id == bon.id) {
                // The entry carries more than the voucher, such as the search keys and the text of
                // the lines. refreshEntry has to follow the assignment so that they are worked out
                // from the new voucher. An id not in the list changes nothing.
                e.bon = bon;
                refreshEntry(e);
            }
    });
}

void RetraitClientScreen::_notify(const Notice& notice) { SnackBar::inTone(this, notice.text, notice.tone); }

// ---- status, deletion, payment ----------------------------------------------------------------

// The change is stored by the viewmodel whatever becomes of the screen; only what shows waits
// for it to be mounted.
void RetraitClientScreen::_changerStatut(RetraitBon bon, QString statut) {
    run(changerStatut(std::move(bon), std::move(statut)), QStringLiteral("Erreur : "), [this](ChangeResult r) {
        // The three parts of the result are independent: a voucher stored locally updates its
        // card, a notice is shown if there is one, and only an accepted change starts a
        // synchronisation. The row is replaced first so the card does not wait for the network.
        if (r.stored) _replaceBon(*r.stored);
        if (r.notice) _notify(*r.notice);
        if (r.accepted) _synchroniserEtRecharger();
    });
}

void RetraitClientScreen::_supprimerBon(RetraitBon bon) {
    // Worked out, like the question, before bon is moved into the callback below; reading the
    // voucher after that would find it emptied.
    const bool synced = bon.syncId && !bon.syncId->isEmpty();
    const KesoruDialogContent question = deletionQuestion(bon);
    run(KesoruDialog::ask(this, question), QStringLiteral("Erreur : "), [this, bon = std::move(bon), synced](int answer) {
        if (answer != 1) return;
        // A voucher the server has keeps its row and gets the cancelled status through the
        // ordinary status change. One it never had is erased from the local store and then from
        // the list, without any exchange with the server.
        if (synced) return _changerStatut(bon, QStringLiteral("annule"));
        supprimerLocal(bon);
        editRows([&](std::vector<BonEntry>& bons) { std::erase_if(bons, [&](const BonEntry& e) { return e.bon.id == bon.id; }); });
    });
}

void RetraitClientScreen::_confirmerPaiement(RetraitBon bon) {
    // A payment is registered against the server's voucher, so one not yet synchronised is turned
    // away with a warning before any dialog opens.
    if (!bon.syncId || bon.syncId->isEmpty()) {
        _notify({kNonSynchronise, StatusTone::Warning});
        return;
    }
    auto* dialog = new RetraitPaiementDialog(this, bon);
    // Its button waits while any payment is under way or being checked.
    if (_paiement->isBusy()) dialog->setBusy(true);
    connect(_paiement, &ServerOperation::busyChanged, dialog, [dialog](bool busy) { dialog->setBusy(busy); });
    // The dialog sends the signal: it is alive when the lambda runs.
    connect(dialog, &RetraitPaiementDialog::confirmed, this, [this, dialog, bon] {
        // A copy taken at the moment of confirmation. The fields can still be edited while the
        // server answers, and what is recorded and printed afterwards must be what was sent.
        const Paiement paiement = dialog->paiement();
        // "Annuler" pressed meanwhile, or the screen gone: the outcome is dropped.
        runWhileOpen(*this, dialog, envoyerPaiement(*_paiement, bon, paiement, _succursaleId), QStringLiteral("Erreur : "),
                     [this, dialog, bon, paiement](PaiementIssue issue) {
                         using Kind = PaiementIssue::Kind;
                         if (issue.kind == Kind::Ignored) return;
                         // Not paid on the server, or not known: the dialog stays for the retry.
                         if (issue.kind == Kind::Unchecked) {
                             _notify(paiementNotice(issue));
                             // The read-back brought the vouchers up to date.
                             if (_companyId) setRows(chargerBons(*_companyId, DatabaseService::instance()));
                             return;
                         }
                         // The remaining outcomes all close the dialog, a refusal included. The
                         // refusal then stops after its notice, so the voucher's row stays
                         // unchanged and no ticket is printed.
                         dialog->done(QDialog::Accepted);
                         if (issue.kind == Kind::Refused) {
                             _notify(paiementNotice(issue));
                             return;
                         }
                         const bool offline = issue.kind == Kind::Offline;
                         RetraitBon paid;
                         if (issue.stored) {
                             // As the server holds it, under this voucher's row until the list is read again.
                             paid = *issue.stored;
                             // The row is found by its local id, so the stored voucher takes over
                             // the id of the one on screen; with another id _replaceBon would find
                             // no row and the card would still say unpaid.
                             paid.id = bon.id;
                         } else {
                             // Without a voucher returned by the server, the payment is recorded
                             // locally from what was entered. The offline flag tells the viewmodel
                             // that it has not gone through to the server.
                             paid = enregistrerPaiement(bon, paiement, offline);
                         }
                         _replaceBon(paid);
                         _notify(paiementNotice(issue));
                         _imprimerBonBluetooth(RetraitBonDocument::of(paid));
                         // Comes last, after the card and the ticket have been dealt with, because
                         // it reads all rows again. Offline there is nothing to gain from it, so
                         // it is skipped.
                         if (!offline) _synchroniserEtRecharger();
                     });
    });
    dialog->open();
}

// ---- documents -------------------------------------------------------------------------------

void RetraitClientScreen::_imprimerBonSystem(RetraitBonDocument document) {
    // One system print at a time: further requests are dropped, not queued, until the current one
    // ends.
    if (_printing) return;
    _printing = true;
    const CompanyHeader company = _company;
    // The builder holds its own copies of the voucher and the company, since it may be called
    // after this method has returned, and with whichever page layout the printer asks for.
    PdfLayoutBuilder build = [document, company](QPageLayout page) {
        return buildRetraitBonPdfBytes(document, company, page, Clock::now());
    };
    // The layout below is given in points, so the 20 mm margin is converted: at 72 points to 25.4
    // mm, it comes to about 56.7 points.
    const qreal margin = 20 * kPointsPerMm;
    const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(margin, margin, margin, margin),
                         QPageLayout::Point);
    // The success callback is empty because the flag is cleared in the last one, which has to run
    // after a failure as well; otherwise one failed print would block all later ones.
    run(PrintShareService::instance().printPdf(this, std::move(build), QStringLiteral("Bon de retrait"), a4),
        QStringLiteral("Erreur impression : "), [] {}, [this] { _printing = false; });
}

void RetraitClientScreen::_imprimerBonBluetooth(RetraitBonDocument document) {
    // The ticket gives way to a system print in progress. It does not raise the flag itself, so a
    // ticket under way does not hold back "Imprimer".
    if (_printing) return;
    run(printRetraitBonTicketSilently(std::move(document), _company), QString());
}

// ---- new voucher -----------------------------------------------------------------------------

namespace {
// These keys tie the form together: nouveauBonFields declares the fields, the accessors fetch the
// editors, and _fieldChanged recognises which one changed. A field added to one place has to be
// handled in the others.
constexpr auto kClient = "client";
constexpr auto kNom = "nom";
constexpr auto kTelephone = "telephone";
constexpr auto kNotes = "notes";
constexpr auto kPayer = "payer";
constexpr auto kDevise = "devise";
constexpr auto kMethode = "methode";
constexpr auto kMontant = "montant";
// Shown only once something is in the cart, as the create button.
const char* const kCartFields[] = {kNotes, kPayer, kDevise, kMethode, kMontant};
// A subset of kCartFields. _applyFormToFields relies on this by showing or hiding the larger group
// first and then settling these three.
const char* const kPayFields[] = {kDevise, kMethode, kMontant};

// Swaps the pair: the record form expects the value first and the label second, the reverse of
// Choice.
std::vector<std::pair<QString, QString>> choicesOf(const QList<Choice>& list) {
    std::vector<std::pair<QString, QString>> out;
    for (const Choice& c : list) out.emplace_back(c.value, c.label);
    return out;
}

std::vector<RecordField> nouveauBonFields() {
    using Kind = RecordField::Kind;
    // The kind given to each field decides the widget the form builds, and the accessors further
    // down cast to that widget without checking. Changing a kind here means changing the matching
    // accessor.
    return {
        {kClient, QStringLiteral("Client existant (optionnel)"), Kind::Choice, false, {}, {{QString(), QStringLiteral("Nouveau client")}}},
        {kNom, QStringLiteral("Nom du client"), Kind::Text},
        {kTelephone, QStringLiteral("Téléphone (optionnel)"), Kind::Text},
        {kNotes, QStringLiteral("Notes"), Kind::MultiLine, false, QStringLiteral("Notes (optionnel)")},
        {kPayer, QStringLiteral("Payer maintenant"), Kind::Toggle, false, QStringLiteral("Sinon, le bon reste une réservation payable plus tard")},
        {kDevise, QStringLiteral("Devise"), Kind::Choice, false, {}, {{QStringLiteral("CDF"), QStringLiteral("FC")}, {QStringLiteral("USD"), QStringLiteral("USD")}}},
        {kMethode, QStringLiteral("Mode"), Kind::Choice, false, {}, choicesOf(formMethods())},
        {kMontant, QStringLiteral("Montant reçu"), Kind::Money},
    };
}

// The products as the picker lists them: francs at the voucher's rate, whole units.
std::vector<CartProduct> pickerProducts(const std::vector<Product>& products) {
    std::vector<CartProduct> out;
    out.reserve(products.size());
    for (const Product& p : products) {
        // A product without an id is left out, because the cart and the voucher's lines refer to
        // products by id alone.
        if (!p.id) continue;
        CartProduct c;
        c.id = *p.id;
        c.name = p.name;
        c.stock = p.stock;
        c.priceFc = prixFc(p);
        c.priceOriginal = p.sellingPrice;
        // Currency 1 is shown as dollars and any other value as francs. The original price is
        // passed along with the franc price, so the picker has both.
        c.currency = p.currencyId == 1 ? QStringLiteral("USD") : QStringLiteral("CDF");
        c.nature = p.nature;
        out.push_back(std::move(c));
    }
    return out;
}
} // namespace

QWidget* RetraitClientScreen::_buildNouveauBonTab() {
    QVBoxLayout* col = nullptr;
    QScrollArea* scroll = makeFormPage(col, 860);
    // The widget inside the scroll area, parent of everything on this page. _restyle styles it and
    // searches it for labels, so new parts of the form should be placed under it.
    _formHost = col->parentWidget();
    _formHost->setObjectName(QStringLiteral("formHost"));
    col->setSpacing(10);
    // The picker and the cart view both receive a reference to this one cart. It has to exist
    // before them and must not be replaced afterwards; to empty it, clear it.
    _cart = std::make_unique<Cart>();

    _nouveau = new RecordForm(nouveauBonFields(), Json::object(), QStringLiteral("Créer le bon de retrait"), false, _formHost);
    _nouveau->setObjectName(QStringLiteral("nouveauBonForm"));
    // The goods first, then whom they are for and how they are paid.
    _nouveau->addHeader(makeSectionTitle(QStringLiteral("Produits"), _formHost));
    // Goods may be reserved beyond the stock listed: the voucher marks them out of stock.
    _picker = new ProductPicker(*_cart, {.stockCap = false, .searchHint = QStringLiteral("Rechercher un produit...")}, _formHost);
    _picker->setMinimumHeight(280);
    _nouveau->addHeader(_picker);
    _cartBox = new QWidget(_formHost);
    _cartBox->setObjectName(QStringLiteral("cartBox"));
    // Makes the box paint the background given by its style sheet, on which the card look set in
    // _restyle depends.
    _cartBox->setAttribute(Qt::WA_StyledBackground);
    auto* ccol = new QVBoxLayout(_cartBox);
    ccol->setContentsMargins(16, 14, 16, 16);
    ccol->setSpacing(8);
    ccol->addWidget(makeSectionTitle(QStringLiteral("Panier"), _cartBox));
    _cartView = new CartView(*_cart, QString(), _cartBox);
    ccol->addWidget(_cartView);
    _total = new QLabel(_cartBox);
    _total->setObjectName(QStringLiteral("totalLabel"));
    _total->setFont(kesoruFont(17, QFont::Bold));
    ccol->addWidget(_total);
    ccol->addWidget(caption(QStringLiteral("Date de retrait prévue (optionnelle)"), _cartBox));
    _dateButton = new QPushButton(_cartBox);
    _dateButton->setObjectName(QStringLiteral("dateButton"));
    _dateButton->setIcon(materialIcon(QStringLiteral("event"), kesoruBrandBlue()));
    connect(_dateButton, &QPushButton::clicked, this, [this] { _pickDate(); });
    ccol->addWidget(_dateButton, 0, Qt::AlignLeft);
    _nouveau->addHeader(_cartBox);
    _nouveau->addHeader(makeSectionTitle(QStringLiteral("Client"), _formHost));
    col->addWidget(_nouveau);

    // The picker and the cart view both change the shared cart without knowing of each other.
    // Sending both signals to _cartChanged keeps the form, the total and the other view in step.
    connect(_picker, &ProductPicker::cartChanged, this, [this] { _cartChanged(); });
    connect(_picker, &ProductPicker::refused, this, [this](const QString& t) { SnackBar::warning(this, t); });
    connect(_cartView, &CartView::changed, this, [this] { _cartChanged(); });
    connect(_nouveau, &RecordForm::valueChanged, this, [this](const QString& key) { _fieldChanged(key); });
    connect(_nouveau, &RecordForm::saveRequested, this, [this] { _creerBon(); });
    // Comes last because it runs through _cartChanged and _applyFormToFields, which use the cart
    // box, the total, the date button and the form's editors.
    _refreshProducts();
    return scroll;
}

// The accessors give direct access to the form's editors, which the form owns. Reading them is
// harmless, but a lasting change belongs in _form, since _applyFormToFields overwrites the widgets
// from it.
QComboBox* RetraitClientScreen::clientBox() const { return static_cast<QComboBox*>(_nouveau->editor(kClient)); }
QLineEdit* RetraitClientScreen::nameField() const { return static_cast<QLineEdit*>(_nouveau->editor(kNom)); }
QLineEdit* RetraitClientScreen::phoneField() const { return static_cast<QLineEdit*>(_nouveau->editor(kTelephone)); }
QLineEdit* RetraitClientScreen::productSearch() const { return _picker->searchField(); }
QPlainTextEdit* RetraitClientScreen::notesField() const { return static_cast<QPlainTextEdit*>(_nouveau->editor(kNotes)); }
QCheckBox* RetraitClientScreen::payNowSwitch() const { return static_cast<QCheckBox*>(_nouveau->editor(kPayer)); }
QComboBox* RetraitClientScreen::deviseBox() const { return static_cast<QComboBox*>(_nouveau->editor(kDevise)); }
QComboBox* RetraitClientScreen::methodeBox() const { return static_cast<QComboBox*>(_nouveau->editor(kMethode)); }
// The money editor is a composite widget: the line edit is looked up inside it, as is the label
// showing the currency in _applyFormToFields.
QLineEdit* RetraitClientScreen::montantField() const { return _nouveau->editor(kMontant)->findChild<QLineEdit*>(); }
QPushButton* RetraitClientScreen::createButton() const { return _nouveau->saveButton(); }

QPushButton* RetraitClientScreen::cartButton(int64_t productId, const QString& which) const {
    return _cartView->lineButton(productId, which);
}

void RetraitClientScreen::_refreshClients() {
    // Clearing and refilling the box moves its current index, which _fieldChanged would take for
    // the user going back to "Nouveau client" and so forget the chosen customer. The flag silences
    // it, and _applyFormToFields then selects the customer again from _form.
    _showing = true;
    QComboBox* box = clientBox();
    box->clear();
    box->addItem(QStringLiteral("Nouveau client"), QString());
    for (const Client& c : _clients) box->addItem(c.fullName(), QString::number(c.id.value_or(0)));
    _showing = false;
    _applyFormToFields();
}

// The products read again: the picker lists them, the cart keeps what is still listed.
void RetraitClientScreen::_refreshProducts() {
    // The cart is rebuilt from _form.panier with fresh names, prices and stock, then _cartChanged
    // copies it back. With product 7 twice and product 9 once in the basket, and 9 no longer
    // listed, the cart gets only 7 and the basket shrinks to match. The list is moved into the
    // picker only after the loop has finished with it.
    std::vector<CartProduct> listed = pickerProducts(_products);
    _cart->clear();
    for (const auto& [id, q] : _form.panier)
        for (const CartProduct& p : listed)
            if (p.id == id) _cart->set(p, q, false);
    _picker->setProducts(std::move(listed));
    _cartChanged();
}

// The cart is the voucher's: whole units only, a line below one goes.
void RetraitClientScreen::_cartChanged() {
    // The basket is rebuilt entirely from the cart, with quantities rounded to units: 2.4 becomes
    // 2 and is written back to the cart, while 0.4 becomes 0 and its line is dropped.
    _form.panier.clear();
    std::vector<int64_t> gone;
    for (const CartLine& line : _cart->lines()) {
        const int q = int(money::arrondi(line.quantite, 0));
        if (q < 1) gone.push_back(line.productId);
        else {
            if (q != line.quantite) _cart->setQuantity(line.productId, q);
            _form.panier.emplace_back(line.productId, q);
        }
    }
    // Removed after the loop, as taking lines out of the cart while walking through them would
    // upset the iteration.
    for (int64_t id : gone) _cart->remove(id);
    _cartView->refresh();
    _picker->refresh();
    // The total is computed from the basket just rebuilt, so this must stay after the loop to
    // match the lines on show.
    _total->setText(QStringLiteral("Total : ") + money::fc(_form.totalFc(_products)));
    _applyFormToFields();
}

void RetraitClientScreen::_fieldChanged(const QString& key) {
    // Changes made by the code itself while it fills the widgets are ignored; only those of the
    // user reach _form.
    if (_showing) return;
    if (key == QLatin1String(kClient)) {
        const QComboBox* box = clientBox();
        const int i = box->currentIndex();
        // The box has "Nouveau client" at index 0, so customers are shifted by one: index 2 is
        // _clients[1]. This holds only while _refreshClients adds them in the order of _clients,
        // unsorted. Index 0, no selection or an index past the end means no existing customer.
        if (i <= 0 || i > int(_clients.size())) _form.client.reset();
        else _form.choisirClient(_clients[size_t(i - 1)]);
    } else if (key == QLatin1String(kNom)) {
        _form.nom = nameField()->text();
    } else if (key == QLatin1String(kTelephone)) {
        _form.telephone = phoneField()->text();
    } else if (key == QLatin1String(kNotes)) {
        _form.notes = notesField()->toPlainText();
    } else if (key == QLatin1String(kPayer)) {
        _form.payerMaintenant = payNowSwitch()->isChecked();
    } else if (key == QLatin1String(kDevise)) {
        _form.devise = deviseBox()->currentData().toString();
    } else if (key == QLatin1String(kMethode)) {
        _form.methode = methodeBox()->currentData().toString();
    } else if (key == QLatin1String(kMontant)) {
        _form.montantTexte = montantField()->text();
        return; // typing goes on in the field
    }
    _applyFormToFields();
}

void RetraitClientScreen::_applyFormToFields() {
    // A plain flag, not a counter: this method clears it at the end. A caller that raises it, such
    // as _refreshClients, must be done with its own changes before calling here.
    _showing = true;
    QString client;
    if (_form.client) client = QString::number(_form.client->id.value_or(0));
    if (clientBox()->findData(client) >= 0) clientBox()->setCurrentIndex(clientBox()->findData(client));
    // An existing customer brings their own name and phone, so those two fields are offered only
    // when none is chosen.
    _nouveau->setFieldVisible(kNom, !_form.client);
    _nouveau->setFieldVisible(kTelephone, !_form.client);
    // Text is written only when it differs, because setting it moves the cursor to the end and
    // would disturb someone typing in the middle of a word.
    if (nameField()->text() != _form.nom) nameField()->setText(_form.nom);
    if (phoneField()->text() != _form.telephone) phoneField()->setText(_form.telephone);
    if (notesField()->toPlainText() != _form.notes) notesField()->setPlainText(_form.notes);
    payNowSwitch()->setChecked(_form.payerMaintenant);
    select(deviseBox(), _form.devise);
    select(methodeBox(), _form.methode);
    if (montantField()->text() != _form.montantTexte) montantField()->setText(_form.montantTexte);
    if (auto* suffix = _nouveau->editor(kMontant)->findChild<QLabel*>())
        suffix->setText(_form.devise == QLatin1String("USD") ? QStringLiteral("$") : QStringLiteral("FC"));
    const bool any = !_form.panier.empty();
    for (const char* key : kCartFields) _nouveau->setFieldVisible(key, any);
    // Must follow the loop above, which sets these three by the cart alone. With goods in the cart
    // and "Payer maintenant" off, the notes and the switch stay visible while currency, method and
    // amount are hidden again.
    for (const char* key : kPayFields) _nouveau->setFieldVisible(key, any && _form.payerMaintenant);
    _cartBox->setVisible(any);
    createButton()->setVisible(any);
    _dateButton->setText(_form.datePrevue ? dayMonthYear(*_form.datePrevue) : QStringLiteral("Non définie"));
    _nouveau->saveButton()->setBusy(_saving);
    _showing = false;
}

void RetraitClientScreen::setDatePrevue(std::optional<QDate> date) {
    _form.datePrevue = date;
    _applyFormToFields();
}

void RetraitClientScreen::_pickDate() {
    const DateTime now = Clock::now();
    const QDate today(now.year(), now.month(), now.day());
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("datePrevueDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Date de retrait prévue (optionnelle)"));
    dialog->setStyleSheet(lightDialogStyle());
    auto* col = new QVBoxLayout(dialog);
    auto* calendar = new QCalendarWidget(dialog);
    // A withdrawal can be planned from today up to 365 days ahead; the calendar does not let other
    // days be chosen. Cancelling leaves the date already set untouched.
    calendar->setMinimumDate(today);
    calendar->setMaximumDate(today.addDays(365));
    calendar->setSelectedDate(today);
    col->addWidget(calendar);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), dialog);
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(ok);
    col->addLayout(row);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // The calendar lives in the dialog that sends the signal; the screen is the connection's context.
    connect(dialog, &QDialog::accepted, this, [this, calendar] { setDatePrevue(calendar->selectedDate()); });
    dialog->open();
}

void RetraitClientScreen::_creerBon() {
    if (_saving) return;
    // Checked before anything is marked as saving or stored, so a refused form stays as typed and
    // can be corrected at once.
    if (std::optional<Notice> refusal = verifier(_form, _products, _companyId)) {
        _notify(*refusal);
        return;
    }
    // Blocks a second creation while the first is running; the call that follows makes the button
    // show it.
    _saving = true;
    _applyFormToFields();
    run(creerBon(_form, _products, _companyId, _succursaleId), QStringLiteral("Erreur : "),
        [this](CreationResult r) {
            // Handled before looking at the voucher, as a creation that fails may still bring back
            // a newer product list. The basket is then matched against that list.
            if (r.products) {
                _products = std::move(*r.products);
                _refreshProducts();
            }
            // Without a voucher the form is kept for another try. _saving is not cleared here:
            // that is left to the last callback.
            if (!r.bon) {
                if (r.notice) _notify(*r.notice);
                return;
            }
            // Form and cart are both emptied before _cartChanged runs, because it rebuilds the
            // basket from the cart and would otherwise bring the old lines back. _saving is
            // lowered first too, so the refresh it triggers shows the button ready again.
            _form.reset();
            _saving = false;
            // The new voucher goes to the top of the list straight away, without waiting for a
            // synchronisation or a new read.
            editRows([&](std::vector<BonEntry>& bons) { bons.insert(bons.begin(), entryOf(*r.bon)); });
            _cart->clear();
            _cartChanged();
            if (r.notice) _notify(*r.notice);
            _imprimerBonBluetooth(RetraitBonDocument::of(*r.bon));
            _tabs->setCurrentIndex(kBonsTab);
        },
        [this] {
            // Also serves the failures, where the success callback does not run; without it the
            // button would stay busy and no further voucher could be created.
            _saving = false;
            _applyFormToFields();
        });
}

// ---- look ----------------------------------------------------------------------------------

// The form and the filter bar follow the list's palette: dark only in a dark desktop layout.
void RetraitClientScreen::_restyle() {
    const bool dark = usesDarkPalette();
    // This runs on every resize, and setting style sheets is costly, so nothing is done while the
    // palette is the same as last time.
    if (_styledDark == dark) return;
    _styledDark = dark;
    const KesoruDesktopPalette pal(dark);
    _formPage->setStyleSheet(QStringLiteral("QScrollArea#formScroll, #formContent { background: transparent; }"));
    _formHost->setStyleSheet(styles::modulePage(_formHost->objectName(), dark) +
                             QStringLiteral("QComboBox QAbstractItemView { background: %1; color: %2; }")
                                 .arg(styleColor(pal.card()), styleColor(pal.text())));
    _nouveau->setDark(dark);
    _picker->setDark(dark);
    // Labels are found by object name at this moment only. One added to the form later keeps its
    // default look until the palette next changes.
    for (QLabel* title : _formHost->findChildren<QLabel*>(QStringLiteral("sectionTitle"))) title->setStyleSheet(styles::sectionTitle(dark));
    for (QLabel* l : _formHost->findChildren<QLabel*>(QStringLiteral("fieldLabel"))) l->setStyleSheet(styles::mutedText(dark));
    _cartBox->setStyleSheet(styles::card(_cartBox->objectName(), dark) + styles::outlinedButton(dark));
    _dateButton->setStyleSheet(QStringLiteral("QPushButton#dateButton { %1 }").arg(styles::fieldButton(dark)));
    _periodButton->setStyleSheet(styles::outlinedButton(dark));
    _tabs->setStyleSheet(styles::tabBar(dark));
}

void RetraitClientScreen::_applyTheme() {
    // The base class goes first, so that _restyle works from the list's updated look.
    ModuleList<BonEntry>::_applyTheme();
    _restyle();
}

void RetraitClientScreen::resizeEvent(QResizeEvent* event) {
    ModuleList<BonEntry>::resizeEvent(event);
    // The dark palette depends on the layout as well as the theme, so a change of width alone can
    // switch the form between light and dark.
    _restyle();
}

} // namespace kesoru
