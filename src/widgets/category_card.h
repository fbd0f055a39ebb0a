#pragma once

#include "models/category.h"

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace kesoru {

// One category of the categories screen: its mark, name (with the pending mark while it is not
// pushed), description, product count and an edit/delete menu. A tap edits it.
class CategoryCard : public QWidget {
    Q_OBJECT
public:
    CategoryCard(Category category, std::function<void()> onEdit, std::function<void()> onDelete,
                 QWidget* parent = nullptr);

    const Category& category() const { return _category; }
    QToolButton* menuButton() const { return _menu; }
    bool showsPendingMark() const;
    // The menu's entries run as if chosen: "edit" or "delete".
    void choose(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Category _category;
    std::function<void()> _onEdit;
    std::function<void()> _onDelete;
    QLabel* _pending = nullptr;
    QToolButton* _menu = nullptr;
};

} // namespace kesoru
