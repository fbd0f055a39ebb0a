#include "screens/restaurant/caisse_restaurant_screen.h"

#include "core/clock.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "utils/money_format.h"
#include "utils/print_share_service.h"
#include "documents/restaurant_documents.h"
#include "services/database/worker_read.h"
#include "widgets/flow_layout.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/operation_notice.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

using restaurant::CaisseRestaurant;

namespace caisse_restaurant {

// The tables shown (all, or those the desktop search keeps), one painted tile each.
class TablesModel : public QAbstractListModel {
public:
    explicit TablesModel(CaisseRestaurant& vm, QObject* parent) : QAbstractListModel(parent), _vm(vm) {}
    void refresh(const QString& search) {
        beginResetModel();
        _rows = _vm.tablesFiltrees(search);
        endResetModel();
    }
    int rowCount(const QModelIndex& = {}) const override { return int(_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole) return _vm.tuile(_rows[size_t(index.row())]).titre;
        return {};
    }
    const RestaurantTable& at(int row) const { return _rows.at(size_t(row)); }

private:
    CaisseRestaurant& _vm;
    std::vector<RestaurantTable> _rows;
};

class TileDelegate : public QStyledItemDelegate {
public:
    TileDelegate(CaisseRestaurant& vm, TablesModel& model, QObject* parent)
        : QStyledItemDelegate(parent), _vm(vm), _model(model) {}
    bool dark = false;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {140, 96}; }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const restaurant::Tuile t = _vm.tuile(_model.at(index.row()));
        const KesoruDesktopPalette pal(dark);
        const QRectF r = QRectF(option.rect).adjusted(4, 4, -4, -4);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(r, 10, 10);
        const QColor occupied = toneSolid(StatusTone::Success, dark);
        p->fillPath(path, t.occupee ? occupied : pal.card());
        p->setPen(QPen(t.selectionnee ? pal.accent() : (t.occupee ? occupied : pal.border()), t.selectionnee ? 3 : 1));
        p->drawPath(path);
        const QColor ink = t.occupee ? QColor(Qt::white) : pal.text();
        p->setPen(ink);
        p->setFont(kesoruFont(14, QFont::Bold));
        const QFontMetrics fm(p->font());
        p->drawText(r.adjusted(6, 8, -6, 0), Qt::AlignHCenter | Qt::AlignTop, fm.elidedText(t.titre, Qt::ElideRight, int(r.width()) - 12));
        p->setFont(kesoruFont(13));
        p->drawText(r.adjusted(6, 34, -6, 0), Qt::AlignHCenter | Qt::AlignTop, t.montant);
        p->setFont(kesoruFont(11));
        p->drawText(r.adjusted(6, 58, -6, 0), Qt::AlignHCenter | Qt::AlignTop,
                    QFontMetrics(p->font()).elidedText(t.ligne, Qt::ElideRight, int(r.width()) - 12));
        if (t.selectionnee) {
            const QRectF mark(r.right() - 20, r.top() + 4, 16, 16);
            p->setBrush(pal.accent());
            p->setPen(Qt::NoPen);
            p->drawEllipse(mark);
            p->setPen(QPen(Qt::white, 2));
            p->drawLine(QPointF(mark.left() + 4, mark.center().y()), QPointF(mark.center().x() - 1, mark.bottom() - 4));
            p->drawLine(QPointF(mark.center().x() - 1, mark.bottom() - 4), QPointF(mark.right() - 3, mark.top() + 4));
        }
        p->restore();
    }

private:
    CaisseRestaurant& _vm;
    TablesModel& _model;
};

// The products the search keeps, as indices into the desk's loaded list (10,000 rows: the view
// paints only what is on screen).
class ProductsModel : public QAbstractListModel {
public:
    explicit ProductsModel(CaisseRestaurant& vm, QObject* parent) : QAbstractListModel(parent), _vm(vm) {}
    void refresh(const QString& search) {
        beginResetModel();
        _rows.clear();
        const QString q = search.trimmed().toLower();
        const auto& all = _vm.products();
        for (size_t i = 0; i < all.size(); ++i)
            if (q.isEmpty() || all[i].name.toLower().contains(q)) _rows.push_back(i);
        endResetModel();
    }
    void redraw() {
        if (!_rows.empty()) emit dataChanged(index(0), index(int(_rows.size()) - 1));
    }
    int rowCount(const QModelIndex& = {}) const override { return int(_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole) return at(index.row()).name;
        return {};
    }
    const Product& at(int row) const { return _vm.products().at(_rows.at(size_t(row))); }

private:
    CaisseRestaurant& _vm;
    std::vector<size_t> _rows;
};

bool outOfStock(const Product& p) { return p.nature != QLatin1String("service") && p.stock <= 0; }

class ProductDelegate : public QStyledItemDelegate {
public:
    ProductDelegate(CaisseRestaurant& vm, ProductsModel& model, QObject* parent)
        : QStyledItemDelegate(parent), _vm(vm), _model(model) {}
    bool dark = false;
    std::function<void(int row, bool add)> onTap;
    static QRect plusRect(const QRect& r) { return {r.right() - 44, r.center().y() - 16, 36, 32}; }
    static QRect minusRect(const QRect& r) { return {r.right() - 124, r.center().y() - 16, 36, 32}; }
    static QRect modifierRect(const QRect& r) { return {r.right() - 104, r.center().y() - 16, 96, 32}; }

