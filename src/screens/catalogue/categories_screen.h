/*
 * Declares the screen that lists, edits and synchronises product categories. The public actions
 * open dialogs or start provider calls, while the private methods redraw the screen from the
 * provider's state. The accessors hand out widgets that the screen still owns, so callers must not
 * delete them.
 */
#pragma once

#include "models/category.h"
#include "widgets/kesoru_screen.h"
#include "widgets/sync_marks.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace kesoru {

class CategoryCard;
class CategoryProvider;
class KesoruTitleBar;
class OfflineBanner;

// The categories ("/categories"): the company's categories with their product counts, search,
// creation and edit in a small dialog, deletion refused while a category holds products, the
// clean-up of the sign-up defaults, and the pull from the server. Always light.
class CategoriesScreen : public KesoruScreen {
    Q_OBJECT
public:
    explicit CategoriesScreen(QWidget* parent = nullptr);

    KesoruTitleBar* titleBar() const { return _titleBar; }
    OfflineBanner* banner() const { return _banner; }
    QLineEdit* searchField() const { return _search; }
    QList<CategoryCard*> cards() const;
    CategoryCard* card(const QString& name) const;
    QWidget* emptyState() const { return _empty; }
    bool isShowingList() const;
    bool isShowingSpinner() const;
    bool isGrid() const { return _grid; }
    QLabel* countLabel() const { return _count; }
    QLabel* classifiedLabel() const { return _classified; }
    QPushButton* addButton() const { return _fab; }

    void showAddDialog();
    void showEditDialog(const Category& category);
    void confirmDelete(const Category& category);
    void cleanupDefaultCategories();
    void syncFromWeb();

protected:
    void _charger() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _refresh();
    void _rebuildCards();
    QWidget* _buildEmptyState();
    void _saveCategory(std::optional<Category> edited, QString name, std::optional<QString> description);

    // The shared instance, not owned: its search text and list outlive this screen.
    CategoryProvider& _provider;
    KesoruTitleBar* _titleBar = nullptr;
    QToolButton* _cleanup = nullptr;
    QWidget* _syncSpinner = nullptr;
    OfflineBanner* _banner = nullptr;
    QLineEdit* _search = nullptr;
    QStackedWidget* _pages = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _cardsHost = nullptr;
    QGridLayout* _grid_layout = nullptr;
    QWidget* _empty = nullptr;
    QLabel* _emptyIcon = nullptr;
    QLabel* _emptyTitle = nullptr;
    QLabel* _emptyText = nullptr;
    QPushButton* _emptySync = nullptr;
    QPushButton* _emptyCreate = nullptr;
    QLabel* _count = nullptr;
    QLabel* _classified = nullptr;
    QWidget* _bottom = nullptr;
    // Outside the layout; resizeEvent positions it.
    QPushButton* _fab = nullptr;
    // The cards on display, in grid order. _rebuildCards deletes and replaces them at each
    // refresh, so their pointers must not be kept.
    QList<CategoryCard*> _cards;
    TableMarks _marks{"categories"};
    // The layout of the last rebuild; resizeEvent compares it with the current width to see
    // whether cards must be laid out again.
    bool _grid = false;
};

} // namespace kesoru
