#include "screens/clients/retrait_client_screen.h"

#include "app/navigator.h"
#include "core/clock.h"
#include "screens/clients/clients_widgets.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/database_service.h"
#include "services/sync/sync_service.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "utils/money_format.h"
#include "utils/pdf_layout.h"
#include "utils/print_share_service.h"
#include "widgets/date_range_dialog.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_spinner.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/module_page.h"
#include "widgets/quantity_prompt.h"
#include "widgets/snack_bar.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QMenu>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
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
constexpr int kProductIdRole = Qt::UserRole + 1;

enum Page { LoadingPage, ContentPage };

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

QLabel* heading(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("sectionTitle"));
    l->setFont(kesoruFont(16, QFont::Bold));
    return l;
}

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
const QList<Choice>& formMethods() {
    static const QList<Choice> m = {{QStringLiteral("💰 Espèces"), QStringLiteral("cash")},
                                    {QStringLiteral("💳 Carte"), QStringLiteral("card")},
                                    {QStringLiteral("🏦 Virement"), QStringLiteral("transfer")},
                                    {QStringLiteral("📱 M-Pesa"), QStringLiteral("mpesa")}};
    return m;
}
const QList<Choice>& paymentMethods() {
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
void select(QComboBox* box, const QString& value) {
    const int i = box->findData(value);
    if (i >= 0) box->setCurrentIndex(i);
}

// Dialogs are light whatever the screen's palette: the screen's style sheet would otherwise reach
// them with its pale text.
QString lightDialogStyle() {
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
    const bool synced = bon.syncId && !bon.syncId->isEmpty();
    KesoruDialogContent content;
    content.title = synced ? QStringLiteral("Annuler ce bon ?") : QStringLiteral("Supprimer ce bon ?");
    content.text = synced ? QStringLiteral("Le bon ") + bon.numeroBon + QStringLiteral(" sera annulé.")
                          : QStringLiteral("Ce bon n'a pas encore été envoyé au serveur - il sera définitivement supprimé.");
    content.buttons = {{QStringLiteral("Non"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Oui"), KesoruDialogButton::Style::Destructive}};
    return content;
}

QList<RetraitPaiementDialog*>& openPaiements() {
    static QList<RetraitPaiementDialog*> open;
    return open;
}

} // namespace

// ---- banner ---------------------------------------------------------------------------------

ConnectivityBanner::ConnectivityBanner(QWidget* parent) : QWidget(parent) {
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

QString ConnectivityBanner::text() const { return isVisibleTo(parentWidget()) ? _text->text() : QString(); }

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

    connect(_devise, &QComboBox::currentIndexChanged, this, [this](int) {
        _paiement.setDevise(_devise->currentData().toString());
        _montant->setText(_paiement.montantTexte);
    });
    connect(_montant, &QLineEdit::textChanged, this, [this](const QString& t) { _paiement.montantTexte = t; });
    connect(_methode, &QComboBox::currentIndexChanged, this,
            [this](int) { _paiement.methode = _methode->currentData().toString(); });
    connect(_cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(_confirm, &QPushButton::clicked, this, [this] {
        if (_busy) return;
        setBusy(true);
        emit confirmed();
    });
    openPaiements().append(this);
    connect(this, &QObject::destroyed, [this] { openPaiements().removeAll(this); });
    connect(this, &QDialog::finished, this, [this] { openPaiements().removeAll(this); });
}

void RetraitPaiementDialog::setBusy(bool busy) {
    _busy = busy;
    _confirm->setEnabled(!busy);
    _confirm->setText(busy ? QStringLiteral("…") : QStringLiteral("Confirmer"));
}

RetraitPaiementDialog* RetraitPaiementDialog::openDialog() {
    return openPaiements().isEmpty() ? nullptr : openPaiements().last();
}

// ---- screen ---------------------------------------------------------------------------------

RetraitClientScreen::RetraitClientScreen(QWidget* parent) : KesoruScreen(parent) {
    setObjectName(QStringLiteral("RetraitClientScreen"));
    setFont(kesoruFont(14));
    setPaintsPageBackground(false);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    _titleBar = new KesoruTitleBar(QStringLiteral("Retrait client"), this);
    _titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    // The desktop's pull-down on the list.
    _titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Actualiser"), [this] { _synchroniserEtRecharger(); });
    root->addWidget(_titleBar);

    _pages = new QStackedWidget(this);
    root->addWidget(_pages, 1);
    auto* loading = new QWidget(_pages);
    auto* lcol = new QVBoxLayout(loading);
    lcol->addStretch(1);
    lcol->addWidget(new KesoruSpinner(kesoruBrandBlue(), 44, loading, KesoruDesktopPalette(false).border()), 0, Qt::AlignHCenter);
    lcol->addStretch(1);
    _pages->addWidget(loading);

    auto* content = new QWidget(_pages);
    auto* ccol = new QVBoxLayout(content);
    ccol->setContentsMargins(0, 0, 0, 0);
    ccol->setSpacing(0);
    _banner = new ConnectivityBanner(content);
    ccol->addWidget(_banner);
    _tabs = new QTabWidget(content);
    _tabs->setObjectName(QStringLiteral("retraitTabs"));
    _tabs->setDocumentMode(true);
    _tabs->addTab(_buildNouveauBonTab(), QStringLiteral("Nouveau bon"));
    _tabs->addTab(_buildBonsTab(), QStringLiteral("Bons"));
    ccol->addWidget(_tabs, 1);
    _pages->addWidget(content);
    _pages->setCurrentIndex(LoadingPage);
    _restyle();
}

RetraitClientScreen::~RetraitClientScreen() = default;

// ---- loading --------------------------------------------------------------------------------

void RetraitClientScreen::_charger() {
    _loading = true;
    _pages->setCurrentIndex(LoadingPage);
    Chargement data = charger(AuthService::instance(), DatabaseService::instance());
    _companyId = data.companyId;
    _succursaleId = data.succursaleId;
    _products = std::move(data.products);
    _clients = std::move(data.clients);
    if (data.company) _company = std::move(*data.company);
    _bons = std::move(data.bons);
    _loading = false;
    _pages->setCurrentIndex(ContentPage);
    _refreshClients();
    _refreshGrid();
    _refreshCart();
    _renderList();
    _synchroniserEtRecharger();
}

void RetraitClientScreen::_synchroniserEtRecharger() {
    run(SyncService::syncRetraitBonsOnly(), QString(), [this](SyncResult result) {
        if (result != SyncResult::success || !_companyId) return;
        _bons = chargerBons(*_companyId, DatabaseService::instance());
        _renderList();
    });
}

// ---- list -----------------------------------------------------------------------------------

QWidget* RetraitClientScreen::_buildBonsTab() {
    _bonsPages = new QStackedWidget;
    auto* empty = new QWidget(_bonsPages);
    auto* ecol = new QVBoxLayout(empty);
    ecol->addStretch(1);
    auto* icon = new QLabel(empty);
    icon->setPixmap(materialIconPixmap(QStringLiteral("receipt_long"), toneColour(StatusTone::Neutral), 72, devicePixelRatioF()));
    ecol->addWidget(icon, 0, Qt::AlignHCenter);
    _noBons = new QLabel(QStringLiteral("Aucun bon de retrait"), empty);
    _noBons->setObjectName(QStringLiteral("emptyText"));
    _noBons->setFont(kesoruFont(16, QFont::Medium));
    ecol->addWidget(_noBons, 0, Qt::AlignHCenter);
    ecol->addStretch(1);
    _bonsPages->addWidget(empty);

    auto* list = new QWidget(_bonsPages);
    auto* lcol = new QVBoxLayout(list);
    lcol->setContentsMargins(0, 0, 0, 0);
    lcol->setSpacing(0);
    lcol->addWidget(_buildFiltreBar());
    _scroll = new QScrollArea(list);
    _scroll->setObjectName(QStringLiteral("bonsScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    auto* cards = new QWidget;
    cards->setObjectName(QStringLiteral("cardsContent"));
    _cardsLayout = new QVBoxLayout(cards);
    _cardsLayout->setContentsMargins(16, 8, 16, 16);
    _cardsLayout->setSpacing(10);
    _noMatch = new QLabel(QStringLiteral("Aucun bon pour ce filtre"), cards);
    _noMatch->setObjectName(QStringLiteral("emptyText"));
    _noMatch->setAlignment(Qt::AlignCenter);
    _noMatch->setMargin(32);
    _cardsLayout->addWidget(_noMatch);
    _cardsLayout->addStretch(1);
    _scroll->setWidget(cards);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= _scroll->verticalScrollBar()->maximum() - 200) _appendCards();
    });
    lcol->addWidget(_scroll, 1);
    _bonsPages->addWidget(list);
    return _bonsPages;
}

QWidget* RetraitClientScreen::_buildFiltreBar() {
    _filterBar = new QWidget;
    _filterBar->setObjectName(QStringLiteral("filterBar"));
    auto* col = new QVBoxLayout(_filterBar);
    col->setContentsMargins(16, 12, 16, 4);
    col->setSpacing(8);
    auto* row = new QHBoxLayout;
    _search = new QLineEdit(_filterBar);
    _search->setObjectName(QStringLiteral("bonSearch"));
    _search->setPlaceholderText(QStringLiteral("Rechercher un bon, client ou téléphone..."));
    _search->setClearButtonEnabled(true);
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _filtre.recherche = text.trimmed();
        _renderList();
    });
    row->addWidget(_search, 1);
    _filterMenu = new QToolButton(_filterBar);
    _filterMenu->setObjectName(QStringLiteral("filterMenu"));
    _filterMenu->setToolTip(QStringLiteral("Filtrer par statut"));
    _filterMenu->setIcon(materialIcon(QStringLiteral("filter_list"), kesoruBrandBlue()));
    _filterMenu->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(_filterMenu);
    const std::pair<QString, QString> entries[] = {{QStringLiteral("tous"), QStringLiteral("Tous")},
                                                   {QStringLiteral("servi"), QStringLiteral("Client servi")},
                                                   {QStringLiteral("non_servi"), QStringLiteral("Non servi")}};
    for (const auto& [value, label] : entries) {
        QAction* a = menu->addAction(label);
        a->setCheckable(true);
        a->setData(value);
        connect(a, &QAction::triggered, this, [this, v = value] { setFiltreServi(v); });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction* a : menu->actions()) a->setChecked(a->data().toString() == _filtre.servi);
    });
    _filterMenu->setMenu(menu);
    row->addWidget(_filterMenu);
    col->addLayout(row);

    auto* row2 = new QHBoxLayout;
    _periodButton = new QPushButton(_filterBar);
    _periodButton->setObjectName(QStringLiteral("periodButton"));
    _periodButton->setIcon(materialIcon(QStringLiteral("calendar_month"), kesoruBrandBlue()));
    _periodButton->setCursor(Qt::PointingHandCursor);
    connect(_periodButton, &QPushButton::clicked, this, [this] { _choisirPeriode(); });
    row2->addWidget(_periodButton);
    _periodClear = iconButton(QStringLiteral("close"), QStringLiteral("Effacer la période"), toneColour(StatusTone::Neutral), _filterBar);
    connect(_periodClear, &QToolButton::clicked, this, [this] { setPeriode(std::nullopt); });
    row2->addWidget(_periodClear);
    _chip = new QPushButton(_filterBar);
    _chip->setObjectName(QStringLiteral("filterChip"));
    _chip->setIcon(materialIcon(QStringLiteral("close"), kesoruBrandBlue()));
    _chip->setLayoutDirection(Qt::RightToLeft);
    connect(_chip, &QPushButton::clicked, this, [this] { setFiltreServi(QStringLiteral("tous")); });
    row2->addWidget(_chip);
    row2->addStretch(1);
    col->addLayout(row2);
    _refreshFiltreBar();
    return _filterBar;
}

