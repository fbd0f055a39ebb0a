#include "screens/catalogue/stock_management_screen.h"

#include "app/navigator.h"
#include "core/clock.h"
#include "core/log.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/sync/sync_service.h"
#include "theme/kesoru_theme.h"
#include "theme/material_icon.h"
#include "widgets/busy_button.h"
#include "widgets/chooser_sheet.h"
#include "widgets/date_range_dialog.h"
#include "widgets/desktop_print_share_service.h"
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

const QString kTitle = QStringLiteral("Gestion de stock");
const QString kOffline = QStringLiteral("Mode hors ligne - les entrées/sorties restent enregistrées localement et seront "
                                        "synchronisées automatiquement au retour de la connexion");
const QString kReportTooltip = QStringLiteral("Rapport de stock PDF");
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kOrange(0xEF, 0x6C, 0x00);
const QColor kRed(0xD3, 0x2F, 0x2F);
const QColor kBlue(0x19, 0x76, 0xD2);

enum Page { LoadingPage, RefusalPage, ContentPage };

QString cssColor(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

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

QScrollArea* formPage(QVBoxLayout*& col) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("formContent"));
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 16, 16, 24);
    auto* host = new QWidget(content);
    host->setMaximumWidth(720);
    col = new QVBoxLayout(host);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    centre->addWidget(host, 1);
    scroll->setWidget(content);
    return scroll;
}

struct KindLook {
    QString icon;
    QColor color;
};

KindLook lookOf(const QString& type) {
    if (type == QLatin1String("in")) return {QStringLiteral("arrow_circle_up"), kGreen};
    if (type == QLatin1String("out")) return {QStringLiteral("arrow_circle_down"), kBlue};
    if (type == QLatin1String("loss")) return {QStringLiteral("warning"), kOrange};
    if (type == QLatin1String("damage")) return {QStringLiteral("broken_image"), kRed};
    return {QStringLiteral("help"), QColor(0x9E, 0x9E, 0x9E)};
}

