#include "screens/catalogue/stock_management_screen.h"

#include "app/navigator.h"
#include "core/clock.h"
#include "core/log.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/sync/sync_service.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/card_view.h"
#include "theme/material_icon.h"
#include "viewmodels/echange_contrevaleur_viewmodel.h"
#include "widgets/busy_button.h"
#include "widgets/chooser_sheet.h"
#include "widgets/date_range_dialog.h"
#include "widgets/desktop_print_share_service.h"
#include "widgets/form_page.h"
#include "widgets/kesoru_spinner.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/module_page.h"
#include "widgets/offline_banner.h"
#include "widgets/snack_bar.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {

// A step of the stock report: a failure is logged and the button comes back, nothing is shown.
QCoro::Task<std::optional<QByteArray>> reportStep(QCoro::Task<QByteArray> step) {
    try {
        co_return co_await step;
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur rapport de stock: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> reportStep(QCoro::Task<void> step) {
    try {
        co_await step;
        co_return true;
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur rapport de stock: ") + QString::fromUtf8(e.what()));
    }
    co_return false;
}


const QString kTitle = QStringLiteral("Gestion de stock");
const QString kOffline = QStringLiteral("Mode hors ligne - les entrées/sorties restent enregistrées localement et seront "
                                        "synchronisées automatiquement au retour de la connexion");
const QString kReportTooltip = QStringLiteral("Rapport de stock PDF");

enum Page { LoadingPage, RefusalPage, ContentPage };

// A caption, its editor and an optional line of guidance under it.
QWidget* field(const QString& label, QWidget* editor, QWidget* parent, QLabel** help = nullptr) {
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto* l = new QLabel(label, box);
    l->setObjectName(QStringLiteral("fieldLabel"));
    l->setFont(kesoruFont(12, QFont::Medium));
    col->addWidget(l);
    editor->setParent(box);
    col->addWidget(editor);
    if (help) {
        *help = new QLabel(box);
        (*help)->setObjectName(QStringLiteral("fieldHelp"));
        (*help)->setFont(kesoruFont(12));
        col->addWidget(*help);
    }
    return box;
}

QLineEdit* lineEdit(const QString& objectName) {
    auto* e = new QLineEdit;
    e->setObjectName(objectName);
    e->setFont(kesoruFont(14));
    e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return e;
}

QPlainTextEdit* notesEdit(const QString& objectName) {
    auto* e = new QPlainTextEdit;
    e->setObjectName(objectName);
    e->setFixedHeight(60);
    return e;
}

QPushButton* pickerButton(const QString& objectName) {
    auto* b = new QPushButton;
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(kesoruFont(14, QFont::Medium));
    return b;
}

BusyButton* submitButton(const QString& objectName, const QString& text, const QString& icon) {
    auto* b = new BusyButton(text);
    b->setObjectName(objectName);
    b->setIcon(materialIcon(icon, Qt::white));
    b->setIconSize(QSize(20, 20));
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(kesoruFont(15, QFont::DemiBold));
    b->setMinimumHeight(46);
    return b;
}

// A movement as a card: the kind's icon and badge, the product, the kind, quantity and date, the
// cloud-off mark while it waits for the push.
CardView movementCard(const StockHistoriqueModel& history, int row) {
    const QModelIndex i = history.index(row);
    const QString type = i.data(StockHistoriqueModel::TypeRole).toString();
    CardView c;
    c.title = i.data(StockHistoriqueModel::TitleRole).toString();
    c.subtitle = i.data(StockHistoriqueModel::SubtitleRole).toString();
    c.pendingSync = !i.data(StockHistoriqueModel::SyncedRole).toBool();
    if (type == QLatin1String("in")) {
        c.icon = QStringLiteral("arrow_circle_up");
        c.badges = {{QStringLiteral("Entrée"), StatusTone::Success}};
    } else if (type == QLatin1String("out")) {
        c.icon = QStringLiteral("arrow_circle_down");
        c.badges = {{QStringLiteral("Sortie"), StatusTone::Info}};
    } else if (type == QLatin1String("loss")) {
        c.icon = QStringLiteral("warning");
        c.badges = {{QStringLiteral("Perte"), StatusTone::Warning}};
    } else if (type == QLatin1String("damage")) {
        c.icon = QStringLiteral("broken_image");
        c.badges = {{QStringLiteral("Avarie"), StatusTone::Danger}};
    } else {
        c.icon = QStringLiteral("help");
    }
    return c;
}

} // namespace

StockManagementScreen::StockManagementScreen(QString mode, QWidget* parent) : StockPageScreen(parent), _mode(std::move(mode)) {
    _frame = buildStockFrame(*this, QStringLiteral("StockManagementScreen"), kTitle);

    auto* content = new QWidget(_frame.pages);
    auto* ccol = new QVBoxLayout(content);
    ccol->setContentsMargins(0, 0, 0, 0);
    ccol->setSpacing(0);
    _tabs = new QTabBar(content);
    _tabs->setObjectName(QStringLiteral("stockTabs"));
    _tabs->setDocumentMode(true);
    _tabs->setExpanding(true);
    _tabs->addTab(QStringLiteral("Entrée"));
    _tabs->addTab(QStringLiteral("Sortie"));
    _tabs->addTab(QStringLiteral("Historique"));
    _banner = new OfflineBanner(kOffline, content);
    _tabPages = new QStackedWidget(content);
    _tabPages->addWidget(_buildEntreeTab());
    _tabPages->addWidget(_buildSortieTab());
    _tabPages->addWidget(_buildHistoriqueTab());
    connect(_tabs, &QTabBar::currentChanged, _tabPages, &QStackedWidget::setCurrentIndex);
    _tabs->setCurrentIndex(_mode == QLatin1String("out") ? 1 : 0);
    _tabPages->setCurrentIndex(_tabs->currentIndex());
    ccol->addWidget(_tabs);
    ccol->addWidget(_banner);
    ccol->addWidget(_tabPages, 1);
    _frame.pages->addWidget(content);
    _frame.pages->setCurrentIndex(LoadingPage);
    _showForms();
    _restyle();
}

StockManagementScreen::~StockManagementScreen() = default;

const std::vector<Json>& StockManagementScreen::movements() const { return _history->rows(); }

CardView StockManagementScreen::historyCard(int row) const { return movementCard(*_history, row); }

QString StockManagementScreen::refusalText() const { return _frame.pages->currentIndex() == RefusalPage ? _frame.refusal->text() : QString(); }
QString StockManagementScreen::pendingText() const {
    return !_pendingStrip->isHidden() && _history->rowCount() > 0 ? _pending->text() : QString();
}
QString StockManagementScreen::historyEmptyText() const {
    return _historyPages->currentWidget() == _historyEmpty ? _historyEmpty->text() : QString();
}
QString StockManagementScreen::disponibleText() const { return _disponible->isHidden() ? QString() : _disponible->text(); }

// ---- building -----------------------------------------------------------------------------

QWidget* StockManagementScreen::_buildEntreeTab() {
    QVBoxLayout* col = nullptr;
    QScrollArea* page = makeFormPage(col, 720);
    QWidget* host = col->parentWidget();
    _entreeProduct = pickerButton(QStringLiteral("entreeProduct"));
    connect(_entreeProduct, &QPushButton::clicked, this, [this] { _pickProduct(true); });
    col->addWidget(field(QStringLiteral("Produit"), _entreeProduct, host));
    _entreeQuantite = lineEdit(QStringLiteral("entreeQuantite"));
    col->addWidget(field(QStringLiteral("Quantité"), _entreeQuantite, host));
    _prixAchat = lineEdit(QStringLiteral("prixAchat"));
    col->addWidget(field(QStringLiteral("Prix d'achat"), _prixAchat, host));
    _prixVente = lineEdit(QStringLiteral("prixVente"));
    col->addWidget(field(QStringLiteral("Prix de vente (optionnel, met à jour le produit)"), _prixVente, host));
    _expiry = pickerButton(QStringLiteral("expiryButton"));
    _expiry->setIcon(materialIcon(QStringLiteral("calendar_today"), toneColors(StatusTone::Neutral, false).text));
    connect(_expiry, &QPushButton::clicked, this, [this] { _pickExpiry(); });
    col->addWidget(_expiry);
    _reference = lineEdit(QStringLiteral("reference"));
    _reference->setInputMethodHints(Qt::ImhNone);
    col->addWidget(field(QStringLiteral("Référence (optionnelle)"), _reference, host));
    _entreeNotes = notesEdit(QStringLiteral("entreeNotes"));
    col->addWidget(field(QStringLiteral("Notes"), _entreeNotes, host));
    _entreeSubmit = submitButton(QStringLiteral("entreeSubmit"), QStringLiteral("Ajouter au stock"), QStringLiteral("add"));
    connect(_entreeSubmit, &QPushButton::clicked, this, [this] { _submitEntree(); });
    col->addWidget(_entreeSubmit);
    col->addStretch(1);

    const auto bind = [this](QLineEdit* edit, QString EntreeFormulaire::*member) {
        connect(edit, &QLineEdit::textChanged, this, [this, member](const QString& t) { if (!_showing) _entree.*member = t; });
    };
    bind(_entreeQuantite, &EntreeFormulaire::quantite);
    bind(_prixAchat, &EntreeFormulaire::prixAchat);
    bind(_prixVente, &EntreeFormulaire::prixVente);
    bind(_reference, &EntreeFormulaire::reference);
    connect(_entreeNotes, &QPlainTextEdit::textChanged, this, [this] { if (!_showing) _entree.notes = _entreeNotes->toPlainText(); });
    return page;
}

QWidget* StockManagementScreen::_buildSortieTab() {
    QVBoxLayout* col = nullptr;
    QScrollArea* page = makeFormPage(col, 720);
    QWidget* host = col->parentWidget();
    _sortieProduct = pickerButton(QStringLiteral("sortieProduct"));
    connect(_sortieProduct, &QPushButton::clicked, this, [this] { _pickProduct(false); });
    col->addWidget(field(QStringLiteral("Produit"), _sortieProduct, host));
    _sortieQuantite = lineEdit(QStringLiteral("sortieQuantite"));
    col->addWidget(field(QStringLiteral("Quantité"), _sortieQuantite, host, &_disponible));
    auto* methodTitle = new QLabel(QStringLiteral("Méthode"), host);
    methodTitle->setObjectName(QStringLiteral("fieldLabel"));
    methodTitle->setFont(kesoruFont(13, QFont::DemiBold));
    col->addWidget(methodTitle);
    auto* methods = new QHBoxLayout;
    _fifo = new QRadioButton(QStringLiteral("FIFO"), host);
    _fifo->setObjectName(QStringLiteral("fifo"));
    _lifo = new QRadioButton(QStringLiteral("LIFO"), host);
    _lifo->setObjectName(QStringLiteral("lifo"));
    auto* group = new QButtonGroup(host);
    group->addButton(_fifo);
    group->addButton(_lifo);
    methods->addWidget(_fifo);
    methods->addWidget(_lifo);
    methods->addStretch(1);
    col->addLayout(methods);
    connect(_fifo, &QRadioButton::toggled, this, [this](bool on) { if (on && !_showing) _sortie.method = QStringLiteral("fifo"); });
    connect(_lifo, &QRadioButton::toggled, this, [this](bool on) { if (on && !_showing) _sortie.method = QStringLiteral("lifo"); });
    _motif = new QComboBox;
    _motif->setObjectName(QStringLiteral("motif"));
    _motif->addItem(QStringLiteral("Vente"), QStringLiteral("vente"));
    _motif->addItem(QStringLiteral("Perte"), QStringLiteral("perte"));
    _motif->addItem(QStringLiteral("Avarie"), QStringLiteral("avarie"));
    connect(_motif, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!_showing && i >= 0) _sortie.motif = _motif->itemData(i).toString();
    });
    col->addWidget(field(QStringLiteral("Motif"), _motif, host));
    _destination = lineEdit(QStringLiteral("destination"));
    _destination->setInputMethodHints(Qt::ImhNone);
    col->addWidget(field(QStringLiteral("Destination (optionnelle)"), _destination, host));
    _sortieNotes = notesEdit(QStringLiteral("sortieNotes"));
    col->addWidget(field(QStringLiteral("Notes"), _sortieNotes, host));
    _sortieSubmit = submitButton(QStringLiteral("sortieSubmit"), QStringLiteral("Sortir du stock"), QStringLiteral("remove"));
    connect(_sortieSubmit, &QPushButton::clicked, this, [this] { _submitSortie(); });
    col->addWidget(_sortieSubmit);
    col->addStretch(1);

    connect(_sortieQuantite, &QLineEdit::textChanged, this, [this](const QString& t) { if (!_showing) _sortie.quantite = t; });
    connect(_destination, &QLineEdit::textChanged, this, [this](const QString& t) { if (!_showing) _sortie.destination = t; });
    connect(_sortieNotes, &QPlainTextEdit::textChanged, this, [this] { if (!_showing) _sortie.notes = _sortieNotes->toPlainText(); });
    return page;
}