void RetraitClientScreen::_refreshFiltreBar() {
    _periodButton->setText(periodeLabel(_filtre.periode));
    _periodClear->setVisible(_filtre.periode.has_value());
    _chip->setVisible(_filtre.servi != QLatin1String("tous"));
    _chip->setText(_filtre.servi == QLatin1String("servi") ? QStringLiteral("Client servi") : QStringLiteral("Non servi"));
}

void RetraitClientScreen::setFiltreServi(const QString& value) {
    _filtre.servi = value;
    _renderList();
}

void RetraitClientScreen::setPeriode(std::optional<Periode> periode) {
    _filtre.periode = periode;
    _renderList();
}

void RetraitClientScreen::_choisirPeriode() {
    run(_pickPeriodTask(QPointer<RetraitClientScreen>(this)), QString());
}

QCoro::Task<void> RetraitClientScreen::_pickPeriodTask(QPointer<RetraitClientScreen> self) {
    const Periode initial = periodeInitiale(self->_filtre.periode);
    const DateTime now = Clock::now();
    const QDate today(now.year(), now.month(), now.day());
    QCoro::Task<std::optional<DateRangeDialog::Range>> picking =
        DateRangeDialog::pick(self, QStringLiteral("Historique par période"), QDate(today.year() - 2, 1, 1), today,
                              {initial.debut, initial.fin});
    const std::optional<DateRangeDialog::Range> range = co_await picking;
    if (!self || !range) co_return;
    self->setPeriode(Periode{range->first, range->second});
}