    // Narrow on purpose: the list gives each row the viewport's width.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {160, 80}; }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Product& prod = _model.at(index.row());
        const int64_t q = prod.id ? _vm.quantiteDans(*prod.id) : 0;
        const KesoruDesktopPalette pal(dark);
        const QRect r = option.rect.adjusted(4, 3, -4, -3);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(r), 8, 8);
        p->fillPath(path, q > 0 ? pal.accentTint(0.15) : pal.card());
        p->setPen(QPen(q > 0 ? toneSolid(StatusTone::Success, dark) : pal.border(), q > 0 ? 2 : 1));
        p->drawPath(path);
        const QRect text = r.adjusted(12, 6, -132, -6);
        p->setPen(pal.text());
        p->setFont(kesoruFont(14, QFont::Bold));
        p->drawText(text, Qt::AlignLeft | Qt::AlignTop, QFontMetrics(p->font()).elidedText(prod.name, Qt::ElideRight, text.width()));
        p->setFont(kesoruFont(12));
        QString second = restaurant::prixProduit(prod);
        if (prod.barcode && !prod.barcode->isEmpty()) second = *prod.barcode + QStringLiteral("  ·  ") + second;
        p->setPen(pal.mutedText());
        p->drawText(text.adjusted(0, 22, 0, 0), Qt::AlignLeft | Qt::AlignTop, second);
        QString third;
        if (prod.nature != QLatin1String("service")) {
            if (outOfStock(prod)) {
                p->setPen(toneSolid(StatusTone::Danger, dark));
                third = QStringLiteral("Rupture");
            } else {
                third = QStringLiteral("Stock: ") + prod.formattedStock();
            }
        }
        if (q > 0) third += (third.isEmpty() ? QString() : QStringLiteral("   ")) + QStringLiteral("Commandé: ") + QString::number(q);
        p->drawText(text.adjusted(0, 42, 0, 0), Qt::AlignLeft | Qt::AlignTop, third);
        const auto button = [&](const QRect& b, const QString& label, bool enabled) {
            p->setPen(QPen(enabled ? pal.accent() : pal.border(), 1));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(b, 6, 6);
            p->setPen(enabled ? pal.accent() : pal.mutedText());
            p->setFont(kesoruFont(13, QFont::Bold));
            p->drawText(b, Qt::AlignCenter, label);
        };
        if (q == 0) {
            button(modifierRect(r), QStringLiteral("Modifier"), !outOfStock(prod));
        } else {
            button(minusRect(r), QStringLiteral("−"), true);
            p->setPen(pal.text());
            p->setFont(kesoruFont(14, QFont::Bold));
            p->drawText(QRect(r.right() - 88, r.top(), 44, r.height()), Qt::AlignCenter, QString::number(q));
            button(plusRect(r), QStringLiteral("+"), !outOfStock(prod));
        }
        p->restore();
    }
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (event->type() != QEvent::MouseButtonRelease || !onTap) return false;
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QRect r = option.rect.adjusted(4, 3, -4, -3);
        const Product& prod = _model.at(index.row());
        const bool inCart = prod.id && _vm.quantiteDans(*prod.id) > 0;
        if (!inCart && modifierRect(r).contains(at)) onTap(index.row(), true);
        else if (inCart && plusRect(r).contains(at)) onTap(index.row(), true);
        else if (inCart && minusRect(r).contains(at)) onTap(index.row(), false);
        else return false;
        return true;
    }

private:
    CaisseRestaurant& _vm;
    ProductsModel& _model;
};

StatusTone toneOf(const QString& tone) {
    if (tone == QLatin1String("green")) return StatusTone::Success;
    if (tone == QLatin1String("deeporange")) return StatusTone::Warning;
    if (tone == QLatin1String("bluegrey")) return StatusTone::Info;
    return StatusTone::Neutral;
}

// Labels of the screen's own inside a form take the form's palette.
void inked(QWidget* w, const RecordForm* form) {
    w->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(KesoruDesktopPalette(form->isDark()).text().name(QColor::HexArgb)));
}

std::vector<std::pair<QString, QString>> devises() {
    return {{QStringLiteral("CDF"), QStringLiteral("FC")}, {QStringLiteral("USD"), QStringLiteral("USD")}};
}

} // namespace caisse_restaurant

using namespace caisse_restaurant;

CaisseRestaurantScreen::CaisseRestaurantScreen(QWidget* parent)
    : ModuleList<RestaurantOrder>({.title = QStringLiteral("Caisse Restaurant"),
                                   .objectName = QStringLiteral("CaisseRestaurantScreen"),
                                   .search = false,
                                   .filterChips = false,
                                   .emptyText = QStringLiteral("Aucune commande en attente"),
                                   .noMatchText = QStringLiteral("Aucune commande en attente")},
                                  parent),
      _vm(std::make_unique<CaisseRestaurant>()) {
    _tabs = new QTabBar(this);
    _tabs->setObjectName(QStringLiteral("caisseTabs"));
    _tabs->addTab(QStringLiteral("Commandes Serveurs"));
    _tabs->addTab(QStringLiteral("Vente Directe"));
    _tabs->setExpanding(true);
    frameLayout()->insertWidget(1, _tabs);
    connect(_tabs, &QTabBar::currentChanged, this, [this](int i) { _showTab(i); });
    if (menuButton()) menuButton()->setToolTip(QStringLiteral("Addition, pro forma, factures, historique, rapport"));

    setTwoStepLoader<ProduitsLus>([](ListPeriod) { return _lireProduits(); },
                                  [this](ProduitsLus lus) { return _lireDesk(std::move(lus)); });
    setFormatter([this](const RestaurantOrder& o) {
        CardView c;
        c.title = QStringLiteral("Table ") + (o.tableNumero && !o.tableNumero->isEmpty() ? *o.tableNumero : QStringLiteral("-"));
        if (o.clientName && !o.clientName->isEmpty()) c.subtitle = *o.clientName;
        c.icon = QStringLiteral("receipt_long");
        c.badges.push_back({o.status, StatusTone::Neutral});
        if (o.kitchenStatus && !o.kitchenStatus->isEmpty()) {
            const restaurant::Badge b = restaurant::badgeCuisine(*o.kitchenStatus);
            c.badges.push_back({b.text, toneOf(b.tone)});
        }
        for (const RestaurantOrderItem& it : o.items)
            c.lines << QString::number(it.quantity) + QStringLiteral(" x ") + it.productName.value_or(QStringLiteral("Produit"));
        c.amount = money::fixe(o.totalAmount, o.currencyCode == QLatin1String("USD") ? 2 : 0) +
                   (o.currencyCode == QLatin1String("USD") ? QStringLiteral(" USD") : QStringLiteral(" FC"));
        if (!o.sentToKitchen())
            c.buttons.push_back({QStringLiteral("cuisine"), QStringLiteral("Cuisine"), true,
                                 !(o.serverId && _vm->envoiEnCours(*o.serverId))});
        c.buttons.push_back({QStringLiteral("payer"), QStringLiteral("Payer"), true, true});
        return c;
    });
    onAction(QStringLiteral("cuisine"), [this](const RestaurantOrder& o) { run(_vm->_envoyerCuisine(o), QString()); });
    onAction(QStringLiteral("payer"), [this](const RestaurantOrder& o) { openPayerDialog(o); });

    addMenuAction(QStringLiteral("Addition"), [this] { choisirCommandePuisGenererAddition(); });
    addMenuAction(QStringLiteral("Pro forma"), [this] { genererProFormaVenteDirecte(); });
    addMenuAction(QStringLiteral("Factures"), [this] {
        if (Navigator* nav = Navigator::of(this)) (void)nav->pushNamed(QStringLiteral("/historique_ventes"));
    });
    const auto rapport = [this] {
        if (Navigator* nav = Navigator::of(this)) (void)nav->pushNamed(QStringLiteral("/cash_report"));
    };
    addMenuAction(QStringLiteral("Historique"), rapport);
    addMenuAction(QStringLiteral("Rapport"), rapport);

    connect(_vm.get(), &CaisseRestaurant::changed, this, &CaisseRestaurantScreen::_onChanged);
    connect(_vm.get(), &CaisseRestaurant::message, this, &CaisseRestaurantScreen::_onMessage);
    connect(_vm.get(), &CaisseRestaurant::ouvrirFacture, this, [this](int64_t id) {
        if (Navigator* nav = Navigator::of(this)) (void)nav->pushNamed(RouteTable::kFacture, QVariant::fromValue<qint64>(id));
    });
    if (refreshButton()) {
        refreshButton()->disconnect(this);
        connect(refreshButton(), &QToolButton::clicked, this, [this] { run(_vm->_refresh(), QString()); });
    }
    _buildVenteDirecte();
    _showTab(0);
}

