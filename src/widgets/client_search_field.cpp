#include "widgets/client_search_field.h"

#include "theme/kesoru_theme.h"

#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace kesoru {

namespace {
QString textOf(const Json& map, const char* key) {
    if (!map.is_object() || !map.contains(key) || map[key].is_null()) return {};
    const Json& v = map[key];
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
}
} // namespace

ClientSearchField::ClientSearchField(QString placeholder, QWidget* parent) : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("clientField"));
    _field->setPlaceholderText(placeholder);
    col->addWidget(_field);
    _list = new QListWidget(this);
    _list->setObjectName(QStringLiteral("clientSuggestions"));
    _list->setMaximumHeight(180);
    _list->hide();
    col->addWidget(_list);
    connect(_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!_setting) emit textEdited(text);
    });
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { pick(_list->row(item)); });
}

void ClientSearchField::setSuggestions(std::vector<Json> suggestions) {
    _suggestions = std::move(suggestions);
    _list->clear();
    for (const Json& s : _suggestions)
        _list->addItem(textOf(s, "first_name") + QLatin1Char(' ') + textOf(s, "last_name") + QLatin1Char('\n') +
                       textOf(s, "phone"));
    _list->setVisible(!_suggestions.empty());
}

void ClientSearchField::setText(const QString& text) {
    _setting = true;
    _field->setText(text);
    _setting = false;
}

void ClientSearchField::pick(int row) {
    if (row < 0 || row >= int(_suggestions.size())) return;
    const Json chosen = _suggestions[size_t(row)];
    const QString name = (textOf(chosen, "first_name") + QLatin1Char(' ') + textOf(chosen, "last_name")).trimmed();
    setText(name);
    setSuggestions({});
    emit picked(chosen);
}

} // namespace kesoru
