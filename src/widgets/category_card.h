#pragma once

#include "models/category.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QToolButton;

namespace kesoru {

class SyncMarksBox;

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
    // What the synchronisation left on the category: its marks under the texts and, for a conflict,
    // `settlements` adds the settling entries to the card's menu.
    void setSyncMarks(std::optional<QString> refusal, std::optional<QString> conflict,
                      std::function<void(QMenu*)> settlements = {});
    SyncMarksBox* syncMarks() const { return _marks; }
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
    SyncMarksBox* _marks = nullptr;
};

} // namespace kesoru