QWidget* StockManagementScreen::_buildHistoriqueTab() {
    _historyPages = new QStackedWidget;
    _historyEmpty = new QLabel(QStringLiteral("Aucun mouvement de stock"), _historyPages);
    _historyEmpty->setObjectName(QStringLiteral("historyEmpty"));
    _historyEmpty->setAlignment(Qt::AlignCenter);
    _historyEmpty->setFont(kesoruFont(15, QFont::Medium));
    _historyPages->addWidget(_historyEmpty);
    auto* list = new QWidget(_historyPages);
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    _pendingStrip = new QWidget(list);
    _pendingStrip->setObjectName(QStringLiteral("pendingStrip"));
    _pendingStrip->setAttribute(Qt::WA_StyledBackground);
    auto* strip = new QHBoxLayout(_pendingStrip);
    strip->setContentsMargins(12, 10, 12, 10);
    auto* mark = new QLabel(_pendingStrip);
    mark->setPixmap(materialIconPixmap(QStringLiteral("sync_problem"), toneColors(StatusTone::Warning, false).text, 18,
                                       devicePixelRatioF()));
    strip->addWidget(mark);
    _pending = new QLabel(_pendingStrip);
    _pending->setObjectName(QStringLiteral("pendingText"));
    _pending->setFont(kesoruFont(12, QFont::Medium));
    strip->addWidget(_pending, 1);
    col->addWidget(_pendingStrip);
    _history = new StockHistoriqueModel(this);
    _cards = new CardListModel([this](int row) { return movementCard(*_history, row); }, this);
    _cardDelegate = new CardViewDelegate(this);
    _historyView = new QListView(list);
    _historyView->setObjectName(QStringLiteral("historyList"));
    _historyView->setModel(_cards);
    _historyView->setItemDelegate(_cardDelegate);
    _historyView->setFrameShape(QFrame::NoFrame);
    _historyView->setSelectionMode(QAbstractItemView::NoSelection);
    _historyView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _historyView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _historyView->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    auto* cards = new QVBoxLayout;
    cards->setContentsMargins(16, 12, 16, 0);
    cards->addWidget(_historyView);
    col->addLayout(cards, 1);
    _historyPages->addWidget(list);
    return _historyPages;
}

