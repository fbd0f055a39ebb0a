#include "screens/catalogue/stock_alerts_screen.h"

#include "widgets/navigator.h"

#include "providers/product_provider.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/kesoru_title_bar.h"

#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kesoru {

namespace {

class AlertDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), 64};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect card = option.rect.adjusted(12, 4, -12, -4);
        p->setPen(QPen(KesoruDesktopPalette(false).border(), 1));
        p->setBrush(Qt::white);
        p->drawRoundedRect(card, 10, 10);
        const bool consommable = index.data(StockAlertModel::ConsommableRole).toBool();
        p->setFont(kesoruFont(20));
        p->setPen(consommable ? accentHue(AccentHue::Pink, false) : kesoruBrandBlue());
        p->drawText(QRect(card.left() + 8, card.top(), 40, card.height()), Qt::AlignCenter,
                    consommable ? QStringLiteral("🧪") : QStringLiteral("📦"));
        const QString trailing = index.data(StockAlertModel::TrailingRole).toString();
        p->setFont(kesoruFont(13, QFont::Bold));
        const int tw = QFontMetrics(p->font()).horizontalAdvance(trailing) + 8;
        p->setPen(index.data(StockAlertModel::ColorRole).value<QColor>());
        p->drawText(QRect(card.right() - tw - 12, card.top(), tw, card.height()), Qt::AlignRight | Qt::AlignVCenter, trailing);
        const QString subtitle = index.data(StockAlertModel::SubtitleRole).toString();
        const QRect textBox(card.left() + 56, card.top() + 8, card.width() - 56 - tw - 24, card.height() - 16);
        p->setFont(kesoruFont(14, QFont::DemiBold));
        p->setPen(pageText(false));
        p->drawText(textBox, (subtitle.isEmpty() ? Qt::AlignVCenter : Qt::AlignTop) | Qt::AlignLeft,
                    QFontMetrics(p->font()).elidedText(index.data(StockAlertModel::NameRole).toString(), Qt::ElideRight,
                                                       textBox.width()));
        if (!subtitle.isEmpty()) {
            p->setFont(kesoruFont(12));
            p->setPen(KesoruDesktopPalette(false).mutedText());
            p->drawText(textBox, Qt::AlignBottom | Qt::AlignLeft, subtitle);
        }
        p->restore();
    }
};

StockAlertModel::Row rowOf(const Product& p, QString trailing, QColor color) {
    return {p.name, p.emplacement.value_or(QString()), std::move(trailing), color, p.isConsommable()};
}
} // namespace

void StockAlertModel::setRows(std::vector<Row> rows) {
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

int StockAlertModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant StockAlertModel::data(const QModelIndex& index, int role) const {
    if (index.row() < 0 || size_t(index.row()) >= _rows.size()) return {};
    const Row& r = _rows[size_t(index.row())];
    switch (role) {
    case NameRole: return r.name;
    case SubtitleRole: return r.subtitle;
    case TrailingRole: return r.trailing;
    case ColorRole: return r.color;
    case ConsommableRole: return r.consommable;
    default: return {};
    }
}

StockAlertsScreen::StockAlertsScreen(QWidget* parent) : KesoruScreen(parent) {
    setObjectName(QStringLiteral("stockAlertsScreen"));
    setAlwaysLight();
    setStyleSheet(QStringLiteral("#stockAlertsScreen { background: %1; }").arg(styleColor(KesoruDesktopPalette::mobilePageBackground())));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _titleBar = new KesoruTitleBar(QStringLiteral("Rapport des stocks"), this);
    _titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    layout->addWidget(_titleBar);
    _tabs = new QTabWidget(this);
    _tabs->setDocumentMode(true);
    _low = new StockAlertModel(this);
    _expiring = new StockAlertModel(this);
    _tabs->addTab(_buildList(QStringLiteral("✅"), QStringLiteral("Aucun produit en stock faible ou en rupture"), _low, &_lowPages),
                  QStringLiteral("Stock faible"));
    _tabs->addTab(_buildList(QStringLiteral("📅"), QStringLiteral("Aucun produit expiré ou bientôt expiré"), _expiring,
                             &_expiringPages),
                  QStringLiteral("Expirés"));
    layout->addWidget(_tabs, 1);
    connect(&ProductProvider::instance(), &ProductProvider::changed, this, &StockAlertsScreen::_refresh);
    _refresh();
}

QWidget* StockAlertsScreen::_buildList(const QString& icon, const QString& emptyText, StockAlertModel* model,
                                       QStackedWidget** pages) {
    _emptyTexts << emptyText;
    auto* stack = new QStackedWidget;
    auto* view = new QListView;
    view->setModel(model);
    view->setItemDelegate(new AlertDelegate(view));
    view->setUniformItemSizes(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    stack->addWidget(view);
    auto* empty = new QWidget;
    auto* box = new QVBoxLayout(empty);
    box->addStretch(1);
    auto* mark = new QLabel(icon);
    mark->setFont(kesoruFont(56));
    mark->setAlignment(Qt::AlignCenter);
    mark->setStyleSheet(styles::textColor(hintText(false)));
    box->addWidget(mark);
    auto* text = new QLabel(emptyText);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(styles::mutedText(false));
    text->setFont(kesoruFont(15));
    box->addWidget(text);
    box->addStretch(1);
    stack->addWidget(empty);
    *pages = stack;
    return stack;
}

void StockAlertsScreen::_charger() { _refresh(); }

void StockAlertsScreen::_refresh() {
    const StockAlerts alerts = loadStockAlerts();
    std::vector<StockAlertModel::Row> low;
    for (const Product& p : alerts.lowStock) low.push_back(rowOf(p, lowStockText(p), p.stock > 0 ? toneSolid(StatusTone::Warning) : toneSolid(StatusTone::Danger)));
    std::vector<StockAlertModel::Row> expiring;
    for (const Product& p : alerts.expiring)
        expiring.push_back(rowOf(p, shortDate(*p.expiryDate), p.isExpired() ? toneSolid(StatusTone::Danger) : toneSolid(StatusTone::Warning)));
    _low->setRows(std::move(low));
    _expiring->setRows(std::move(expiring));
    _lowPages->setCurrentIndex(_low->rows().empty() ? 1 : 0);
    _expiringPages->setCurrentIndex(_expiring->rows().empty() ? 1 : 0);
}

QString StockAlertsScreen::emptyTextShown(int tab) const {
    const QStackedWidget* pages = tab == 0 ? _lowPages : _expiringPages;
    return pages->currentIndex() == 1 ? _emptyTexts.value(tab) : QString();
}

} // namespace kesoru