CaisseRestaurantScreen::~CaisseRestaurantScreen() { _vm->arreter(); }

void CaisseRestaurantScreen::_charger() {
    ModuleListScreen::_charger();
    _vm->demarrer();
}

QCoro::Task<CaisseRestaurantScreen::ProduitsLus> CaisseRestaurantScreen::_lireProduits() {
    ProduitsLus out;
    try {
        out.session = restaurant::CaisseRestaurant::_preparer();
        if (out.session.companyId) {
            // Every product of the branch, sorted by name: too long a read for this thread.
            QCoro::Task<std::vector<Product>> reading = readOnWorker<std::vector<Product>>(
                [session = out.session](DatabaseService& db) { return restaurant::CaisseRestaurant::_lireProduits(db, session); });
            out.products = co_await reading;
        }
    } catch (const std::exception& e) {
        out.erreur = QString::fromUtf8(e.what());
    }
    co_return out;
}

std::vector<RestaurantOrder> CaisseRestaurantScreen::_lireDesk(ProduitsLus lus) {
    try {
        if (lus.erreur) throw std::runtime_error(lus.erreur->toStdString());
        _vm->_charger(lus.session, std::move(lus.products));
    } catch (const std::exception& e) {
        SnackBar::error(this, QStringLiteral("❌ ") + QString::fromUtf8(e.what()));
        throw;
    }
    _ordersSignature.clear();
    _redrawDirect();
    return _vm->orders();
}

int CaisseRestaurantScreen::currentTab() const { return _tabs->currentIndex(); }
void CaisseRestaurantScreen::setCurrentTab(int index) { _tabs->setCurrentIndex(index); }

void CaisseRestaurantScreen::_showTab(int index) {
    pagesArea()->setVisible(index == 0);
    _direct->setVisible(index == 1);
    if (index == 1) _arrange();
}

void CaisseRestaurantScreen::_onMessage(const QString& text, StatusTone ton) {
    switch (ton) {
    case StatusTone::Info: _annoncer(text); break; // a ready order, told in turn
    default: SnackBar::inTone(this, text, ton); break;
    }
}

void CaisseRestaurantScreen::_annoncer(const QString& text) {
    _annonces.push_back(text);
    if (!_annonceEnCours) _annonceSuivante();
}

void CaisseRestaurantScreen::_annonceSuivante() {
    _annonceEnCours = !_annonces.empty();
    if (!_annonceEnCours) return;
    const QString text = _annonces.front();
    _annonces.pop_front();
    SnackBar* strip = SnackBar::warning(this, text, std::chrono::milliseconds(5000));
    // The next one once this strip is gone: its time ran out, or another message took its place.
    connect(strip, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, [this] { _annonceSuivante(); }); });
}

void CaisseRestaurantScreen::_onChanged() {
    if (refreshButton()) refreshButton()->setEnabled(!_vm->refreshing());
    // The cards follow the mirror between loads (ticks, a kitchen request under way).
    if (!_vm->loading()) {
        QString sig;
        for (const RestaurantOrder& o : _vm->orders())
            sig += QString::number(o.serverId.value_or(-1)) + o.status + o.kitchenStatus.value_or(QString()) +
                   QString::number(o.totalAmount) +
                   (o.serverId && _vm->envoiEnCours(*o.serverId) ? QStringLiteral("b;") : QStringLiteral(";"));
        if (sig != _ordersSignature && isLoaded() && !isLoading()) {
            _ordersSignature = sig;
            setRows(_vm->orders());
        }
    }
    _redrawDirect();
}

// ---- waiters' orders

RecordFormSheet* CaisseRestaurantScreen::openPayerDialog(const RestaurantOrder& order) {
    const double taux = _vm->usdRate();
    std::vector<RecordField> fields{
        {.key = QStringLiteral("devise"), .label = QStringLiteral("Devise de paiement"), .kind = RecordField::Kind::Choice,
         .choices = {{QStringLiteral("CDF"), QStringLiteral("Francs congolais (FC)")}, {QStringLiteral("USD"), QStringLiteral("Dollars (USD)")}}},
        {.key = QStringLiteral("montant"), .label = QStringLiteral("Montant reçu *"), .kind = RecordField::Kind::Text},
        {.key = QStringLiteral("mode"), .label = QStringLiteral("Mode de paiement"), .kind = RecordField::Kind::Choice,
         .choices = restaurant::modesPaiement()}};
    const QString devise = order.currencyCode == QLatin1String("USD") ? QStringLiteral("USD") : QStringLiteral("CDF");
    Json values = {{"devise", toStd(devise)}, {"montant", toStd(restaurant::texteMontantEnDevise(order, devise, taux))},
                   {"mode", "cash"}};
    const QString title = QStringLiteral("Payer la commande #") + QString::number(order.serverId.value_or(order.id.value_or(0)));
    auto* sheet = RecordFormSheet::open(
        this, {.title = title, .objectName = QStringLiteral("payerDialog"), .saveLabel = QStringLiteral("Confirmer le paiement"),
               .heightFraction = 0.7, .cancelLabel = QStringLiteral("Annuler")},
        std::move(fields), values, [this, order](Json v) -> QCoro::Task<FormErrors> {
            // The sheet saves only while the screen lives; the view model tells the verdict.
            return _vm->payerCommande(order, toQString(v.value("devise", std::string("CDF"))),
                                      toQString(v.value("mode", std::string("cash"))),
                                      v["montant"].is_string() ? toQString(v["montant"].get<std::string>()) : QString());
        });
    // Every payment sheet of the order waits while one of its steps runs.
    operation_notice::bind(sheet->saveButton(), _vm->operation(order.serverId.value_or(order.id.value_or(0))));
    RecordForm* form = sheet->form();
    auto* head = new QWidget(form);
    auto* col = new QVBoxLayout(head);
    col->setContentsMargins(0, 0, 0, 0);
    if (order.clientName && !order.clientName->isEmpty())
        col->addWidget(new QLabel(QStringLiteral("👤 Client : ") + *order.clientName, head));
    auto* total = new QLabel(QStringLiteral("Total : ") + restaurant::montantDevise(order.totalAmount, order.currencyCode), head);
    total->setObjectName(QStringLiteral("payerTotal"));
    total->setFont(kesoruFont(16, QFont::Bold));
    col->addWidget(total);
    inked(head, form);
    form->addHeader(head);
    connect(form, &RecordForm::valueChanged, form, [form, order, taux](const QString& key) {
        if (key != QLatin1String("devise")) return;
        const QString d = form->text(QStringLiteral("devise"));
        form->setValue(QStringLiteral("montant"), toStd(restaurant::texteMontantEnDevise(order, d.isEmpty() ? QStringLiteral("CDF") : d, taux)));
    });
    return sheet;
}