// ---- load ---------------------------------------------------------------------------------

void StockManagementScreen::_charger() {
    _loading = true;
    _frame.pages->setCurrentIndex(LoadingPage);
    StockChargement loaded;
    try {
        loaded = stock::charger(_auth, DatabaseService::instance());
    } catch (const std::exception& e) {
        _loading = false;
        showStockFailure(_frame, e, QStringLiteral("❌ Erreur chargement stock: "), usesDarkPalette());
        return;
    }
    resetStockRefusal(_frame);
    _user = std::move(loaded.user);
    _access = loaded.access;
    _companyId = loaded.companyId;
    _products = std::move(loaded.products);
    _history->setRows(std::move(loaded.movements), _products);
    _loading = false;
    if (_access) {
        _reportButton = _frame.titleBar->actionButton(kReportTooltip);
        if (!_reportButton) {
            _frame.titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Actualiser"), [this] { _rechargerApresMouvement(); });
            _reportButton = _frame.titleBar->addAction(KesoruIcon::Print, kReportTooltip, [this] { _genererRapportPdf(); });
        }
    }
    _frame.pages->setCurrentIndex(_access ? ContentPage : RefusalPage);
    _refreshHistory();
    _showForms();
}

void StockManagementScreen::_rechargerApresMouvement() {
    if (!_companyId) return;
    try {
        _products = stock::chargerProduits(*_companyId, DatabaseService::instance());
        _history->setRows(stock::chargerMouvements(*_companyId, DatabaseService::instance()), _products);
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur rechargement stock: ") + QString::fromUtf8(e.what()));
        SnackBar::error(this, QStringLiteral("❌ ") + QString::fromUtf8(e.what()));
        return;
    }
    _refreshHistory();
    _showForms();
}