QString RetraitClientScreen::emptyText() const {
    if (_bonsPages->currentIndex() == 0) return _noBons->text();
    return _noMatch->isVisibleTo(_scroll->widget()) ? _noMatch->text() : QString();
}

void RetraitClientScreen::_renderList() {
    _banner->setPendingCount(pendingCount(_bons));
    _refreshFiltreBar();
    _bonsPages->setCurrentIndex(_bons.empty() ? 0 : 1);
    // Cards go; the empty label and the stretch stay.
    while (_cardsLayout->count() > 2) {
        QLayoutItem* item = _cardsLayout->takeAt(1);
        if (QWidget* w = item->widget()) w->deleteLater(), w->hide();
        delete item;
    }
    _shown = filtrer(_bons, _filtre);
    _built = 0;
    _noMatch->setVisible(_shown.empty());
    _appendCards();
}

void RetraitClientScreen::_appendCards() {
    const size_t until = std::min(_shown.size(), _built + size_t(kCardBatch));
    for (; _built < until; ++_built)
        _cardsLayout->insertWidget(_cardsLayout->count() - 1, _buildBonCard(_bons[_shown[_built]]));
}

QList<QWidget*> RetraitClientScreen::cards() const {
    QList<QWidget*> out;
    for (int i = 1; i < _cardsLayout->count() - 1; ++i)
        if (QWidget* w = _cardsLayout->itemAt(i)->widget()) out.append(w);
    return out;
}

QWidget* RetraitClientScreen::card(int64_t id) const {
    for (QWidget* w : cards())
        if (w->property("bonId").toLongLong() == id) return w;
    return nullptr;
}

QToolButton* RetraitClientScreen::cardButton(int64_t id, const QString& tooltip) const {
    QWidget* c = card(id);
    if (!c) return nullptr;
    for (QToolButton* b : c->findChildren<QToolButton*>())
        if (b->toolTip() == tooltip) return b;
    return nullptr;
}