// ---- documents

void CaisseRestaurantScreen::_imprimer(QString name, QByteArray pdf) {
    emit documentBuilt(name, pdf);
    run(PrintShareService::instance().printFinishedPdf(this, pdf, name), QStringLiteral("Erreur impression : "));
}

void CaisseRestaurantScreen::_imprimerAddition(RestaurantOrder order) {
    run(restaurant::buildAdditionPdf(_vm->company(), order), QStringLiteral("Erreur impression : "),
        [this](QByteArray pdf) { _imprimer(QStringLiteral("Addition"), std::move(pdf)); });
}

void CaisseRestaurantScreen::choisirCommandePuisGenererAddition() {
    const auto& orders = _vm->orders();
    if (orders.empty()) {
        SnackBar::warning(this, QStringLiteral("Aucune commande en attente"));
        return;
    }
    if (orders.size() == 1) {
        _imprimerAddition(orders.front());
        return;
    }
    std::vector<std::pair<QString, QString>> choices;
    for (size_t i = 0; i < orders.size(); ++i) {
        const RestaurantOrder& o = orders[i];
        const QString who = o.clientName && !o.clientName->isEmpty() ? *o.clientName : o.status;
        choices.emplace_back(QString::number(i), QStringLiteral("Table ") +
                                                     (o.tableNumero && !o.tableNumero->isEmpty() ? *o.tableNumero : QStringLiteral("-")) +
                                                     QStringLiteral(" — ") + who);
    }
    RecordFormSheet::open(this, {.title = QStringLiteral("Addition pour quelle commande ?"), .objectName = QStringLiteral("additionChoice"),
                                 .saveLabel = QStringLiteral("Imprimer"), .heightFraction = 0.5},
                          {{.key = QStringLiteral("commande"), .label = QStringLiteral("Commande"), .kind = RecordField::Kind::Choice,
                            .choices = choices}},
                          Json{{"commande", "0"}}, [this](Json v) -> QCoro::Task<FormErrors> {
                              const size_t i = size_t(toQString(v.value("commande", std::string("0"))).toLongLong());
                              if (i < _vm->orders().size()) _imprimerAddition(_vm->orders()[i]);
                              return []() -> QCoro::Task<FormErrors> { co_return FormErrors{}; }();
                          });
}

void CaisseRestaurantScreen::_imprimerProForma() {
    run(restaurant::buildProFormaPdf(_vm->proForma(Clock::now())), QStringLiteral("Erreur impression : "),
        [this](QByteArray pdf) { _imprimer(QStringLiteral("Pro forma"), std::move(pdf)); });
}

void CaisseRestaurantScreen::genererProFormaVenteDirecte() {
    if (_vm->_cart().empty()) {
        setCurrentTab(1);
        SnackBar::warning(this, QStringLiteral("Ajoutez des produits dans \"Vente Directe\" pour générer une pro forma"));
        return;
    }
    _imprimerProForma();
}

// ---- direct sale