// ---- pickers ------------------------------------------------------------------------------

void StockManagementScreen::_pickProduct(bool entree) {
    // A copy: the screen's list may be reloaded while the sheet is open.
    auto products = std::make_shared<const std::vector<Product>>(_products);
    std::vector<const Product*> offered;
    offered.reserve(products->size());
    for (const Product& p : *products) offered.push_back(&p);
    pickOneProduct(*this, QStringLiteral("Choisir un produit"), std::move(offered), EchangeContrevaleurViewModel::kDefaultRate,
                   [this, entree, products](const Product& p) {
                       if (entree) _entree.product = p;
                       else _sortie.product = p;
                       _showForms();
                   });
}

void StockManagementScreen::_pickExpiry() {
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("expiryDialog"));
    dialog->setWindowTitle(QStringLiteral("Date de péremption"));
    auto* col = new QVBoxLayout(dialog);
    auto* calendar = new QCalendarWidget(dialog);
    const QDate today = QDate::currentDate();
    calendar->setDateRange(today, QDate(2100, 1, 1));
    calendar->setSelectedDate(today.addDays(30));
    col->addWidget(calendar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    col->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(dialog, &QDialog::accepted, this, [this, calendar] {
        _entree.expiry = calendar->selectedDate();
        _showForms();
    });
    dialog->open();
}

