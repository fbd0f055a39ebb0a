#pragma once

#include "widgets/bottom_sheet.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace kesoru {

// One entry of a chooser: its name, a line under it, and whether it may be picked.
struct ChooserItem {
    QString title;
    QString subtitle = {};
    bool enabled = true;
};

// The entries a chooser offers and those its search keeps. Each name is put in lower case once,
// when the entries are set, so a keystroke over 10,000 entries only compares texts.
class ChooserModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::DisplayRole, SubtitleRole = Qt::UserRole + 1, EnabledRole };

    using QAbstractListModel::QAbstractListModel;

    void setItems(std::vector<ChooserItem> items);
    // Blank (once trimmed): every entry. Otherwise the entries whose name in lower case contains
    // the text, as typed, in lower case.
    void setFilter(const QString& text);
    // The entry's place in the list given to setItems.
    int sourceRow(int visibleRow) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void _refilter();

    std::vector<ChooserItem> _items;
    std::vector<QString> _keys;
    std::vector<int> _visible;
    QString _filter;
};

// A bottom sheet to pick one entry of a list: an optional title, a search field focused at once
// ("Rechercher..." unless told), the list (model and view), and the empty text.
class ChooserSheet : public BottomSheet {
    Q_OBJECT
public:
    struct Options {
        QString title = {};                                     // empty: no title
        QString searchHint = QStringLiteral("Rechercher...");
        QString emptyText = QStringLiteral("Aucun résultat");
        qreal heightFraction = 0.7;
    };

    ChooserSheet(QWidget* context, Options options, std::vector<ChooserItem> items);

    // Opens the sheet; ends with the picked entry's place in `items`, or none when the sheet
    // was closed otherwise.
    static QCoro::Task<std::optional<int>> choose(QWidget* context, Options options, std::vector<ChooserItem> items);

    QLineEdit* searchField() const { return _search; }
    QListView* view() const { return _view; }
    ChooserModel* model() const { return _model; }
    int visibleCount() const;
    bool isEmptyTextShown() const;
    QString emptyText() const;
    // What a tap on the visible row does.
    void pick(int visibleRow);

    // The chooser open now (the latest one), or null.
    static ChooserSheet* openChooser();

private:
    void _showState();

    Options _options;
    ChooserModel* _model = nullptr;
    QLineEdit* _search = nullptr;
    QStackedWidget* _pages = nullptr;
    QListView* _view = nullptr;
    QLabel* _empty = nullptr;
};

} // namespace kesoru