void CaisseRestaurantScreen::_buildVenteDirecte() {
    _direct = new QWidget(this);
    _direct->setObjectName(QStringLiteral("venteDirecte"));
    frameLayout()->addWidget(_direct, 1);
    _directGrid = new QGridLayout(_direct);
    _directGrid->setContentsMargins(12, 12, 12, 12);
    _directGrid->setSpacing(12);

    _tablesColumn = new QWidget(_direct);
    auto* tcol = new QVBoxLayout(_tablesColumn);
    tcol->setContentsMargins(0, 0, 0, 0);
    auto* tlabel = new QLabel(QStringLiteral("Table <span style='color:%1'>*</span>").arg(toneSolid(StatusTone::Danger).name()), _tablesColumn);
    tlabel->setTextFormat(Qt::RichText);
    tcol->addWidget(tlabel);
    _tableSearch = new QLineEdit(_tablesColumn);
    _tableSearch->setObjectName(QStringLiteral("tableSearch"));
    _tableSearch->setPlaceholderText(QStringLiteral("Rechercher une table..."));
    tcol->addWidget(_tableSearch);
    _tablesModel = new TablesModel(*_vm, this);
    _tablesView = new QListView(_tablesColumn);
    _tablesView->setObjectName(QStringLiteral("tablesView"));
    _tablesView->setViewMode(QListView::IconMode);
    _tablesView->setResizeMode(QListView::Adjust);
    _tablesView->setMovement(QListView::Static);
    _tablesView->setUniformItemSizes(true);
    _tablesView->setSpacing(2);
    _tablesView->setModel(_tablesModel);
    _tablesView->setItemDelegate(new TileDelegate(*_vm, *_tablesModel, _tablesView));
    _tablesView->setFrameShape(QFrame::NoFrame);
    _tablesView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tcol->addWidget(_tablesView, 1);
    connect(_tablesView, &QListView::clicked, this, [this](const QModelIndex& i) { tapTable(i.row()); });
    connect(_tableSearch, &QLineEdit::textChanged, this, [this] { _tablesModel->refresh(_tableSearch->text()); });

    _serveursBox = new QWidget(_direct);
    auto* scol = new QVBoxLayout(_serveursBox);
    scol->setContentsMargins(0, 0, 0, 0);
    auto* slabel = new QLabel(QStringLiteral("Serveur <span style='color:%1'>(facultatif)</span>").arg(hintText(false).name()), _serveursBox);
    slabel->setTextFormat(Qt::RichText);
    scol->addWidget(slabel);
    auto* chips = new QWidget(_serveursBox);
    _serveursChips = new FlowLayout(chips, 6);
    scol->addWidget(chips);

    _productsColumn = new QWidget(_direct);
    auto* pcol = new QVBoxLayout(_productsColumn);
    pcol->setContentsMargins(0, 0, 0, 0);
    pcol->addWidget(new QLabel(QStringLiteral("Produits"), _productsColumn));
    _productSearch = new QLineEdit(_productsColumn);
    _productSearch->setObjectName(QStringLiteral("productSearch"));
    _productSearch->setPlaceholderText(QStringLiteral("Rechercher un produit..."));
    pcol->addWidget(_productSearch);
    _productsModel = new ProductsModel(*_vm, this);
    _productsView = new QListView(_productsColumn);
    _productsView->setObjectName(QStringLiteral("productsView"));
    _productsView->setUniformItemSizes(true);
    _productsView->setModel(_productsModel);
    auto* pdel = new ProductDelegate(*_vm, *_productsModel, _productsView);
    pdel->onTap = [this](int row, bool add) {
        if (add) tapProductAdd(row);
        else tapProductRemove(row);
    };
    _productsView->setItemDelegate(pdel);
    _productsView->setFrameShape(QFrame::NoFrame);
    _productsView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pcol->addWidget(_productsView, 1);
    connect(_productSearch, &QLineEdit::textChanged, this, [this] { _productsModel->refresh(_productSearch->text()); });

    _cartBar = new QPushButton(_direct);
    _cartBar->setObjectName(QStringLiteral("cartBar"));
    _cartBar->setMinimumHeight(48);
    connect(_cartBar, &QPushButton::clicked, this, [this] { openVenteReview(); });

    // The order panel: the desktop's third column.
    _panel = new QWidget(_direct);
    _panel->setObjectName(QStringLiteral("orderPanel"));
    auto* panelCol = new QVBoxLayout(_panel);
    panelCol->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(_panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel takes the page's colours, not the scroll area's own light ground.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    panelCol->addWidget(scroll);
    std::vector<RecordField> fields{
        {.key = QStringLiteral("remiseType"), .label = QStringLiteral("Remise"), .kind = RecordField::Kind::Choice,
         .choices = {{QStringLiteral("percentage"), QStringLiteral("%")}, {QStringLiteral("amount"), QStringLiteral("FC")}}},
        {.key = QStringLiteral("remise"), .label = QString(), .kind = RecordField::Kind::Text, .besidePrevious = true},
        {.key = QStringLiteral("nom"), .label = QStringLiteral("Nom du client *"), .kind = RecordField::Kind::Text, .asTyped = true},
        {.key = QStringLiteral("telephone"), .label = QStringLiteral("Téléphone *"), .kind = RecordField::Kind::Text, .asTyped = true},
        {.key = QStringLiteral("statut"), .label = QStringLiteral("Statut de paiement"), .kind = RecordField::Kind::Choice,
         .choices = {{QStringLiteral("paid"), QStringLiteral("Payé")}, {QStringLiteral("partial"), QStringLiteral("Partiel")},
                     {QStringLiteral("credit"), QStringLiteral("Crédit")}}},
        {.key = QStringLiteral("montant"), .label = QStringLiteral("Montant reçu"), .kind = RecordField::Kind::Text},
        {.key = QStringLiteral("devise"), .label = QStringLiteral("Devise"), .kind = RecordField::Kind::Choice,
         .choices = devises(), .besidePrevious = true},
        {.key = QStringLiteral("mode"), .label = QStringLiteral("Mode de paiement"), .kind = RecordField::Kind::Choice,
         .choices = restaurant::modesPaiement()}};
    _panelForm = new RecordForm(std::move(fields), Json{{"remise", "0"}, {"remiseType", "percentage"}, {"statut", "paid"},
                                                        {"devise", "CDF"}, {"mode", "cash"}},
                                QStringLiteral("Valider la Vente"), isDarkMode(), scroll);
    _panelForm->setObjectName(QStringLiteral("orderPanelForm"));
    scroll->setWidget(_panelForm);
    _panelForm->setAutoFillBackground(false);
    auto* head = new QWidget(_panelForm);
    auto* hcol = new QVBoxLayout(head);
    hcol->setContentsMargins(0, 0, 0, 0);
    _panelTable = new QLabel(head);
    _panelTable->setObjectName(QStringLiteral("panelTable"));
    _panelTable->setFont(kesoruFont(16, QFont::Bold));
    hcol->addWidget(_panelTable);
    hcol->addWidget(new QLabel(QStringLiteral("Serveur (facultatif)"), head));
    _serveurCombo = new QComboBox(head);
    _serveurCombo->setObjectName(QStringLiteral("serveurCombo"));
    hcol->addWidget(_serveurCombo);
    _panelLines = new QLabel(head);
    _panelLines->setObjectName(QStringLiteral("panelLines"));
    _panelLines->setTextFormat(Qt::RichText);
    hcol->addWidget(_panelLines);
    _panelTotals = new QLabel(head);
    _panelTotals->setObjectName(QStringLiteral("panelTotals"));
    _panelTotals->setTextFormat(Qt::RichText);
    hcol->addWidget(_panelTotals);
    _panelForm->addHeader(head);
    _panelBalance = new QLabel(_panelForm);
    _panelBalance->setObjectName(QStringLiteral("panelBalance"));
    _panelBalance->setTextFormat(Qt::RichText);
    _panelForm->addBelow(QStringLiteral("mode"), _panelBalance);
    connect(_serveurCombo, &QComboBox::activated, this, [this](int i) {
        const int64_t id = _serveurCombo->itemData(i).toLongLong();
        std::optional<Serveur> chosen;
        for (const Serveur& s : _vm->serveurs())
            if (s.id == id) chosen = s;
        _vm->setSelectedServeur(chosen);
    });
    connect(_panelForm, &RecordForm::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("statut") && _panelForm->text(key) == QLatin1String("paid")) {
            const auto m = restaurant::calculerMontants(_vm->_cartTotalFc(), _panelForm->text(QStringLiteral("remiseType")),
                                                        restaurant::lireNombre(_panelForm->text(QStringLiteral("remise"))), 0,
                                                        QStringLiteral("CDF"), _vm->usdRate());
            _panelForm->setValue(QStringLiteral("montant"),
                                 toStd(restaurant::montantPayeIntegral(m.net, _panelForm->text(QStringLiteral("devise")), _vm->usdRate())));
        }
        _redrawPanel();
    });
    connect(_panelForm, &RecordForm::saveRequested, this, [this] { submitDesktopVente(); });

    _overlay = new QWidget(_direct);
    _overlay->setObjectName(QStringLiteral("savingOverlay"));
    _overlay->setStyleSheet(QStringLiteral("background: rgba(0,0,0,110);"));
    _overlay->hide();
}