// ---- submissions --------------------------------------------------------------------------

void StockManagementScreen::_snack(const QString& message) {
    if (mounted()) SnackBar::plain(this, message);
}

void StockManagementScreen::_setSaving(bool saving) {
    _saving = saving;
    _entreeSubmit->setText(saving ? QStringLiteral("Enregistrement...") : QStringLiteral("Ajouter au stock"));
    _sortieSubmit->setText(saving ? QStringLiteral("Enregistrement...") : QStringLiteral("Sortir du stock"));
    _entreeSubmit->setEnabled(!saving);
    _sortieSubmit->setEnabled(!saving);
}

void StockManagementScreen::_submitEntree() {
    _submit(
        stock::verifierEntree(_entree),
        [this] { return stock::enregistrerEntree(_entree, _user, *_companyId, Clock::now(), DatabaseService::instance()); },
        [this] { _entree = EntreeFormulaire{}; }, QStringLiteral("Stock ajouté ✅"), QStringLiteral("❌ Erreur entrée de stock: "));
}

void StockManagementScreen::_submitSortie() {
    _submit(
        stock::verifierSortie(_sortie),
        [this] { return stock::enregistrerSortie(_sortie, _user, *_companyId, Clock::now(), DatabaseService::instance()); },
        [this] {
            // The motif and the method stay for the next exit.
            _sortie.product.reset();
            _sortie.quantite.clear();
            _sortie.destination.clear();
            _sortie.notes.clear();
        },
        QStringLiteral("Stock sorti ✅"), QStringLiteral("❌ Erreur sortie de stock: "));
}