QWidget* RetraitClientScreen::_buildBonCard(const BonEntry& entry) {
    const RetraitBon& bon = entry.bon;
    const KesoruDesktopPalette pal = modulePalette();
    const bool dark = pal.dark();
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("bonCard"));
    card->setProperty("bonId", QVariant::fromValue<qlonglong>(bon.id.value_or(0)));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(14, 12, 14, 8);
    col->setSpacing(4);

    auto* top = new QHBoxLayout;
    auto* numero = new QLabel(bon.numeroBon, card);
    numero->setObjectName(QStringLiteral("cardNumero"));
    numero->setFont(kesoruFont(15, QFont::Bold));
    top->addWidget(numero);
    if (bon.pendingAction && !bon.pendingAction->isEmpty()) {
        auto* upload = new QLabel(card);
        upload->setObjectName(QStringLiteral("pendingIcon"));
        upload->setToolTip(QStringLiteral("En attente d'envoi"));
        upload->setPixmap(materialIconPixmap(QStringLiteral("cloud_upload"), toneColour(StatusTone::Warning), 18, devicePixelRatioF()));
        top->addWidget(upload);
    }
    top->addStretch(1);
    auto* statut = new QLabel(statutLabel(bon.statut), card);
    statut->setObjectName(QStringLiteral("cardStatut"));
    statut->setFont(kesoruFont(12, QFont::Bold));
    statut->setStyleSheet(styles::badge(toneOf(statutColour(bon.statut)), dark));
    top->addWidget(statut);
    col->addLayout(top);

    auto* client = new QLabel(bon.clientName, card);
    client->setObjectName(QStringLiteral("cardClient"));
    col->addWidget(client);
    auto* lignes = new QLabel(entry.lignes, card);
    lignes->setObjectName(QStringLiteral("cardLignes"));
    lignes->setWordWrap(true);
    lignes->setFont(kesoruFont(12));
    lignes->setMaximumHeight(QFontMetrics(lignes->font()).lineSpacing() * 2 + 2);
    col->addWidget(lignes);
    if (bon.aRupture == 1) {
        auto* rupture = new QLabel(QStringLiteral("⚠ Certains articles sont en rupture"), card);
        rupture->setObjectName(QStringLiteral("cardRupture"));
        rupture->setStyleSheet(QStringLiteral("QLabel { %1 }").arg(styles::toneBox(StatusTone::Danger, dark)));
        col->addWidget(rupture);
    }
    auto* amounts = new QHBoxLayout;
    auto* total = new QLabel(money::fc(bon.total()), card);
    total->setObjectName(QStringLiteral("cardTotal"));
    total->setFont(kesoruFont(15, QFont::Bold));
    amounts->addWidget(total);
    amounts->addStretch(1);
    const bool paid = bon.paiementEffectue == 1;
    auto* paye = new QLabel(paid ? QStringLiteral("Payé") : QStringLiteral("Non payé"), card);
    paye->setObjectName(QStringLiteral("cardPaye"));
    paye->setFont(kesoruFont(12, QFont::Bold));
    paye->setStyleSheet(styles::badge(paid ? StatusTone::Success : StatusTone::Danger, dark));
    amounts->addWidget(paye);
    col->addLayout(amounts);
    auto* line = new QFrame(card);
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("cardDivider"));
    col->addWidget(line);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(2);
    const CardActions a = actionsOf(bon);
    const auto add = [&](bool shown, const QString& icon, const QString& tooltip, const QColor& colour,
                         std::function<void()> action) {
        if (!shown) return;
        QToolButton* b = iconButton(icon, tooltip, colour, card);
        connect(b, &QToolButton::clicked, this, std::move(action));
        actions->addWidget(b);
    };
    add(a.payer, QStringLiteral("payments"), QStringLiteral("Payer"), toneColour(StatusTone::Success), [this, bon] { _confirmerPaiement(bon); });
    add(a.marquerPret, QStringLiteral("inventory_2"), QStringLiteral("Marquer prêt"), toneColour(StatusTone::Info),
        [this, bon] { _changerStatut(bon, QStringLiteral("pret")); });
    add(a.confirmerRetrait, QStringLiteral("done_all"), QStringLiteral("Confirmer le retrait"), toneColour(StatusTone::Success),
        [this, bon] { _changerStatut(bon, QStringLiteral("retire")); });
    add(a.supprimer, QStringLiteral("delete"), QStringLiteral("Supprimer"), toneColour(StatusTone::Danger), [this, bon] { _supprimerBon(bon); });
    add(a.annuler, QStringLiteral("cancel"), QStringLiteral("Annuler"), toneColour(StatusTone::Danger), [this, bon] { _supprimerBon(bon); });
    actions->addStretch(1);
    add(true, QStringLiteral("print"), QStringLiteral("Imprimer"), pal.accent(),
        [this, bon] { _imprimerBonSystem(RetraitBonDocument::of(bon)); });
    col->addLayout(actions);
    return card;
}

void RetraitClientScreen::_replaceBon(const RetraitBon& bon) {
    for (BonEntry& e : _bons)
        if (e.bon.id == bon.id) {
            e.bon = bon;
            refreshEntry(e);
        }
    _renderList();
}

void RetraitClientScreen::_notify(const Notice& notice) {
    if (!mounted()) return;
    switch (notice.tone) {
    case Tone::Success: SnackBar::success(this, notice.text); break;
    case Tone::Warning: SnackBar::warning(this, notice.text); break;
    case Tone::Error: SnackBar::error(this, notice.text); break;
    }
}

// ---- status, deletion, payment ----------------------------------------------------------------

void RetraitClientScreen::_changerStatut(RetraitBon bon, QString statut) {
    run(changerStatut(std::move(bon), std::move(statut)), QStringLiteral("Erreur : "), [this](ChangeResult r) {
        if (r.stored) _replaceBon(*r.stored);
        if (r.notice) _notify(*r.notice);
        if (r.accepted) _synchroniserEtRecharger();
    });
}