void CaisseRestaurantScreen::_arrange() {
    const bool desktop = isKesoruDesktopWidth(width());
    if (_arrangedOnce && desktop == _desktopArranged) return;
    _arrangedOnce = true;
    _desktopArranged = desktop;
    for (QWidget* w : std::initializer_list<QWidget*>{_tablesColumn, _serveursBox, _productsColumn, _cartBar, _panel}) _directGrid->removeWidget(w);
    for (int c = 0; c < 3; ++c) _directGrid->setColumnStretch(c, 0);
    for (int r = 0; r < 4; ++r) _directGrid->setRowStretch(r, 0);
    if (desktop) {
        _directGrid->addWidget(_tablesColumn, 0, 0);
        _directGrid->addWidget(_productsColumn, 0, 1);
        _directGrid->addWidget(_panel, 0, 2);
        for (int c = 0; c < 3; ++c) _directGrid->setColumnStretch(c, 1);
        _directGrid->setRowStretch(0, 1);
        _serveursBox->hide();
        _cartBar->hide();
        _panel->show();
        _tableSearch->show();
    } else {
        _directGrid->addWidget(_tablesColumn, 0, 0);
        _directGrid->addWidget(_serveursBox, 1, 0);
        _directGrid->addWidget(_productsColumn, 2, 0);
        _directGrid->addWidget(_cartBar, 3, 0);
        _directGrid->setColumnStretch(0, 1);
        _directGrid->setRowStretch(0, 2);
        _directGrid->setRowStretch(2, 3);
        _serveursBox->show();
        _panel->hide();
        _tableSearch->hide();
        _tableSearch->clear();
    }
    _applyTheme();
    _redrawDirect();
}

void CaisseRestaurantScreen::resizeEvent(QResizeEvent* event) {
    ModuleListScreen::resizeEvent(event);
    if (_direct && _direct->isVisible()) _arrange();
    if (_overlay) _overlay->setGeometry(_direct->rect());
}

void CaisseRestaurantScreen::_applyTheme() {
    ModuleListScreen::_applyTheme();
    if (!_direct) return;
    const bool dark = usesDarkPalette();
    const KesoruDesktopPalette pal(dark);
    static_cast<TileDelegate*>(_tablesView->itemDelegate())->dark = dark;
    static_cast<ProductDelegate*>(_productsView->itemDelegate())->dark = dark;
    const QString fg = pal.text().name(QColor::HexArgb);
    const QString bg = dark ? pal.pageBackground().name(QColor::HexArgb) : KesoruDesktopPalette::mobilePageBackground().name(QColor::HexArgb);
    _direct->setStyleSheet(QStringLiteral("#venteDirecte { background: %1; } #venteDirecte QLabel { color: %2; }"
                                          " QListView { background: transparent; }")
                               .arg(bg, fg));
    _panelForm->setDark(dark);
    _cartBar->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 12px; font-weight: bold; }")
                                .arg(pal.accent().name(QColor::HexArgb)));
    _tablesView->viewport()->update();
    _productsView->viewport()->update();
}

void CaisseRestaurantScreen::_redrawDirect() {
    if (!_direct) return;
    // The tiles hold copies of the tables: a tick replaces them, so they are taken again.
    _tablesModel->refresh(_tableSearch->text());
    // A load replaces the products: the rows (indices into them) are made again.
    if (_vm->products().data() != _productsSeen || _vm->products().size() != _productsSeenCount) {
        _productsSeen = _vm->products().data();
        _productsSeenCount = _vm->products().size();
        _productsModel->refresh(_productSearch->text());
    } else {
        _productsView->viewport()->update();
    }

    // Waiter chips (narrow) and the panel's drop-down (desktop) show the table's waiter.
    const std::optional<Serveur> chosen = _vm->_selectedServeur();
    while (QLayoutItem* item = _serveursChips->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Serveur& s : _vm->serveurs()) {
        auto* chip = new QPushButton(restaurant::libelleServeur(s), _serveursChips->parentWidget());
        chip->setCheckable(true);
        chip->setChecked(chosen && chosen->id == s.id);
        connect(chip, &QPushButton::clicked, this, [this, s] {
            const std::optional<Serveur> now = _vm->_selectedServeur();
            _vm->setSelectedServeur(now && now->id == s.id ? std::nullopt : std::optional<Serveur>(s));
        });
        _serveursChips->addWidget(chip);
    }
    _serveurCombo->clear();
    _serveurCombo->addItem(QStringLiteral("Aucun"), QVariant::fromValue<qint64>(-1));
    for (const Serveur& s : _vm->serveurs()) {
        _serveurCombo->addItem(restaurant::libelleServeur(s), QVariant::fromValue<qint64>(s.id.value_or(-2)));
        if (chosen && chosen->id == s.id) _serveurCombo->setCurrentIndex(_serveurCombo->count() - 1);
    }

    int64_t units = 0;
    for (const auto& [id, q] : _vm->_cart()) units += q;
    _cartBar->setText(QStringLiteral("%1   Voir le panier   %2  ›").arg(units).arg(money::fixe(_vm->_cartTotalFc(), 0) + QStringLiteral(" FC")));
    _cartBar->setVisible(!_desktopArranged && !_vm->_cart().empty());
    _overlay->setVisible(_vm->saving());
    if (_vm->saving()) _overlay->raise();
    _panelForm->saveButton()->setEnabled(!_vm->saving());
    _redrawPanel();
}

restaurant::SaisiePaiement CaisseRestaurantScreen::_panelSaisie() const {
    restaurant::SaisiePaiement s;
    s.nom = _panelForm->text(QStringLiteral("nom"));
    s.telephone = _panelForm->text(QStringLiteral("telephone"));
    s.statut = _panelForm->text(QStringLiteral("statut"));
    s.devise = _panelForm->text(QStringLiteral("devise"));
    s.remiseType = _panelForm->text(QStringLiteral("remiseType"));
    s.montant = _panelForm->text(QStringLiteral("montant"));
    s.remise = _panelForm->text(QStringLiteral("remise"));
    s.modePaiement = _panelForm->text(QStringLiteral("mode"));
    return s;
}

