#include "widgets/record_list.h"

#include "theme/busy_button.h"
#include "theme/kesoru_theme.h"
#include "widgets/card_view.h"
#include "widgets/kesoru_title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

// ---- model ------------------------------------------------------------------------------

RecordListModel::RecordListModel(RecordFormatter formatter, QObject* parent)
    : QAbstractListModel(parent), _formatter(std::move(formatter)) {}

QString RecordListModel::searchKey(const QString& text) { return searchKeyOf(text, SearchRule::Words); }

void RecordListModel::setRows(std::vector<Json> rows) {
    beginResetModel();
    _rows = std::move(rows);
    _keys.clear();
    _keys.reserve(_rows.size());
    for (const Json& row : _rows) {
        const RecordLine line = _formatter ? _formatter(row) : RecordLine{};
        _keys.push_back(searchKey(line.title + QLatin1Char(' ') + line.subtitle + QLatin1Char(' ') + line.trailing));
    }
    _refilter();
    endResetModel();
}

void RecordListModel::setFilter(const QString& text) {
    if (text == _filter) return;
    beginResetModel();
    _filter = text;
    _refilter();
    endResetModel();
}

void RecordListModel::_refilter() {
    const QStringList words = searchKey(_filter).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    _visible.clear();
    _visible.reserve(_rows.size());
    for (int i = 0; i < int(_rows.size()); ++i) {
        bool all = true;
        for (const QString& w : words)
            if (!_keys[size_t(i)].contains(w)) {
                all = false;
                break;
            }
        if (all) _visible.push_back(i);
    }
}

const Json& RecordListModel::rowAt(int visibleIndex) const { return _rows.at(size_t(_visible.at(size_t(visibleIndex)))); }

int RecordListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_visible.size()); }

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(_visible.size())) return {};
    const int source = _visible[size_t(index.row())];
    if (role == RowIndexRole) return source;
    if (role != TitleRole && role != SubtitleRole && role != TrailingRole) return {};
    // Formatted when drawn: only the rows on screen pay for it.
    const RecordLine line = _formatter ? _formatter(_rows[size_t(source)]) : RecordLine{};
    switch (role) {
    case TitleRole: return line.title;
    case SubtitleRole: return line.subtitle;
    case TrailingRole: return line.trailing;
    default: return {};
    }
}

// ---- delegate ---------------------------------------------------------------------------

RecordDelegate::RecordDelegate(Style style, QObject* parent) : QStyledItemDelegate(parent), _style(style) {}

QSize RecordDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return _style == Style::Cards ? QSize(200, 76) : QSize(200, 58);
}

void RecordDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    QRectF box = option.rect;
    if (_style == Style::Cards) {
        box.adjust(12, 5, -12, -5);
        p->setPen(QPen(QColor(0xE2, 0xE8, 0xF0), 1));
        p->setBrush(selected ? QColor(0xE8, 0xF2, 0xFB) : hovered ? QColor(0xF8, 0xFA, 0xFC) : QColor(Qt::white));
        p->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    } else {
        p->fillRect(box, selected ? QColor(0xE8, 0xF2, 0xFB) : hovered ? QColor(0xF8, 0xFA, 0xFC) : QColor(Qt::white));
        p->setPen(QColor(0xE2, 0xE8, 0xF0));
        p->drawLine(box.bottomLeft(), box.bottomRight());
    }
    const QRectF text = box.adjusted(16, 8, -16, -8);
    const QString trailing = index.data(RecordListModel::TrailingRole).toString();
    const QFont trailingFont = kesoruFont(14, QFont::Bold);
    const qreal trailingWidth = trailing.isEmpty() ? 0 : QFontMetricsF(trailingFont).horizontalAdvance(trailing) + 12;
    const QRectF left = text.adjusted(0, 0, -trailingWidth, 0);

    const QFont titleFont = kesoruFont(15, QFont::DemiBold);
    const QFont subFont = kesoruFont(12);
    p->setPen(QColor(0x0F, 0x17, 0x2A));
    p->setFont(titleFont);
    const QString title = index.data(RecordListModel::TitleRole).toString();
    p->drawText(QRectF(left.left(), left.top(), left.width(), left.height() / 2 + 4), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(titleFont).elidedText(title, Qt::ElideRight, left.width()));
    p->setPen(QColor(0x64, 0x74, 0x8B));
    p->setFont(subFont);
    const QString sub = index.data(RecordListModel::SubtitleRole).toString();
    p->drawText(QRectF(left.left(), left.center().y() + 2, left.width(), left.height() / 2 - 2), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(subFont).elidedText(sub, Qt::ElideRight, left.width()));
    if (!trailing.isEmpty()) {
        p->setPen(QColor(0x0F, 0x17, 0x2A));
        p->setFont(trailingFont);
        p->drawText(text, Qt::AlignRight | Qt::AlignVCenter, trailing);
    }
    p->restore();
}

