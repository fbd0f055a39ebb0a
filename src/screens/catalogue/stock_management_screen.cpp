#include "screens/catalogue/stock_management_screen.h"

#include "core/clock.h"
#include "core/log.h"
#include "screens/catalogue/stock_frame.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/database/worker_read.h"
#include "services/sync/sync_service.h"
#include "theme/busy_button.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "viewmodels/echange_contrevaleur_viewmodel.h"
#include "widgets/date_range_dialog.h"
#include "widgets/desktop_print_share_service.h"
#include "widgets/form_page.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/offline_banner.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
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

struct RapportLu {
    std::vector<RapportStockLigne> lignes;
    Json company = Json::object();
};

// The report's lines and the company's header, read on a worker's connection; none when the read
// failed (logged, as every step of the report).
QCoro::Task<std::optional<RapportLu>> lireRapport(int64_t companyId, QDate debut, QDate fin) {
    try {
        co_return co_await readOnWorker<RapportLu>([companyId, debut, fin](DatabaseService& db) {
            RapportLu lu;
            lu.lignes = stock::calculerRapport(stock::chargerProduits(companyId, db),
                                               stock::mouvementsPeriode(companyId, debut, fin, db));
            if (!lu.lignes.empty()) lu.company = CompanyStore(db).getCompanyLocal(companyId).value_or(Json::object());
            return lu;
        });
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur rapport de stock: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

struct Relu {
    std::optional<StockLu> lu;
    std::vector<TableMarks> marks; // the movements' sync marks, read after them
    QString error;                 // shown in red when nothing was read
};

// The screen's rows and their marks read again on the worker (`reading`); a failure is logged and
// its text handed back.
QCoro::Task<Relu> relire(QCoro::Task<Relu> reading) {
    Relu relu;
    try {
        relu = co_await std::move(reading);
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur rechargement stock: ") + QString::fromUtf8(e.what()));
        relu.error = QStringLiteral("❌ ") + QString::fromUtf8(e.what());
    }
    co_return relu;
}

const QString kOffline = QStringLiteral("Mode hors ligne - les entrées/sorties restent enregistrées localement et seront "
                                        "synchronisées automatiquement au retour de la connexion");
const QString kReportTooltip = QStringLiteral("Rapport de stock PDF");
const QString kEntreeSave = QStringLiteral("Ajouter au stock");
const QString kSortieSave = QStringLiteral("Sortir du stock");
constexpr int kHistoryTab = 2;

using Kind = RecordField::Kind;

ModuleListScreen::Options screenOptions() {
    ModuleListScreen::Options o;
    o.title = QStringLiteral("Gestion de stock");
    o.objectName = QStringLiteral("StockManagementScreen");
    o.connectivityBadge = false; // the offline strip under the tabs says it
    o.search = false; // the history is the latest movements as they are, without filter or search
    o.filterChips = false;
    o.emptyText = QStringLiteral("Aucun mouvement de stock");
    return o;
}

// The typed texts of the forms are read by the movement's own rules, not the kit's: a comma in a
// price makes it unreadable.
std::vector<RecordField> entreeFields() {
    return {{QStringLiteral("entreeQuantite"), QStringLiteral("Quantité"), Kind::Quantity},
            {QStringLiteral("prixAchat"), QStringLiteral("Prix d'achat"), Kind::Quantity},
            {QStringLiteral("prixVente"), QStringLiteral("Prix de vente (optionnel, met à jour le produit)"), Kind::Quantity},
            {QStringLiteral("reference"), QStringLiteral("Référence (optionnelle)"), Kind::Text},
            {QStringLiteral("entreeNotes"), QStringLiteral("Notes"), Kind::MultiLine}};
}

std::vector<RecordField> sortieFields() {
    return {{QStringLiteral("sortieQuantite"), QStringLiteral("Quantité"), Kind::Quantity},
            {QStringLiteral("motif"), QStringLiteral("Motif"), Kind::Choice, false, {},
             {{QStringLiteral("vente"), QStringLiteral("Vente")},
              {QStringLiteral("perte"), QStringLiteral("Perte")},
              {QStringLiteral("avarie"), QStringLiteral("Avarie")}}},
            {QStringLiteral("destination"), QStringLiteral("Destination (optionnelle)"), Kind::Text},
            {QStringLiteral("sortieNotes"), QStringLiteral("Notes"), Kind::MultiLine}};
}

// A caption drawn as the form's own: the quantity's label gives its font and colour.
QLabel* captionLike(RecordForm* form, const QString& text) {
    const QLabel* model = form->label(form->fields().front().key);
    auto* l = new QLabel(text);
    l->setFont(model->font());
    l->setStyleSheet(model->styleSheet());
    return l;
}

QPushButton* chooserButton(const QString& objectName, bool dark) {
    auto* b = new QPushButton;
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(kesoruFont(14, QFont::Medium));
    b->setStyleSheet(QStringLiteral("QPushButton { %1 } QPushButton[empty=\"true\"] { %2 }")
                         .arg(styles::fieldButton(dark), styles::mutedText(dark)));
    return b;
}

// The form's finish: on a card of the palette, its save in the movement's tone with its icon.
QScrollArea* formPage(RecordForm* form, const QString& icon, StatusTone tone, bool dark) {
    QVBoxLayout* col = nullptr;
    QScrollArea* page = makeFormPage(col, 720);
    auto* card = new QWidget(col->parentWidget());
    card->setObjectName(QStringLiteral("formCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(styles::card(card->objectName(), dark));
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(18, 18, 18, 18);
    form->setParent(card);
    inner->addWidget(form);
    col->addWidget(card);
    col->addStretch(1);
    BusyButton* save = form->saveButton();
    save->setIcon(materialIcon(icon, Qt::white));
    save->setIconSize(QSize(20, 20));
    save->setFont(kesoruFont(15, QFont::DemiBold));
    save->setMinimumHeight(46);
    save->setStyleSheet(styles::primaryButton(tone));
    return page;
}

// Sets the field only when it differs: rewriting a multi-line field moves its cursor.
void put(RecordForm* form, const QString& key, const QString& text) {
    if (form->text(key) != text) form->setValue(key, Json(text.toStdString()));
}

void markEmpty(QPushButton* button, bool empty) {
    button->setProperty("empty", empty);
    button->style()->unpolish(button);
    button->style()->polish(button);
}

// A movement as a card: the kind's icon and badge, the product, the kind, quantity and date, the
// cloud-off mark while it waits for the push.
CardView movementCard(const MouvementStock& m) {
    CardView c;
    c.title = m.produit;
    const DateTime now = Clock::now();
    c.subtitle = stock::historySubtitle(m, QDate(now.year(), now.month(), now.day()));
    c.pendingSync = !m.synced;
    if (m.type == QLatin1String("in")) {
        c.icon = QStringLiteral("arrow_circle_up");
        c.badges = {{QStringLiteral("Entrée"), StatusTone::Success}};
    } else if (m.type == QLatin1String("out")) {
        c.icon = QStringLiteral("arrow_circle_down");
        c.badges = {{QStringLiteral("Sortie"), StatusTone::Info}};
    } else if (m.type == QLatin1String("loss")) {
        c.icon = QStringLiteral("warning");
        c.badges = {{QStringLiteral("Perte"), StatusTone::Warning}};
    } else if (m.type == QLatin1String("damage")) {
        c.icon = QStringLiteral("broken_image");
        c.badges = {{QStringLiteral("Avarie"), StatusTone::Danger}};
    } else {
        c.icon = QStringLiteral("help");
    }
    return c;
}

} // namespace

StockManagementScreen::StockManagementScreen(QString mode, QWidget* parent)
    : ModuleList<MouvementStock>(screenOptions(), parent), _mode(std::move(mode)) {
    setFormatter(movementCard);
    // Five hundred cards of two shapes: a known kind has its badge, another kind none.
    setHeightKind([](const MouvementStock& m) {
        static const QStringList badged{QStringLiteral("in"), QStringLiteral("out"), QStringLiteral("loss"), QStringLiteral("damage")};
        return badged.contains(m.type) ? 0 : 1;
    });
    setRefusals("stock_movements", [](const MouvementStock& m) { return std::optional<int64_t>(m.id); });
    connect(this, &ModuleListScreen::loaded, this, [this] { _afterRows(); });
    // "Actualiser" reads the lists again in place: no loading page, the right is not asked again.
    disconnect(refreshButton(), &QToolButton::clicked, nullptr, nullptr);
    connect(refreshButton(), &QToolButton::clicked, this, [this] { _rechargerApresMouvement(); });

    _top = new QWidget(this);
    auto* top = new QVBoxLayout(_top);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    _tabs = new QTabBar(_top);
    _tabs->setObjectName(QStringLiteral("stockTabs"));
    _tabs->setDocumentMode(true);
    _tabs->setExpanding(true);
    _tabs->addTab(QStringLiteral("Entrée"));
    _tabs->addTab(QStringLiteral("Sortie"));
    _tabs->addTab(QStringLiteral("Historique"));
    top->addWidget(_tabs);
    _banner = new OfflineBanner(kOffline, _top);
    top->addWidget(_banner);
    frameLayout()->insertWidget(1, _top);
    _formPages = new QStackedWidget(this);
    _formPages->setObjectName(QStringLiteral("stockForms"));
    frameLayout()->addWidget(_formPages, 1);

    _pendingStrip = new QWidget(this);
    _pendingStrip->setObjectName(QStringLiteral("pendingStrip"));
    _pendingStrip->setAttribute(Qt::WA_StyledBackground);
    auto* strip = new QHBoxLayout(_pendingStrip);
    strip->setContentsMargins(12, 10, 12, 10);
    _pendingMark = new QLabel(_pendingStrip);
    strip->addWidget(_pendingMark);
    _pending = new QLabel(_pendingStrip);
    _pending->setObjectName(QStringLiteral("pendingText"));
    _pending->setFont(kesoruFont(12, QFont::Medium));
    strip->addWidget(_pending, 1);
    headerLayout()->addWidget(_pendingStrip);

    _tabs->setCurrentIndex(_mode == QLatin1String("out") ? 1 : 0);
    connect(_tabs, &QTabBar::currentChanged, this, [this](int) { _showTab(); });
    _restyle();
    _afterRows();
}

StockManagementScreen::~StockManagementScreen() = default;

QString StockManagementScreen::refusalText() const {
    if (isRestricted()) return findChild<QLabel*>(QStringLiteral("restrictedText"))->text();
    return isErrorShown() ? errorLabel()->text() : QString();
}
QString StockManagementScreen::pendingText() const {
    return !_pendingStrip->isHidden() && !rows().empty() ? _pending->text() : QString();
}
QString StockManagementScreen::historyEmptyText() const { return emptyTextShown(); }
QString StockManagementScreen::disponibleText() const { return _disponible->isHidden() ? QString() : _disponible->text(); }

// ---- building -----------------------------------------------------------------------------

// Both forms, in the palette now; what they hold is in the form records, so a rebuild loses nothing.
void StockManagementScreen::_buildForms() {
    const bool dark = usesDarkPalette();
    while (QWidget* old = _formPages->widget(0)) {
        _formPages->removeWidget(old);
        delete old;
    }

    _entreeForm = new RecordForm(entreeFields(), Json::object(), kEntreeSave, dark);
    _entreeProduct = chooserButton(QStringLiteral("entreeProduct"), dark);
    connect(_entreeProduct, &QPushButton::clicked, this, [this] { _pickProduct(true); });
    _entreeForm->addHeader(captionLike(_entreeForm, QStringLiteral("Produit")));
    _entreeForm->addHeader(_entreeProduct);
    _expiry = chooserButton(QStringLiteral("expiryButton"), dark);
    _expiry->setIcon(materialIcon(QStringLiteral("calendar_today"), toneColors(StatusTone::Neutral, dark).text));
    connect(_expiry, &QPushButton::clicked, this, [this] { _pickExpiry(); });
    _entreeForm->addBelow(QStringLiteral("prixVente"), _expiry);
    _bindTexts(_entreeForm, true);
    connect(_entreeForm, &RecordForm::saveRequested, this, [this] { _submitEntree(); });
    _entreeForm->saveButton()->setObjectName(QStringLiteral("entreeSubmit"));
    _formPages->addWidget(formPage(_entreeForm, QStringLiteral("add"), StatusTone::Success, dark));

    _sortieForm = new RecordForm(sortieFields(), Json::object(), kSortieSave, dark);
    _sortieProduct = chooserButton(QStringLiteral("sortieProduct"), dark);
    connect(_sortieProduct, &QPushButton::clicked, this, [this] { _pickProduct(false); });
    _sortieForm->addHeader(captionLike(_sortieForm, QStringLiteral("Produit")));
    _sortieForm->addHeader(_sortieProduct);
    _disponible = new QLabel;
    _disponible->setObjectName(QStringLiteral("fieldHelp"));
    _disponible->setFont(kesoruFont(12));
    _disponible->setStyleSheet(styles::mutedText(dark));
    _sortieForm->addBelow(QStringLiteral("sortieQuantite"), _disponible);
    _sortieForm->addBelow(QStringLiteral("sortieQuantite"), captionLike(_sortieForm, QStringLiteral("Méthode")));
    auto* methods = new QWidget;
    auto* row = new QHBoxLayout(methods);
    row->setContentsMargins(0, 0, 0, 6);
    _fifo = new QRadioButton(QStringLiteral("FIFO"), methods);
    _fifo->setObjectName(QStringLiteral("fifo"));
    _lifo = new QRadioButton(QStringLiteral("LIFO"), methods);
    _lifo->setObjectName(QStringLiteral("lifo"));
    for (QRadioButton* r : {_fifo, _lifo}) {
        r->setFont(kesoruFont(14));
        r->setStyleSheet(styles::textColor(KesoruDesktopPalette(dark).text()));
    }
    auto* group = new QButtonGroup(methods);
    group->addButton(_fifo);
    group->addButton(_lifo);
    row->addWidget(_fifo);
    row->addWidget(_lifo);
    row->addStretch(1);
    _sortieForm->addBelow(QStringLiteral("sortieQuantite"), methods);
    connect(_fifo, &QRadioButton::toggled, this, [this](bool on) { if (on && !_showing) _sortie.method = QStringLiteral("fifo"); });
    connect(_lifo, &QRadioButton::toggled, this, [this](bool on) { if (on && !_showing) _sortie.method = QStringLiteral("lifo"); });
    _bindTexts(_sortieForm, false);
    connect(_sortieForm, &RecordForm::saveRequested, this, [this] { _submitSortie(); });
    _sortieForm->saveButton()->setObjectName(QStringLiteral("sortieSubmit"));
    _formPages->addWidget(formPage(_sortieForm, QStringLiteral("remove"), StatusTone::Danger, dark));
    _showSaving();
}

std::vector<std::pair<QString, QString*>> StockManagementScreen::_textPlaces(bool entree) {
    if (entree)
        return {{QStringLiteral("entreeQuantite"), &_entree.quantite}, {QStringLiteral("prixAchat"), &_entree.prixAchat},
                {QStringLiteral("prixVente"), &_entree.prixVente},        {QStringLiteral("reference"), &_entree.reference},
                {QStringLiteral("entreeNotes"), &_entree.notes}};
    return {{QStringLiteral("sortieQuantite"), &_sortie.quantite}, {QStringLiteral("motif"), &_sortie.motif},
            {QStringLiteral("destination"), &_sortie.destination},  {QStringLiteral("sortieNotes"), &_sortie.notes}};
}

// Each typed text goes to its place in the form record, except while the screen shows them itself.
void StockManagementScreen::_bindTexts(RecordForm* form, bool entree) {
    connect(form, &RecordForm::valueChanged, this, [this, form, places = _textPlaces(entree)](const QString& key) {
        if (_showing) return;
        for (const auto& [k, place] : places)
            if (k == key) *place = form->text(key);
    });
}

// ---- load ---------------------------------------------------------------------------------

void StockManagementScreen::_charger() {
    _user = _auth.getCurrentUser();
    _access = stock::hasAccess(_user);
    if (!_access) {
        showRestricted(QString(), stock::refusalText());
        _showTab();
        return;
    }
    ModuleList<MouvementStock>::_charger();
    _showTab();
}

// The products and the history, read on the reads' worker while the loading page shows.
void StockManagementScreen::_startLoad(int generation, ListPeriod) {
    _companyId = _auth.getCompanyId();
    if (!_reportButton) _reportButton = titleBar()->addAction(KesoruIcon::Print, kReportTooltip, [this] { _genererRapportPdf(); });
    if (!_companyId) {
        worker_read::dispose(std::exchange(_products, {}));
        _finishLoad(generation, {});
        _showForms();
        return;
    }
    _readOnWorker<StockLu>(
        generation,
        [companyId = *_companyId](DatabaseService& db) {
            try {
                return stock::lire(companyId, db);
            } catch (const std::exception& e) {
                log(QStringLiteral("❌ Erreur chargement stock: ") + QString::fromUtf8(e.what()));
                throw std::runtime_error(std::string("❌ ") + e.what());
            }
        },
        [this](StockLu lu) { return _shown(std::move(lu)); });
}

std::vector<MouvementStock> StockManagementScreen::_shown(StockLu lu) {
    worker_read::dispose(std::exchange(_products, std::move(lu.products)));
    _showForms();
    return std::move(lu.movements);
}

// "Actualiser": read again behind the rows shown, which a failed read leaves in place.
void StockManagementScreen::_rechargerApresMouvement() {
    if (!_companyId) return;
    const int generation = _beginLoad(true);
    auto reading = readOnWorker<Relu>([companyId = *_companyId, marks = _marksReader()](DatabaseService& db) {
        Relu read;
        read.lu = stock::lire(companyId, db);
        read.marks = marks(db);
        return read;
    });
    run(relire(std::move(reading)), QString(), [this, generation](Relu relu) {
        if (!relu.lu) {
            SnackBar::error(this, relu.error);
            return;
        }
        if (!_isCurrentLoad(generation)) {
            worker_read::dispose(std::move(*relu.lu));
            return;
        }
        _setRowsWithMarks(_shown(std::move(*relu.lu)), std::move(relu.marks));
    });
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
    _showSaving();
}

void StockManagementScreen::_showSaving() {
    const auto show = [this](RecordForm* form, const QString& label) {
        form->saveButton()->setText(_saving ? QStringLiteral("Enregistrement...") : label);
        form->saveButton()->setEnabled(!_saving);
    };
    show(_entreeForm, kEntreeSave);
    show(_sortieForm, kSortieSave);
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
    editRows([&](std::vector<MouvementStock>& rows) {
        rows.insert(rows.begin(), stock::mouvement(m.row, _products, MovementOwners(_products)));
    });
    _afterRows();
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

void StockManagementScreen::_setReporting(bool reporting) {
    _reporting = reporting;
    if (_reportButton) _reportButton->setEnabled(!reporting);
}

// The period's movements (a hundred thousand rows in a busy month) are read and added up on a
// worker, then laid out on a worker: this thread only receives the report's lines, the button
// held meanwhile.
void StockManagementScreen::genererRapport(const QDate& debut, const QDate& fin) {
    if (_reporting || !_companyId) return;
    _setReporting(true);
    const auto clear = [this] { _setReporting(false); };
    auto handedOn = std::make_shared<bool>(false);
    run(lireRapport(*_companyId, debut, fin), QString(),
        [this, debut, fin, clear, handedOn](std::optional<RapportLu> lu) {
            if (!lu) return;
            if (lu->lignes.empty()) {
                _snack(QStringLiteral("Aucun mouvement sur cette période"));
                return;
            }
            *handedOn = true;
            const QString fileName = stock::rapportFileName(debut, fin);
            run(reportStep(stock::buildRapport(std::move(lu->company), std::move(lu->lignes), debut, fin)), QString(),
                [this, fileName, clear](std::optional<QByteArray> pdf) {
                    if (!pdf) {
                        clear();
                        return;
                    }
                    run(reportStep(printShareService().sharePdf(this, std::move(*pdf), fileName)), QString(), [](bool) {},
                        clear);
                });
        },
        [handedOn, clear] {
            if (!*handedOn) clear();
        });
}

// ---- showing ------------------------------------------------------------------------------

void StockManagementScreen::_showForms() {
    _showing = true;
    const auto productText = [](const std::optional<Product>& p) { return p ? p->name : QStringLiteral("Sélectionner..."); };
    _entreeProduct->setText(productText(_entree.product) + QStringLiteral("  ▾"));
    markEmpty(_entreeProduct, !_entree.product);
    for (const auto& [key, place] : _textPlaces(true)) put(_entreeForm, key, *place);
    _expiry->setText(_entree.expiry ? QStringLiteral("Péremption: ") + stock::formatDate(*_entree.expiry)
                                    : QStringLiteral("Date de péremption (optionnelle)"));
    markEmpty(_expiry, !_entree.expiry);

    _sortieProduct->setText(productText(_sortie.product) + QStringLiteral("  ▾"));
    markEmpty(_sortieProduct, !_sortie.product);
    for (const auto& [key, place] : _textPlaces(false)) put(_sortieForm, key, *place);
    _disponible->setVisible(_sortie.product.has_value());
    if (_sortie.product) _disponible->setText(QStringLiteral("Disponible: ") + Product::formatQuantity(_sortie.product->stock));
    _fifo->setChecked(_sortie.method != QLatin1String("lifo"));
    _lifo->setChecked(_sortie.method == QLatin1String("lifo"));
    _showing = false;
}

// While loading, refused or failed only the frame's page shows; then the chosen tab: a form, or
// the history's pages.
void StockManagementScreen::_showTab() {
    const bool content = !isLoading() && !isRestricted() && !isErrorShown();
    const bool form = content && _tabs->currentIndex() != kHistoryTab;
    _top->setVisible(content);
    if (form) _formPages->setCurrentIndex(_tabs->currentIndex());
    _formPages->setVisible(form);
    pagesArea()->setVisible(!form);
}

void StockManagementScreen::_afterRows() {
    const int64_t pending = stock::pendingCount(rows());
    _pendingStrip->setVisible(pending > 0);
    _pending->setText(stock::pendingText(pending));
    _showTab();
}

void StockManagementScreen::_applyTheme() {
    ModuleList<MouvementStock>::_applyTheme();
    _restyle();
}

void StockManagementScreen::resizeEvent(QResizeEvent* event) {
    ModuleList<MouvementStock>::resizeEvent(event);
    _restyle();
}

void StockManagementScreen::_restyle() {
    const bool dark = usesDarkPalette();
    if (_formsDark == dark) return;
    _formsDark = dark;
    _buildForms();
    _showForms();
    _showTab();
    const KesoruDesktopPalette pal(dark);
    const QString css =
        QStringLiteral("#formContent, QScrollArea { background: transparent; }"
                       "QTabBar::tab { color: %1; padding: 10px 22px; background: transparent; }"
                       "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; }")
            .arg(styleColor(pal.mutedText()), styleColor(pal.accent()));
    _top->setStyleSheet(css);
    _formPages->setStyleSheet(css);
    _pendingStrip->setStyleSheet(QStringLiteral("#pendingStrip { %1 border-radius: 8px; }").arg(styles::toneBox(StatusTone::Warning, dark)));
    _pending->setStyleSheet(styles::toneText(StatusTone::Warning, dark, true));
    _pendingMark->setPixmap(materialIconPixmap(QStringLiteral("sync_problem"), toneColors(StatusTone::Warning, dark).text, 18,
                                               devicePixelRatioF()));
}

} // namespace kesoru
