#include "widgets/chooser_sheet.h"

#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/kesoru_widget_tokens.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace kesoru {

// ---- model ------------------------------------------------------------------------------

void ChooserModel::setItems(std::vector<ChooserItem> items) {
    beginResetModel();
    _items = std::move(items);
    _keys.clear();
    _keys.reserve(_items.size());
    for (const ChooserItem& item : _items) _keys.push_back(item.title.toLower());
    _refilter();
    endResetModel();
}

void ChooserModel::setFilter(const QString& text) {
    if (text == _filter) return;
    beginResetModel();
    _filter = text;
    _refilter();
    endResetModel();
}

void ChooserModel::_refilter() {
    _visible.clear();
    _visible.reserve(_items.size());
    const bool all = _filter.trimmed().isEmpty();
    const QString needle = _filter.toLower();
    for (int i = 0; i < int(_items.size()); ++i)
        if (all || _keys[size_t(i)].contains(needle)) _visible.push_back(i);
}

int ChooserModel::sourceRow(int visibleRow) const { return _visible.at(size_t(visibleRow)); }

int ChooserModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_visible.size()); }

QVariant ChooserModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(_visible.size())) return {};
    const ChooserItem& item = _items[size_t(_visible[size_t(index.row())])];
    switch (role) {
    case TitleRole: return item.title;
    case SubtitleRole: return item.subtitle;
    case EnabledRole: return item.enabled;
    default: return {};
    }
}

Qt::ItemFlags ChooserModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return data(index, EnabledRole).toBool() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---- delegate ---------------------------------------------------------------------------

namespace {
class ChooserDelegate : public QStyledItemDelegate {
public:
    ChooserDelegate(bool dark, QObject* parent) : QStyledItemDelegate(parent), _dark(dark) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, 56}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        const bool enabled = index.data(ChooserModel::EnabledRole).toBool();
        const bool hovered = enabled && (option.state & QStyle::State_MouseOver);
        const KesoruDesktopPalette pal(_dark);
        if (_dark) p->fillRect(option.rect, hovered ? pal.card() : QColor(Qt::transparent));
        else p->fillRect(option.rect, hovered ? sunkenSurface() : QColor(Qt::white));
        p->setPen(divider(_dark));
        p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        const QRect text = option.rect.adjusted(12, 6, -12, -6);
        const QFont titleFont = kesoruFont(14, QFont::DemiBold);
        const QFont subFont = kesoruFont(12);
        const int half = text.height() / 2;
        p->setFont(titleFont);
        p->setPen(enabled ? pageText(_dark) : hintText(false));
        p->drawText(QRect(text.left(), text.top(), text.width(), half), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(titleFont).elidedText(index.data(ChooserModel::TitleRole).toString(), Qt::ElideRight,
                                                       text.width()));
        p->setFont(subFont);
        p->setPen(pal.mutedText());
        p->drawText(QRect(text.left(), text.top() + half, text.width(), text.height() - half),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(subFont).elidedText(index.data(ChooserModel::SubtitleRole).toString(), Qt::ElideRight,
                                                     text.width()));
        p->restore();
    }

private:
    bool _dark;
};

QList<QPointer<ChooserSheet>>& choosers() {
    static QList<QPointer<ChooserSheet>> list;
    return list;
}
} // namespace

// ---- sheet ------------------------------------------------------------------------------

ChooserSheet::ChooserSheet(QWidget* context, Options options, std::vector<ChooserItem> items)
    : BottomSheet(context, options.heightFraction), _options(std::move(options)) {
    setObjectName(QStringLiteral("chooserSheet"));
    setTitle(_options.title);
    _search = new QLineEdit(panel());
    _search->setObjectName(QStringLiteral("chooserSearch"));
    _search->setPlaceholderText(_options.searchHint);
    _search->setClearButtonEnabled(true);
    _search->setFont(kesoruFont(14));
    _search->setStyleSheet(styles::fieldEditor(isDark()));
    body()->addWidget(_search);

    _pages = new QStackedWidget(panel());
    _model = new ChooserModel(this);
    _model->setItems(std::move(items));
    _view = new QListView(_pages);
    _view->setObjectName(QStringLiteral("chooserList"));
    _view->setModel(_model);
    _view->setItemDelegate(new ChooserDelegate(isDark(), _view));
    // One height for every row: 10,000 rows are laid out without asking each one.
    _view->setUniformItemSizes(true);
    _view->setFrameShape(QFrame::NoFrame);
    _view->setMouseTracking(true);
    _view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setStyleSheet(QStringLiteral("QListView { background: %1; }")
                             .arg(isDark() ? QStringLiteral("transparent") : QStringLiteral("white")));
    connect(_view, &QListView::clicked, this, [this](const QModelIndex& i) { pick(i.row()); });
    connect(_view, &QListView::activated, this, [this](const QModelIndex& i) { pick(i.row()); });
    _pages->addWidget(_view);
    _empty = new QLabel(_options.emptyText, _pages);
    _empty->setObjectName(QStringLiteral("chooserEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setFont(kesoruFont(14, QFont::Medium));
    _empty->setStyleSheet(styles::mutedText(isDark()));
    _pages->addWidget(_empty);
    body()->addWidget(_pages, 1);

    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _model->setFilter(text);
        _showState();
    });
    _showState();
    choosers().removeIf([](const QPointer<ChooserSheet>& c) { return c.isNull(); });
    choosers().append(this);
}

void ChooserSheet::_showState() { _pages->setCurrentWidget(_model->rowCount() > 0 ? static_cast<QWidget*>(_view) : _empty); }

int ChooserSheet::visibleCount() const { return _model->rowCount(); }

bool ChooserSheet::isEmptyTextShown() const { return _pages->currentWidget() == _empty; }

QString ChooserSheet::emptyText() const { return _empty->text(); }

void ChooserSheet::pick(int visibleRow) {
    if (visibleRow < 0 || visibleRow >= _model->rowCount()) return;
    if (!_model->data(_model->index(visibleRow), ChooserModel::EnabledRole).toBool()) return;
    finish(_model->sourceRow(visibleRow));
}

ChooserSheet* ChooserSheet::openChooser() {
    for (auto it = choosers().crbegin(); it != choosers().crend(); ++it)
        if (*it && (*it)->isOpen()) return it->data();
    return nullptr;
}

QCoro::Task<std::optional<int>> ChooserSheet::choose(QWidget* context, Options options, std::vector<ChooserItem> items) {
    auto* sheet = new ChooserSheet(context, std::move(options), std::move(items));
    sheet->open();
    sheet->searchField()->setFocus(Qt::OtherFocusReason);
    auto waiting = sheet->answer();
    const int answer = co_await waiting;
    if (answer < 0) co_return std::nullopt;
    co_return answer;
}

} // namespace kesoru