void RetraitClientScreen::_supprimerBon(RetraitBon bon) {
    run(_supprimerTask(QPointer<RetraitClientScreen>(this), std::move(bon)), QStringLiteral("Erreur : "));
}

QCoro::Task<void> RetraitClientScreen::_supprimerTask(QPointer<RetraitClientScreen> self, RetraitBon bon) {
    const bool synced = bon.syncId && !bon.syncId->isEmpty();
    const KesoruDialogContent content = deletionQuestion(bon);
    QCoro::Task<int> asking = KesoruDialog::ask(self, content);
    const int answer = co_await asking;
    if (!self || answer != 1) co_return;
    if (synced) {
        self->_changerStatut(std::move(bon), QStringLiteral("annule"));
        co_return;
    }
    supprimerLocal(bon);
    std::erase_if(self->_bons, [&](const BonEntry& e) { return e.bon.id == bon.id; });
    self->_renderList();
}

void RetraitClientScreen::_confirmerPaiement(RetraitBon bon) {
    if (!bon.syncId || bon.syncId->isEmpty()) {
        _notify({kNonSynchronise, Tone::Warning});
        return;
    }
    auto* dialog = new RetraitPaiementDialog(this, bon);
    QPointer<RetraitPaiementDialog> guard(dialog);
    connect(dialog, &RetraitPaiementDialog::confirmed, this, [this, guard, bon] {
        if (!guard) return;
        run(_paiementTask(QPointer<RetraitClientScreen>(this), guard, bon, guard->paiement()), QStringLiteral("Erreur : "));
    });
    dialog->open();
}

QCoro::Task<void> RetraitClientScreen::_paiementTask(QPointer<RetraitClientScreen> self,
                                                     QPointer<RetraitPaiementDialog> dialog, RetraitBon bon,
                                                     Paiement paiement) {
    const std::optional<int64_t> succursale = self ? self->_succursaleId : std::nullopt;
    QCoro::Task<PaiementIssue> sending = envoyerPaiement(bon, paiement, succursale);
    const PaiementIssue issue = co_await sending;
    // "Annuler" pressed meanwhile: the outcome is dropped.
    if (!dialog || !dialog->isVisible()) co_return;
    dialog->done(QDialog::Accepted);
    if (!self) co_return;
    if (issue.kind == PaiementIssue::Kind::Refused) {
        self->_notify(paiementNotice(issue));
        co_return;
    }
    const bool offline = issue.kind == PaiementIssue::Kind::Offline;
    const RetraitBon paid = enregistrerPaiement(std::move(bon), paiement, offline);
    self->_replaceBon(paid);
    self->_notify(paiementNotice(issue));
    self->_imprimerBonBluetooth(RetraitBonDocument::of(paid));
    if (!offline) self->_synchroniserEtRecharger();
}

// ---- documents -------------------------------------------------------------------------------

void RetraitClientScreen::_imprimerBonSystem(RetraitBonDocument document) {
    if (_printing) return;
    _printing = true;
    const Json company = _company;
    PdfLayoutBuilder build = [document, company](QPageLayout page) {
        return buildRetraitBonPdfBytes(document, company, page, Clock::now());
    };
    const qreal margin = 20 * kPointsPerMm;
    const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(margin, margin, margin, margin),
                         QPageLayout::Point);
    run(PrintShareService::instance().printPdf(this, std::move(build), QStringLiteral("Bon de retrait"), a4),
        QStringLiteral("Erreur impression : "), [] {}, [this] { _printing = false; });
}

void RetraitClientScreen::_imprimerBonBluetooth(RetraitBonDocument document) {
    if (_printing) return;
    run(printRetraitBonTicketSilently(std::move(document), _company), QString());
}

// ---- new voucher -----------------------------------------------------------------------------