// One movement card: the kind's icon, the product, the kind, quantity and date, the cloud.
class HistoryDelegate : public QStyledItemDelegate {
public:
    HistoryDelegate(const StockManagementScreen* screen, QObject* parent) : QStyledItemDelegate(parent), _screen(screen) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {300, 70}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const bool desktop = _screen->isDesktopLayout();
        const KesoruDesktopPalette pal = _screen->modulePalette();
        const QRectF box = QRectF(option.rect).adjusted(12, 4, -12, -4);
        p->setPen(QPen(desktop ? pal.border() : QColor(0xE2, 0xE8, 0xF0), 1));
        p->setBrush(desktop ? pal.card() : QColor(Qt::white));
        p->drawRoundedRect(box, 10, 10);
        const KindLook look = lookOf(index.data(StockHistoriqueModel::TypeRole).toString());
        paintMaterialIcon(*p, QRectF(box.left() + 14, box.center().y() - 14, 28, 28), look.icon, look.color);
        const QRectF text(box.left() + 56, box.top() + 8, box.width() - 56 - 48, box.height() - 16);
        p->setPen(desktop ? pal.text() : QColor(0x0F, 0x17, 0x2A));
        p->setFont(kesoruFont(14, QFont::DemiBold));
        p->drawText(QRectF(text.left(), text.top(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(StockHistoriqueModel::TitleRole).toString());
        p->setPen(desktop ? pal.mutedText() : QColor(0x64, 0x74, 0x8B));
        p->setFont(kesoruFont(12));
        p->drawText(QRectF(text.left(), text.center().y(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(StockHistoriqueModel::SubtitleRole).toString());
        const bool synced = index.data(StockHistoriqueModel::SyncedRole).toBool();
        paintMaterialIcon(*p, QRectF(box.right() - 38, box.center().y() - 12, 24, 24),
                          synced ? QStringLiteral("cloud_done") : QStringLiteral("cloud_upload"), synced ? kGreen : kOrange);
        p->restore();
    }

private:
    const StockManagementScreen* _screen;
};

} // namespace

StockManagementScreen::StockManagementScreen(QString mode, QWidget* parent) : KesoruScreen(parent), _mode(std::move(mode)) {
    setObjectName(QStringLiteral("StockManagementScreen"));
    setFont(kesoruFont(14));
    setPaintsPageBackground(false);
    const ModuleFrame frame = buildModuleFrame(*this, kTitle);
    _titleBar = frame.titleBar;
    _pages = frame.pages;

    _refusal = new QLabel(stock::refusalText(), _pages);
    _refusal->setObjectName(QStringLiteral("refusalText"));
    _refusal->setAlignment(Qt::AlignCenter);
    _refusal->setWordWrap(true);
    _refusal->setMargin(32);
    _refusal->setFont(kesoruFont(16, QFont::Medium));
    _pages->addWidget(_refusal);

    auto* content = new QWidget(_pages);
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
    _pages->addWidget(content);
    _pages->setCurrentIndex(LoadingPage);
    _showForms();
    _restyle();
}

StockManagementScreen::~StockManagementScreen() = default;

const std::vector<Json>& StockManagementScreen::movements() const { return _history->rows(); }

QString StockManagementScreen::refusalText() const { return _pages->currentIndex() == RefusalPage ? _refusal->text() : QString(); }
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
    QScrollArea* page = formPage(col);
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
    _expiry->setIcon(materialIcon(QStringLiteral("calendar_today"), QColor(0x64, 0x74, 0x8B)));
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
    QScrollArea* page = formPage(col);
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
    mark->setPixmap(materialIconPixmap(QStringLiteral("sync_problem"), kOrange, 18, devicePixelRatioF()));
    strip->addWidget(mark);
    _pending = new QLabel(_pendingStrip);
    _pending->setObjectName(QStringLiteral("pendingText"));
    _pending->setFont(kesoruFont(12, QFont::Medium));
    strip->addWidget(_pending, 1);
    col->addWidget(_pendingStrip);
    _history = new StockHistoriqueModel(this);
    _historyView = new QListView(list);
    _historyView->setObjectName(QStringLiteral("historyList"));
    _historyView->setModel(_history);
    _historyView->setItemDelegate(new HistoryDelegate(this, _historyView));
    _historyView->setUniformItemSizes(true);
    _historyView->setFrameShape(QFrame::NoFrame);
    _historyView->setSelectionMode(QAbstractItemView::NoSelection);
    _historyView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _historyView->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    col->addWidget(_historyView, 1);
    _historyPages->addWidget(list);
    return _historyPages;
}

// ---- load ---------------------------------------------------------------------------------

void StockManagementScreen::_charger() {
    _loading = true;
    _pages->setCurrentIndex(LoadingPage);
    StockChargement loaded;
    try {
        loaded = stock::charger(_auth, DatabaseService::instance());
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("❌ ") + QString::fromUtf8(e.what());
        log(QStringLiteral("❌ Erreur chargement stock: ") + QString::fromUtf8(e.what()));
        _loading = false;
        _refusal->setText(text);
        _refusal->setStyleSheet(QStringLiteral("color: #D32F2F;"));
        _pages->setCurrentIndex(RefusalPage);
        return;
    }
    _refusal->setText(stock::refusalText());
    _refusal->setStyleSheet(QString());
    _user = std::move(loaded.user);
    _access = loaded.access;
    _companyId = loaded.companyId;
    _products = std::move(loaded.products);
    _history->setRows(std::move(loaded.movements), _products);
    _loading = false;
    if (_access) {
        _reportButton = _titleBar->actionButton(kReportTooltip);
        if (!_reportButton) {
            _titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Actualiser"), [this] { _rechargerApresMouvement(); });
            _reportButton = _titleBar->addAction(KesoruIcon::Print, kReportTooltip, [this] { _genererRapportPdf(); });
        }
    }
    _pages->setCurrentIndex(_access ? ContentPage : RefusalPage);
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
    auto products = std::make_shared<const std::vector<Product>>(_products);
    std::vector<ChooserItem> items;
    items.reserve(products->size());
    for (const Product& p : *products) items.push_back({p.name, stock::pickerSubtitle(p)});
    ChooserSheet::Options options;
    options.title = QStringLiteral("Choisir un produit");
    options.emptyText = QStringLiteral("Aucun produit");
    options.heightFraction = 0.7;
    run(ChooserSheet::choose(this, options, std::move(items)), QString(), [this, entree, products](std::optional<int> i) {
        if (!i) return;
        if (entree) _entree.product = products->at(size_t(*i));
        else _sortie.product = products->at(size_t(*i));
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
    if (_saving) return;
    if (const auto refused = stock::verifierEntree(_entree)) {
        _snack(*refused);
        return;
    }
    if (!_companyId) return;
    _setSaving(true);
    try {
        const MouvementEnregistre done =
            stock::enregistrerEntree(_entree, _user, *_companyId, Clock::now(), DatabaseService::instance());
        _entree = EntreeFormulaire{};
        _showForms();
        _snack(QStringLiteral("Stock ajouté ✅"));
        _appliquerMouvementLocalement(done);
        run(SyncService::syncStockOnly(), QString());
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur entrée de stock: ") + QString::fromUtf8(e.what()));
    }
    _setSaving(false);
}

void StockManagementScreen::_submitSortie() {
    if (_saving) return;
    if (const auto refused = stock::verifierSortie(_sortie)) {
        _snack(*refused);
        return;
    }
    if (!_companyId) return;
    _setSaving(true);
    try {
        const MouvementEnregistre done =
            stock::enregistrerSortie(_sortie, _user, *_companyId, Clock::now(), DatabaseService::instance());
        _sortie.product.reset();
        _sortie.quantite.clear();
        _sortie.destination.clear();
        _sortie.notes.clear();
        _showForms();
        _snack(QStringLiteral("Stock sorti ✅"));
        _appliquerMouvementLocalement(done);
        run(SyncService::syncStockOnly(), QString());
    } catch (const StockInsuffisant& refused) {
        // The stock fell behind the screen's back: show the stored figure from now on.
        for (Product& p : _products)
            if (_sortie.product && p.id == _sortie.product->id) p.stock = refused.disponible();
        if (_sortie.product) _sortie.product->stock = refused.disponible();
        _showForms();
        _snack(refused.message());
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur sortie de stock: ") + QString::fromUtf8(e.what()));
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
    auto flow = [](QPointer<StockManagementScreen> self, Json company, std::vector<RapportStockLigne> lignes, QDate debut,
                   QDate fin) -> QCoro::Task<void> {
        try {
            auto build = stock::buildRapport(std::move(company), std::move(lignes), debut, fin);
            const QByteArray pdf = co_await build;
            if (!self) co_return;
            auto sharing = printShareService().sharePdf(self.data(), pdf, stock::rapportFileName(debut, fin));
            co_await sharing;
        } catch (const std::exception& e) {
            // The report failed: the button comes back, nothing is shown.
            log(QStringLiteral("❌ Erreur rapport de stock: ") + QString::fromUtf8(e.what()));
        }
    };
    run(flow(QPointer<StockManagementScreen>(this), std::move(company), std::move(lignes), debut, fin), QString(), [] {},
        [this] {
            _reporting = false;
            if (_reportButton) _reportButton->setEnabled(true);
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
    const int64_t pending = stock::pendingCount(_history->rows());
    _pendingStrip->setVisible(pending > 0);
    _pending->setText(stock::pendingText(pending));
    _historyPages->setCurrentIndex(_history->rowCount() > 0 ? 1 : 0);
}

void StockManagementScreen::_restyle() {
    const bool desktop = isDesktopLayout();
    _lastDesktop = desktop;
    const KesoruDesktopPalette pal = modulePalette();
    const QColor text = desktop ? pal.text() : QColor(0x0F, 0x17, 0x2A);
    const QColor muted = desktop ? pal.mutedText() : QColor(0x47, 0x55, 0x69);
    const QColor fieldBg = desktop ? pal.card() : QColor(Qt::white);
    const QColor border = desktop ? pal.border() : QColor(0xCB, 0xD5, 0xE1);
    const QColor accent = desktop ? pal.accent() : kesoruBrandBlue();
    const QColor entree = desktop ? pal.accent() : kGreen;
    const QString css =
        QStringLiteral(
            "#formContent, QScrollArea, QStackedWidget { background: transparent; }"
            "QLabel#fieldLabel { color: %2; } QLabel#fieldHelp { color: %2; } QLabel#refusalText, QLabel#historyEmpty { color: %2; }"
            "QRadioButton { color: %1; spacing: 8px; }"
            "QLineEdit, QPlainTextEdit, QComboBox { background: %3; color: %1; border: 1px solid %4; border-radius: 10px;"
            " padding: 8px 10px; }"
            "QLineEdit:focus, QPlainTextEdit:focus { border-color: %5; }"
            "QComboBox QAbstractItemView { background: white; color: #0F172A; }"
            "QPushButton#entreeProduct, QPushButton#sortieProduct, QPushButton#expiryButton { background: %3; color: %1;"
            " border: 1px solid %4; border-radius: 10px; padding: 10px 12px; text-align: left; }"
            "QPushButton[empty=\"true\"] { color: #9E9E9E; }"
            "QPushButton#entreeSubmit { background: %6; color: white; border: none; border-radius: 12px; padding: 11px 18px; }"
            "QPushButton#sortieSubmit { background: #D32F2F; color: white; border: none; border-radius: 12px; padding: 11px 18px; }"
            "QPushButton#entreeSubmit:disabled, QPushButton#sortieSubmit:disabled { background: #BDBDBD; }"
            "#pendingStrip { background: %7; } QLabel#pendingText { color: #E65100; }"
            "QTabWidget::pane { border: none; } QTabBar::tab { color: %2; padding: 10px 22px; background: transparent; }"
            "QTabBar::tab:selected { color: %5; border-bottom: 2px solid %5; }")
            .arg(cssColor(text), cssColor(muted), cssColor(fieldBg), cssColor(border), cssColor(accent), cssColor(entree),
                 desktop ? QStringLiteral("rgba(239, 108, 0, 40)") : QStringLiteral("#FFF3E0"));
    if (css != styleSheet()) setStyleSheet(css);
    update();
}

void StockManagementScreen::resizeEvent(QResizeEvent* event) {
    KesoruScreen::resizeEvent(event);
    if (isDesktopLayout() != _lastDesktop) _restyle();
}

void StockManagementScreen::paintEvent(QPaintEvent*) { paintModulePage(*this, isDesktopLayout(), isDarkMode()); }

} // namespace kesoru