// ---- widget -----------------------------------------------------------------------------

RecordList::RecordList(Options options, RecordFormatter formatter, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
    setObjectName(QStringLiteral("recordList"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    if (!_options.title.isEmpty()) {
        _titleBar = new KesoruTitleBar(_options.title, this);
        _reload = _titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Actualiser"), [this] { emit reloadRequested(); });
        root->addWidget(_titleBar);
    }

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 12, 12, 6);
    searchRow->setSpacing(10);
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("recordSearch"));
    _search->setPlaceholderText(_options.searchPlaceholder);
    _search->setClearButtonEnabled(true);
    _search->setFont(kesoruFont(14));
    _search->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1.5px solid #CBD5E1; border-radius: 12px;"
                                          " padding: 9px 12px; color: #0F172A; } QLineEdit:focus { border-color: #2E8FD6; }"));
    searchRow->addWidget(_search, 1);
    if (!_options.addLabel.isEmpty()) {
        _add = new BusyButton(_options.addLabel, this);
        _add->setObjectName(QStringLiteral("recordAdd"));
        _add->setCursor(Qt::PointingHandCursor);
        _add->setFont(kesoruFont(14, QFont::DemiBold));
        _add->setStyleSheet(QStringLiteral("QPushButton { background: #2E8FD6; color: white; border: none; border-radius: 12px;"
                                           " padding: 10px 18px; } QPushButton:hover { background: #2680C2; }"
                                           " QPushButton:disabled { background: #9CC7EA; }"));
        connect(_add, &QPushButton::clicked, this, &RecordList::addRequested);
        searchRow->addWidget(_add);
    }
    root->addLayout(searchRow);

    _pages = new QStackedWidget(this);
    _model = new RecordListModel(std::move(formatter), this);
    _view = new QListView(_pages);
    _view->setObjectName(QStringLiteral("recordView"));
    _view->setModel(_model);
    _view->setItemDelegate(new RecordDelegate(_options.style, _view));
    // Every row the same height: the view lays out 10,000 rows without asking each one.
    _view->setUniformItemSizes(true);
    _view->setFrameShape(QFrame::NoFrame);
    _view->setMouseTracking(true);
    _view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(_view, &QListView::activated, this, [this](const QModelIndex& i) { emit rowActivated(_model->rowAt(i.row())); });
    connect(_view, &QListView::clicked, this, [this](const QModelIndex& i) { emit rowActivated(_model->rowAt(i.row())); });
    _pages->addWidget(_view);
    _empty = new QLabel(_pages);
    _empty->setObjectName(QStringLiteral("recordEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    _empty->setFont(kesoruFont(15, QFont::Medium));
    _empty->setStyleSheet(QStringLiteral("color: #64748B;"));
    _pages->addWidget(_empty);
    root->addWidget(_pages, 1);

    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _model->setFilter(text);
        _showState();
    });
    _showState();
}

void RecordList::setRows(std::vector<Json> rows) {
    _model->setRows(std::move(rows));
    _showState();
}

bool RecordList::isEmptyTextShown() const { return _pages->currentWidget() == _empty; }

QString RecordList::emptyTextShown() const { return isEmptyTextShown() ? _empty->text() : QString(); }

void RecordList::_showState() {
    if (_model->rowCount() > 0) {
        _pages->setCurrentWidget(_view);
        return;
    }
    _empty->setText(_model->rows().empty() ? _options.emptyText : _options.noMatchText);
    _pages->setCurrentWidget(_empty);
}

} // namespace kesoru
