#pragma once

#include "core/json.h"

#include <QString>
#include <QWidget>

#include <vector>

class QLineEdit;
class QListWidget;

namespace kesoru {

// The client field of the forms: what is typed, and under it the suggestions (first and last
// name over the phone) while there are some. Picking one fills the field with the name.
class ClientSearchField : public QWidget {
    Q_OBJECT
public:
    explicit ClientSearchField(QString placeholder, QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }
    QListWidget* suggestionList() const { return _list; }
    const std::vector<Json>& suggestions() const { return _suggestions; }
    // Shown while not empty.
    void setSuggestions(std::vector<Json> suggestions);
    // Sets the text without counting as typing.
    void setText(const QString& text);
    // Picks the suggestion at `row`, as a click on it does.
    void pick(int row);

signals:
    void textEdited(const QString& text);
    void picked(const Json& client);

private:
    QLineEdit* _field = nullptr;
    QListWidget* _list = nullptr;
    std::vector<Json> _suggestions;
    bool _setting = false;
};

} // namespace kesoru