QWidget* RetraitClientScreen::_buildNouveauBonTab() {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("formScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("formContent"));
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 16, 16, 24);
    auto* host = new QWidget(content);
    host->setMaximumWidth(860);
    auto* col = new QVBoxLayout(host);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    centre->addWidget(host, 1);
    scroll->setWidget(content);

    col->addWidget(heading(QStringLiteral("Client"), host));
    col->addWidget(caption(QStringLiteral("Client existant (optionnel)"), host));
    _clientBox = new QComboBox(host);
    _clientBox->setObjectName(QStringLiteral("clientBox"));
    connect(_clientBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (_showing) return;
        if (i <= 0 || i > int(_clients.size())) _form.client.reset();
        else _form.choisirClient(_clients[size_t(i - 1)]);
        _applyFormToFields();
    });
    col->addWidget(_clientBox);
    _clientFields = new QWidget(host);
    auto* fcol = new QVBoxLayout(_clientFields);
    fcol->setContentsMargins(0, 0, 0, 0);
    fcol->setSpacing(6);
    fcol->addWidget(caption(QStringLiteral("Nom du client"), _clientFields));
    _name = new QLineEdit(_clientFields);
    _name->setObjectName(QStringLiteral("nomClient"));
    fcol->addWidget(_name);
    fcol->addWidget(caption(QStringLiteral("Téléphone (optionnel)"), _clientFields));
    _phone = new QLineEdit(_clientFields);
    _phone->setObjectName(QStringLiteral("telephoneClient"));
    _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    fcol->addWidget(_phone);
    col->addWidget(_clientFields);
    connect(_name, &QLineEdit::textChanged, this, [this](const QString& t) { if (!_showing) _form.nom = t; });
    connect(_phone, &QLineEdit::textChanged, this, [this](const QString& t) { if (!_showing) _form.telephone = t; });

    col->addWidget(heading(QStringLiteral("Produits"), host));
    _productSearch = new QLineEdit(host);
    _productSearch->setObjectName(QStringLiteral("productSearch"));
    _productSearch->setPlaceholderText(QStringLiteral("Rechercher un produit..."));
    _productSearch->setClearButtonEnabled(true);
    connect(_productSearch, &QLineEdit::textChanged, this, [this](const QString& t) {
        _productFilter = t.trimmed().toLower();
        for (int i = 0; i < _grid->count(); ++i) {
            QListWidgetItem* item = _grid->item(i);
            item->setHidden(!_productFilter.isEmpty() &&
                            !item->data(Qt::UserRole + 2).toString().contains(_productFilter));
        }
    });
    col->addWidget(_productSearch);
    _grid = new QListWidget(host);
    _grid->setObjectName(QStringLiteral("productGrid"));
    _grid->setViewMode(QListView::IconMode);
    _grid->setResizeMode(QListView::Adjust);
    _grid->setMovement(QListView::Static);
    _grid->setGridSize(QSize(180, 86));
    _grid->setUniformItemSizes(true);
    _grid->setWordWrap(true);
    _grid->setMinimumHeight(280);
    _grid->setSelectionMode(QAbstractItemView::NoSelection);
    connect(_grid, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int64_t id = item->data(kProductIdRole).toLongLong();
        for (const Product& p : _products)
            if (p.id == id) {
                _addToCart(p);
                return;
            }
    });
    col->addWidget(_grid);

    _cartBox = new QWidget(host);
    auto* ccol = new QVBoxLayout(_cartBox);
    ccol->setContentsMargins(0, 0, 0, 0);
    ccol->setSpacing(8);
    ccol->addWidget(heading(QStringLiteral("Panier"), _cartBox));
    _cartLines = new QVBoxLayout;
    _cartLines->setSpacing(4);
    ccol->addLayout(_cartLines);
    auto* divider = new QFrame(_cartBox);
    divider->setFrameShape(QFrame::HLine);
    ccol->addWidget(divider);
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
    _notes = new QPlainTextEdit(_cartBox);
    _notes->setObjectName(QStringLiteral("notes"));
    _notes->setPlaceholderText(QStringLiteral("Notes (optionnel)"));
    _notes->setFixedHeight(64);
    connect(_notes, &QPlainTextEdit::textChanged, this, [this] { if (!_showing) _form.notes = _notes->toPlainText(); });
    ccol->addWidget(_notes);
    _payNow = new QCheckBox(QStringLiteral("Payer maintenant"), _cartBox);
    _payNow->setObjectName(QStringLiteral("payNow"));
    connect(_payNow, &QCheckBox::toggled, this, [this](bool on) {
        if (_showing) return;
        _form.payerMaintenant = on;
        _payBox->setVisible(on);
    });
    ccol->addWidget(_payNow);
    auto* sub = caption(QStringLiteral("Sinon, le bon reste une réservation payable plus tard"), _cartBox);
    ccol->addWidget(sub);
    _payBox = new QWidget(_cartBox);
    auto* prow = new QHBoxLayout(_payBox);
    prow->setContentsMargins(0, 0, 0, 0);
    auto* dcol = new QVBoxLayout;
    dcol->addWidget(caption(QStringLiteral("Devise"), _payBox));
    _devise = new QComboBox(_payBox);
    _devise->setObjectName(QStringLiteral("devise"));
    _devise->addItem(QStringLiteral("FC"), QStringLiteral("CDF"));
    _devise->addItem(QStringLiteral("USD"), QStringLiteral("USD"));
    dcol->addWidget(_devise);
    prow->addLayout(dcol, 1);
    auto* mcol = new QVBoxLayout;
    mcol->addWidget(caption(QStringLiteral("Mode"), _payBox));
    _methode = new QComboBox(_payBox);
    _methode->setObjectName(QStringLiteral("methode"));
    fill(_methode, formMethods());
    mcol->addWidget(_methode);
    prow->addLayout(mcol, 1);
    auto* acol = new QVBoxLayout;
    acol->addWidget(caption(QStringLiteral("Montant reçu"), _payBox));
    _montant = new QLineEdit(_payBox);
    _montant->setObjectName(QStringLiteral("montantRecu"));
    acol->addWidget(_montant);
    prow->addLayout(acol, 1);
    connect(_devise, &QComboBox::currentIndexChanged, this,
            [this](int) { if (!_showing) _form.devise = _devise->currentData().toString(); });
    connect(_methode, &QComboBox::currentIndexChanged, this,
            [this](int) { if (!_showing) _form.methode = _methode->currentData().toString(); });
    connect(_montant, &QLineEdit::textChanged, this, [this](const QString& t) { if (!_showing) _form.montantTexte = t; });
    ccol->addWidget(_payBox);
    _create = new QPushButton(QStringLiteral("Créer le bon de retrait"), _cartBox);
    _create->setObjectName(QStringLiteral("createButton"));
    _create->setMinimumHeight(44);
    _create->setCursor(Qt::PointingHandCursor);
    connect(_create, &QPushButton::clicked, this, [this] { _creerBon(); });
    ccol->addWidget(_create);
    col->addWidget(_cartBox);
    col->addStretch(1);
    _applyFormToFields();
    return scroll;
}