void StockManagementScreen::_submit(const std::optional<QString>& refused, const std::function<MouvementEnregistre()>& write,
                                    const std::function<void()>& clear, const QString& doneText, const QString& failure) {
    if (_saving) return;
    if (refused) {
        _snack(*refused);
        return;
    }
    if (!_companyId) return;
    _setSaving(true);
    try {
        const MouvementEnregistre done = write();
        clear();
        _showForms();
        _snack(doneText);
        _appliquerMouvementLocalement(done);
        run(SyncService::syncStockOnly(), QString());
    } catch (const StockInsuffisant& insuffisant) {
        // The stock fell behind the screen's back (only an exit takes stock): show the stored
        // figure from now on, and keep the form.
        for (Product& p : _products)
            if (_sortie.product && p.id == _sortie.product->id) p.stock = insuffisant.disponible();
        if (_sortie.product) _sortie.product->stock = insuffisant.disponible();
        _showForms();
        _snack(insuffisant.message());
    } catch (const std::exception& e) {
        log(failure + QString::fromUtf8(e.what()));
    }
    _setSaving(false);
}

void StockManagementScreen::_appliquerMouvementLocalement(const MouvementEnregistre& m) {
    if (!mounted()) return;
    const int64_t productId = m.row.value("product_id", int64_t(0));
    for (Product& p : _products)
        if (p.id == productId) p.stock = m.newStock;
    _history->setProducts(_products);
    _history->prepend(m.row);
    _refreshHistory();
}

// ---- report -------------------------------------------------------------------------------

void StockManagementScreen::_genererRapportPdf() {
    if (_reporting || !_companyId) return;
    const QDate today = QDate::currentDate();
    run(DateRangeDialog::pick(this, QStringLiteral("Période du rapport"), QDate(2020, 1, 1), today.addDays(1),
                              {today.addDays(-30), today}),
        QString(), [this](std::optional<DateRangeDialog::Range> range) {
            if (range) genererRapport(range->first, range->second);
        });
}

void StockManagementScreen::genererRapport(const QDate& debut, const QDate& fin) {
    if (_reporting || !_companyId) return;
    std::vector<RapportStockLigne> lignes;
    Json company = Json::object();
    try {
        lignes = stock::calculerRapport(_products, stock::mouvementsPeriode(*_companyId, debut, fin, DatabaseService::instance()));
        company = CompanyStore(DatabaseService::instance()).getCompanyLocal(*_companyId).value_or(Json::object());
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur rapport de stock: ") + QString::fromUtf8(e.what()));
        return;
    }
    if (lignes.empty()) {
        _snack(QStringLiteral("Aucun mouvement sur cette période"));
        return;
    }
    _reporting = true;
    if (_reportButton) _reportButton->setEnabled(false);
    const QString fileName = stock::rapportFileName(debut, fin);
    const auto clear = [this] {
        _reporting = false;
        if (_reportButton) _reportButton->setEnabled(true);
    };
    run(reportStep(stock::buildRapport(std::move(company), std::move(lignes), debut, fin)), QString(),
        [this, fileName, clear](std::optional<QByteArray> pdf) {
            if (!pdf) {
                clear();
                return;
            }
            run(reportStep(printShareService().sharePdf(this, std::move(*pdf), fileName)), QString(), [](bool) {}, clear);
        });
}

// ---- showing ------------------------------------------------------------------------------