void CaisseRestaurantScreen::_redrawPanel() {
    const auto& table = _vm->selectedTable();
    _panelTable->setText(QStringLiteral("🧾 ") +
                         (table ? (table->nom && !table->nom->isEmpty() ? *table->nom : table->numero) : restaurant::kChoisissezTable));
    QString lines;
    if (_vm->_cart().empty()) {
        lines = QStringLiteral("Panier vide");
    } else {
        lines = QStringLiteral("<table width='100%'><tr><th align='left'>Article</th><th>Qté</th><th align='right'>Total</th></tr>");
        for (const auto& [id, q] : _vm->_cart()) {
            const Product* p = _vm->produit(id);
            const QString name = p ? p->name.left(28).toHtmlEscaped() : QStringLiteral("?");
            const double total = p ? restaurant::prixFc(*p, _vm->usdRate()) * double(q) : 0;
            lines += QStringLiteral("<tr><td>%1</td><td align='center'>%2</td><td align='right'>%3</td></tr>")
                         .arg(name).arg(q).arg(money::fixe(total, 0));
        }
        lines += QStringLiteral("</table>");
    }
    _panelLines->setText(lines);
    const restaurant::SaisiePaiement s = _panelSaisie();
    const double taux = _vm->usdRate();
    const auto m = restaurant::calculerMontants(_vm->_cartTotalFc(), s.remiseType, restaurant::lireNombre(s.remise),
                                                restaurant::lireNombre(s.montant), s.devise, taux);
    _panelTotals->setText(QStringLiteral("Total HT : <b>%1 FC</b><br>Total TTC : <b>%2 FC</b>  ≈ %3 USD")
                              .arg(money::fixe(m.total, 0), money::fixe(m.net, 0), money::fixe(m.net / taux, 2)));
    const bool credit = s.statut == QLatin1String("credit");
    _panelForm->setFieldVisible(QStringLiteral("montant"), !credit);
    _panelForm->setFieldVisible(QStringLiteral("devise"), !credit);
    _panelBalance->setVisible(!credit);
    const bool rendu = m.difference >= 0;
    const QString colour = toneSolid(rendu ? StatusTone::Success : StatusTone::Danger).name();
    _panelBalance->setText(QStringLiteral("<span style='color:%1'>%2 : <b>%3 FC</b>  ≈ %4 USD</span>")
                               .arg(colour, rendu ? QStringLiteral("À remettre au client") : QStringLiteral("Reste à payer"),
                                    money::fixe(std::abs(m.difference), 0), money::fixe(std::abs(m.difference) / taux, 2)));
}

void CaisseRestaurantScreen::tapTable(int visibleRow) {
    if (visibleRow < 0 || visibleRow >= _tablesModel->rowCount()) return;
    _vm->choisirTable(_tablesModel->at(visibleRow));
}

void CaisseRestaurantScreen::tapProductAdd(int visibleRow) {
    if (visibleRow < 0 || visibleRow >= _productsModel->rowCount()) return;
    const Product p = _productsModel->at(visibleRow);
    if (outOfStock(p)) return;
    _vm->_addToCart(p);
}

void CaisseRestaurantScreen::tapProductRemove(int visibleRow) {
    if (visibleRow < 0 || visibleRow >= _productsModel->rowCount()) return;
    const Product& p = _productsModel->at(visibleRow);
    if (p.id) _vm->_decrementCart(*p.id);
}

void CaisseRestaurantScreen::submitDesktopVente() {
    if (_vm->saving()) return;
    if (!_vm->selectedTable()) {
        SnackBar::warning(this, restaurant::kChoisissezTable);
        return;
    }
    if (_vm->_cart().empty()) {
        SnackBar::warning(this, restaurant::kPanierVide);
        return;
    }
    const restaurant::SaisiePaiement s = _panelSaisie();
    if (const auto refus = restaurant::validerPaiement(s, _vm->_cartTotalFc(), _vm->usdRate())) {
        SnackBar::error(this, *refus);
        return;
    }
    run(_vm->_soumettreVenteDirecte(s), QString(), [this](std::optional<int64_t>) {
        if (!_vm->_cart().empty()) return;
        for (const char* key : {"nom", "telephone", "montant"}) _panelForm->setValue(QString::fromLatin1(key), "");
        _panelForm->setValue(QStringLiteral("remise"), "0");
        _panelForm->setValue(QStringLiteral("statut"), "paid");
        _panelForm->setValue(QStringLiteral("montant"), "");
        _panelForm->setValue(QStringLiteral("remiseType"), "percentage");
    });
}

RecordFormSheet* CaisseRestaurantScreen::openVenteReview() {
    if (!_vm->selectedTable()) {
        SnackBar::warning(this, restaurant::kChoisissezTable);
        return nullptr;
    }
    if (_vm->_cart().empty()) {
        SnackBar::warning(this, restaurant::kPanierVide);
        return nullptr;
    }
    const double taux = _vm->usdRate();
    auto* sheet = RecordFormSheet::open(this, {.title = QStringLiteral("Aperçu de la vente"), .objectName = QStringLiteral("venteReview"),
                                               .saveLabel = QStringLiteral("Terminer"), .heightFraction = 0.85, .dialogOnDesktop = false},
                                        {}, Json::object(), [this](Json) -> QCoro::Task<FormErrors> {
                                            // Queued on the screen: dropped if it is gone by then.
                                            QMetaObject::invokeMethod(this, [this] { openVentePayment(); }, Qt::QueuedConnection);
                                            return []() -> QCoro::Task<FormErrors> { co_return FormErrors{}; }();
                                        });
    auto* body = new QLabel(sheet->form());
    body->setObjectName(QStringLiteral("reviewLines"));
    body->setTextFormat(Qt::RichText);
    QString html;
    const restaurant::Panier copy = _vm->_cart();
    double total = 0;
    for (const auto& [id, q] : copy) {
        const Product* p = _vm->produit(id);
        const double pu = p ? restaurant::prixFc(*p, taux) : 0;
        total += pu * double(q);
        html += QStringLiteral("<p><b>%1</b><br>Prix: %2 &nbsp; Quantité: %3<br>Remise: 0 &nbsp; Total: %4FC</p>")
                    .arg(p ? p->name.toHtmlEscaped() : QString(), money::fixe(pu, 0)).arg(q).arg(money::fixe(pu * double(q), 0));
    }
    html += QStringLiteral("<hr>Total FC: <b>%1 FC</b><br>Total converti (USD): <b>%2 USD</b>")
                .arg(money::fixe(total, 0), money::fixe(total / taux, 2));
    body->setText(html);
    inked(body, sheet->form());
    sheet->form()->addHeader(body);
    return sheet;
}