void RetraitClientScreen::_refreshClients() {
    _showing = true;
    _clientBox->clear();
    _clientBox->addItem(QStringLiteral("Nouveau client"));
    for (const Client& c : _clients) _clientBox->addItem(c.fullName());
    _showing = false;
    _applyFormToFields();
}

void RetraitClientScreen::_refreshGrid() {
    _grid->clear();
    for (const Product& p : _products) {
        auto* item = new QListWidgetItem(_grid);
        item->setData(kProductIdRole, QVariant::fromValue<qlonglong>(p.id.value_or(0)));
        item->setData(Qt::UserRole + 2, p.name.toLower());
        item->setTextAlignment(Qt::AlignCenter);
        item->setSizeHint(QSize(172, 80));
        item->setHidden(!_productFilter.isEmpty() && !p.name.toLower().contains(_productFilter));
        if (p.id) _refreshGridItem(*p.id);
        else item->setText(p.name + QLatin1Char('\n') + p.formattedPrice() + QStringLiteral("\nStock: ") +
                           Product::formatQuantity(p.stock));
    }
}

void RetraitClientScreen::_refreshGridItem(int64_t productId) {
    const Product* product = nullptr;
    for (const Product& p : _products)
        if (p.id == productId) product = &p;
    if (!product) return;
    for (int i = 0; i < _grid->count(); ++i) {
        QListWidgetItem* item = _grid->item(i);
        if (item->data(kProductIdRole).toLongLong() != productId) continue;
        const int q = _form.quantite(productId);
        QString price = product->formattedPrice();
        if (q > 0) price += QStringLiteral("  x") + QString::number(q);
        item->setText(product->name + QLatin1Char('\n') + price + QStringLiteral("\nStock: ") +
                      Product::formatQuantity(product->stock));
        QColor tint = kesoruBrandBlue();
        tint.setAlphaF(q > 0 ? 0.22 : 0.0);
        item->setBackground(q > 0 ? QBrush(tint) : QBrush());
    }
}

QPushButton* RetraitClientScreen::cartButton(int64_t productId, const QString& which) const {
    for (QPushButton* b : _cartBox->findChildren<QPushButton*>())
        if (b->isVisibleTo(_cartBox) && b->property("productId").toLongLong() == productId &&
            b->property("which").toString() == which)
            return b;
    return nullptr;
}