void StockManagementScreen::_showForms() {
    _showing = true;
    const auto productText = [](const std::optional<Product>& p) { return p ? p->name : QStringLiteral("Sélectionner..."); };
    _entreeProduct->setText(productText(_entree.product) + QStringLiteral("  ▾"));
    _entreeProduct->setProperty("empty", !_entree.product);
    _entreeQuantite->setText(_entree.quantite);
    _prixAchat->setText(_entree.prixAchat);
    _prixVente->setText(_entree.prixVente);
    _expiry->setText(_entree.expiry ? QStringLiteral("Péremption: ") + stock::formatDate(*_entree.expiry)
                                    : QStringLiteral("Date de péremption (optionnelle)"));
    _reference->setText(_entree.reference);
    if (_entreeNotes->toPlainText() != _entree.notes) _entreeNotes->setPlainText(_entree.notes);

    _sortieProduct->setText(productText(_sortie.product) + QStringLiteral("  ▾"));
    _sortieProduct->setProperty("empty", !_sortie.product);
    _sortieQuantite->setText(_sortie.quantite);
    _disponible->setVisible(_sortie.product.has_value());
    if (_sortie.product) _disponible->setText(QStringLiteral("Disponible: ") + Product::formatQuantity(_sortie.product->stock));
    _fifo->setChecked(_sortie.method != QLatin1String("lifo"));
    _lifo->setChecked(_sortie.method == QLatin1String("lifo"));
    _motif->setCurrentIndex(std::max(0, _motif->findData(_sortie.motif)));
    _destination->setText(_sortie.destination);
    if (_sortieNotes->toPlainText() != _sortie.notes) _sortieNotes->setPlainText(_sortie.notes);
    _showing = false;
    _restyle();
}

void StockManagementScreen::_refreshHistory() {
    showAllCards(*_cards, _history->rowCount(), [this](int row) { return movementCard(*_history, row); });
    const int64_t pending = stock::pendingCount(_history->rows());
    _pendingStrip->setVisible(pending > 0);
    _pending->setText(stock::pendingText(pending));
    _historyPages->setCurrentIndex(_history->rowCount() > 0 ? 1 : 0);
}

void StockManagementScreen::_restyle() {
    const bool desktop = isDesktopLayout();
    const bool dark = desktop && usesDarkPalette();
    const KesoruDesktopPalette pal(dark);
    const QString text = styleColor(dark ? pal.text() : QColor(0x0F, 0x17, 0x2A));
    const QString muted = styleColor(pal.mutedText());
    const QString css =
        styles::fieldEditor(dark) +
        QStringLiteral(
            "#formContent, QScrollArea, QStackedWidget { background: transparent; }"
            "QLabel#fieldLabel { color: %1; font-weight: 600; } QLabel#fieldHelp, QLabel#refusalText, QLabel#historyEmpty { %2 }"
            "QRadioButton { color: %1; spacing: 8px; }"
            "QComboBox QAbstractItemView { background: white; color: #0F172A; }"
            "QPushButton#entreeProduct, QPushButton#sortieProduct, QPushButton#expiryButton { %3 }"
            "QPushButton[empty=\"true\"] { %6 }"
            "QTabWidget::pane { border: none; } QTabBar::tab { color: %4; padding: 10px 22px; background: transparent; }"
            "QTabBar::tab:selected { color: %5; border-bottom: 2px solid %5; }")
            .arg(text, styles::mutedText(dark), styles::fieldButton(dark), muted, styleColor(pal.accent()),
                 styles::mutedText(dark));
    if (css != styleSheet()) setStyleSheet(css);
    _entreeSubmit->setStyleSheet(styles::primaryButton(StatusTone::Success));
    _sortieSubmit->setStyleSheet(styles::primaryButton(StatusTone::Danger));
    _pendingStrip->setStyleSheet(QStringLiteral("#pendingStrip { %1 border-radius: 0; }").arg(styles::toneBox(StatusTone::Warning, dark)));
    _pending->setStyleSheet(styles::toneText(StatusTone::Warning, dark, true));
    _cardDelegate->setDark(dark);
    _historyView->viewport()->update();
    update();
}

} // namespace kesoru