RecordFormSheet* CaisseRestaurantScreen::openVentePayment() {
    const double totalFc = _vm->_cartTotalFc();
    const double taux = _vm->usdRate();
    std::vector<RecordField> fields{
        {.key = QStringLiteral("nom"), .label = QStringLiteral("Nom du client *"), .kind = RecordField::Kind::Text, .asTyped = true},
        {.key = QStringLiteral("telephone"), .label = QStringLiteral("Téléphone *"), .kind = RecordField::Kind::Text, .asTyped = true},
        {.key = QStringLiteral("statut"), .label = QStringLiteral("Statut de paiement"), .kind = RecordField::Kind::Choice,
         .choices = {{QStringLiteral("paid"), QStringLiteral("Payé intégralement")}, {QStringLiteral("partial"), QStringLiteral("Partiel")},
                     {QStringLiteral("credit"), QStringLiteral("En compte (crédit)")}}},
        {.key = QStringLiteral("montant"), .label = QStringLiteral("Montant payé"), .kind = RecordField::Kind::Text},
        {.key = QStringLiteral("devise"), .label = QStringLiteral("Devise"), .kind = RecordField::Kind::Choice, .choices = devises(),
         .besidePrevious = true},
        {.key = QStringLiteral("remise"), .label = QStringLiteral("Remise"), .kind = RecordField::Kind::Text},
        {.key = QStringLiteral("remiseType"), .label = QStringLiteral("Type"), .kind = RecordField::Kind::Choice,
         .choices = {{QStringLiteral("percentage"), QStringLiteral("%")}, {QStringLiteral("fixed"), QStringLiteral("FC")}},
         .besidePrevious = true},
        {.key = QStringLiteral("mode"), .label = QStringLiteral("Mode de paiement"), .kind = RecordField::Kind::Choice,
         .choices = restaurant::modesPaiement()}};
    auto* sheet = RecordFormSheet::open(
        this, {.title = QStringLiteral("Paiement"), .objectName = QStringLiteral("ventePayment"), .saveLabel = QStringLiteral("Enregistrer"),
               .heightFraction = 0.9, .dialogOnDesktop = false, .cancelLabel = QStringLiteral("Ignorer")},
        std::move(fields),
        Json{{"montant", toStd(money::fixe(totalFc, 0))}, {"remise", "0"}, {"statut", "paid"}, {"devise", "CDF"},
             {"remiseType", "percentage"}, {"mode", "cash"}},
        [this, totalFc, taux](Json v) -> QCoro::Task<FormErrors> {
            restaurant::SaisiePaiement s;
            const auto text = [&v](const char* k) { return v[k].is_string() ? toQString(v[k].get<std::string>()) : QString(); };
            s.nom = text("nom");
            s.telephone = text("telephone");
            s.statut = text("statut");
            s.montant = text("montant");
            s.devise = text("devise");
            s.remise = text("remise");
            s.remiseType = text("remiseType");
            s.modePaiement = text("mode");
            FormErrors errors;
            if (const auto refus = restaurant::validerPaiement(s, totalFc, taux)) {
                SnackBar::error(this, *refus);
                errors[QString()] = *refus;
            } else {
                // The sheet closes first; the recording runs on the desk.
                QMetaObject::invokeMethod(this, [this, s] { run(_vm->_soumettreVenteDirecte(s), QString()); },
                                          Qt::QueuedConnection);
            }
            return [](FormErrors e) -> QCoro::Task<FormErrors> { co_return e; }(errors);
        });
    RecordForm* form = sheet->form();
    auto* banner = new QLabel(form);
    banner->setObjectName(QStringLiteral("paymentBanner"));
    banner->setTextFormat(Qt::RichText);
    auto* diff = new QLabel(form);
    diff->setObjectName(QStringLiteral("paymentDifference"));
    diff->setTextFormat(Qt::RichText);
    auto* note = new QLabel(QStringLiteral("Rien n'est encaissé maintenant : le montant total reste en dette client (\"en compte\")."), form);
    note->setWordWrap(true);
    inked(note, form);
    form->addHeader(banner);
    form->addBelow(QStringLiteral("mode"), diff);
    form->addBelow(QStringLiteral("statut"), note);
    const auto redraw = [form, banner, diff, note, totalFc, taux] {
        const QString statut = form->text(QStringLiteral("statut"));
        const auto m = restaurant::calculerMontants(totalFc, form->text(QStringLiteral("remiseType")),
                                                    restaurant::lireNombre(form->text(QStringLiteral("remise"))),
                                                    restaurant::lireNombre(form->text(QStringLiteral("montant"))),
                                                    form->text(QStringLiteral("devise")), taux);
        banner->setText(QStringLiteral("<div style='background:%3;color:white;padding:8px'>Montant à payer<br><b>%1 FC</b> ≈ %2 USD</div>")
                            .arg(money::fixe(m.net, 0), money::fixe(m.net / taux, 2), toneSolid(StatusTone::Neutral, form->isDark()).name()));
        const bool credit = statut == QLatin1String("credit");
        note->setVisible(credit);
        form->setFieldVisible(QStringLiteral("montant"), !credit);
        form->setFieldVisible(QStringLiteral("devise"), !credit);
        diff->setVisible(!credit);
        const QString colour = toneSolid(m.difference >= 0 ? StatusTone::Success : StatusTone::Warning).name();
        diff->setText(QStringLiteral("<span style='color:%1'>Différence : %2 FC (%3 USD)</span>")
                          .arg(colour, (m.difference > 0 ? QStringLiteral("+") : QString()) + money::fixe(m.difference, 0),
                               money::fixe(m.difference / taux, 2)));
    };
    redraw();
    connect(form, &RecordForm::valueChanged, form, [form, redraw, totalFc, taux](const QString& key) {
        if (key == QLatin1String("statut") && form->text(key) == QLatin1String("paid")) {
            const auto m = restaurant::calculerMontants(totalFc, form->text(QStringLiteral("remiseType")),
                                                        restaurant::lireNombre(form->text(QStringLiteral("remise"))), 0,
                                                        QStringLiteral("CDF"), taux);
            form->setValue(QStringLiteral("montant"), toStd(restaurant::montantPayeIntegral(m.net, form->text(QStringLiteral("devise")), taux)));
        }
        redraw();
    });
    return sheet;
}

} // namespace kesoru