void RetraitClientScreen::_refreshCart() {
    while (QLayoutItem* item = _cartLines->takeAt(0)) {
        if (QWidget* w = item->widget()) w->hide(), w->deleteLater();
        delete item;
    }
    for (const auto& [id, q] : _form.panier) {
        const Product* product = nullptr;
        for (const Product& p : _products)
            if (p.id == id) product = &p;
        if (!product) continue;
        auto* line = new QWidget(_cartBox);
        line->setObjectName(QStringLiteral("cartLine"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout;
        auto* name = new QLabel(product->name, line);
        name->setFont(kesoruFont(14, QFont::Medium));
        texts->addWidget(name);
        texts->addWidget(caption(product->formattedPrice() + QStringLiteral(" x") + QString::number(q), line));
        row->addLayout(texts, 1);
        const auto button = [&](const QString& text, const QString& which) {
            auto* b = new QPushButton(text, line);
            b->setProperty("productId", QVariant::fromValue<qlonglong>(id));
            b->setProperty("which", which);
            b->setFixedWidth(which == QLatin1String("quantity") ? 56 : 36);
            row->addWidget(b);
            return b;
        };
        const int64_t pid = id;
        const Product copy = *product;
        connect(button(QStringLiteral("−"), QStringLiteral("minus")), &QPushButton::clicked, this,
                [this, pid] { _decrementCart(pid); });
        connect(button(QString::number(q), QStringLiteral("quantity")), &QPushButton::clicked, this,
                [this, pid] { _askQuantity(pid); });
        connect(button(QStringLiteral("+"), QStringLiteral("plus")), &QPushButton::clicked, this,
                [this, copy] { _addToCart(copy); });
        _cartLines->addWidget(line);
    }
    _total->setText(QStringLiteral("Total : ") + money::fc(_form.totalFc(_products)));
    _cartBox->setVisible(!_form.panier.empty());
}

void RetraitClientScreen::_applyFormToFields() {
    _showing = true;
    int index = 0;
    if (_form.client)
        for (size_t i = 0; i < _clients.size(); ++i)
            if (_clients[i].id == _form.client->id) index = int(i) + 1;
    _clientBox->setCurrentIndex(index);
    _clientFields->setVisible(!_form.client);
    _name->setText(_form.nom);
    _phone->setText(_form.telephone);
    if (_notes->toPlainText() != _form.notes) _notes->setPlainText(_form.notes);
    _payNow->setChecked(_form.payerMaintenant);
    _payBox->setVisible(_form.payerMaintenant);
    select(_devise, _form.devise);
    select(_methode, _form.methode);
    _montant->setText(_form.montantTexte);
    _dateButton->setText(_form.datePrevue ? dayMonthYear(*_form.datePrevue) : QStringLiteral("Non définie"));
    _create->setEnabled(!_saving);
    _create->setText(_saving ? QStringLiteral("Enregistrement...") : QStringLiteral("Créer le bon de retrait"));
    _showing = false;
}

void RetraitClientScreen::_addToCart(const Product& product) {
    _form.ajouter(product);
    if (product.id) _refreshGridItem(*product.id);
    _refreshCart();
}

void RetraitClientScreen::_decrementCart(int64_t productId) {
    _form.retirer(productId);
    _refreshGridItem(productId);
    _refreshCart();
}

void RetraitClientScreen::_askQuantity(int64_t productId) {
    run(_quantityTask(QPointer<RetraitClientScreen>(this), productId, _form.quantite(productId)), QString());
}

QCoro::Task<void> RetraitClientScreen::_quantityTask(QPointer<RetraitClientScreen> self, int64_t productId, int current) {
    QCoro::Task<std::optional<double>> asking = promptQuantiteManuelle(self, current);
    const std::optional<double> answer = co_await asking;
    if (!self || !answer) co_return;
    self->_form.setQuantite(productId, *answer);
    self->_refreshGridItem(productId);
    self->_refreshCart();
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
    QPointer<RetraitClientScreen> self(this);
    connect(dialog, &QDialog::accepted, this, [self, calendar] {
        if (self) self->setDatePrevue(calendar->selectedDate());
    });
    dialog->open();
}

void RetraitClientScreen::_creerBon() {
    if (_saving) return;
    if (std::optional<Notice> refusal = verifier(_form, _products, _companyId)) {
        _notify(*refusal);
        return;
    }
    _saving = true;
    _applyFormToFields();
    run(creerBon(_form, _products, _companyId, _succursaleId), QStringLiteral("Erreur : "),
        [this](CreationResult r) {
            if (r.products) {
                _products = std::move(*r.products);
                _refreshGrid();
            }
            if (!r.bon) {
                if (r.notice) _notify(*r.notice);
                return;
            }
            _form.reset();
            _saving = false;
            _bons.insert(_bons.begin(), entryOf(*r.bon));
            _applyFormToFields();
            _refreshGrid();
            _refreshCart();
            _renderList();
            if (r.notice) _notify(*r.notice);
            _imprimerBonBluetooth(RetraitBonDocument::of(*r.bon));
            _tabs->setCurrentIndex(1);
        },
        [this] {
            _saving = false;
            _applyFormToFields();
        });
}

// ---- look ----------------------------------------------------------------------------------

void RetraitClientScreen::_restyle() {
    const bool desktop = isDesktopLayout();
    _lastDesktop = desktop;
    const KesoruDesktopPalette pal(isDarkMode());
    const QColor text = desktop ? pal.text() : clients::ink();
    const QColor muted = desktop ? pal.mutedText() : clients::caption();
    const QColor field = desktop ? pal.card() : QColor(Qt::white);
    const QColor border = desktop ? pal.border() : toneColors(StatusTone::Neutral, true).onTint;
    const QColor accent = desktop ? pal.accent() : kesoruBrandBlue();
    const QString css =
        QStringLiteral(
            "#formContent, #cardsContent, QScrollArea, QStackedWidget, #filterBar { background: transparent; }"
            "QLabel { color: %1; } QLabel#sectionTitle { color: %1; } QLabel#fieldLabel, QLabel#emptyText { color: %2; }"
            "QLineEdit, QPlainTextEdit, QComboBox { background: %3; color: %1; border: 1px solid %4; border-radius: 10px;"
            " padding: 7px 10px; }"
            "QLineEdit:focus, QPlainTextEdit:focus { border-color: %5; }"
            "QComboBox QAbstractItemView { background: white; color: %6; }"
            "QListWidget#productGrid { background: transparent; border: none; color: %1; }"
            "QListWidget#productGrid::item { background: %3; border: 1px solid %4; border-radius: 10px; margin: 4px; }"
            "QFrame#bonCard { background: %3; border: 1px solid %4; border-radius: 12px; }"
            "QFrame#bonCard QLabel { background: transparent; }"
            "QFrame#cardDivider { color: %4; background: %4; max-height: 1px; border: none; }"
            "QPushButton { background: %3; color: %1; border: 1px solid %4; border-radius: 10px; padding: 6px 12px; }"
            "QPushButton#createButton { background: %5; color: white; border: none; font-weight: 600; }"
            "QPushButton#createButton:disabled { background: %4; }"
            "QCheckBox { color: %1; }"
            "QTabWidget::pane { border: none; } QTabBar::tab { color: %2; padding: 10px 22px; background: transparent; }"
            "QTabBar::tab:selected { color: %5; border-bottom: 2px solid %5; }")
            .arg(styleColor(text), styleColor(muted), styleColor(field), styleColor(border), styleColor(accent),
                 styleColor(clients::ink()));
    if (css != styleSheet()) setStyleSheet(css);
    update();
}

void RetraitClientScreen::resizeEvent(QResizeEvent* event) {
    KesoruScreen::resizeEvent(event);
    if (isDesktopLayout() != _lastDesktop) {
        _restyle();
        if (!_loading) _renderList();
    }
}

void RetraitClientScreen::paintEvent(QPaintEvent*) { paintModulePage(*this, isDesktopLayout(), isDarkMode()); }

} // namespace kesoru
