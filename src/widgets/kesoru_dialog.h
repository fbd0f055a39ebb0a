#pragma once

#include <QCoro/QCoroTask>

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class QPushButton;

namespace kesoru {

template <typename T>
class DialogAnswer;

struct KesoruDialogButton {
    enum class Style { Text, Primary, Destructive };
    QString text;
    Style style = Style::Text;
};

struct KesoruDialogContent {
    QString title;
    QString text;
    QList<KesoruDialogButton> buttons;
    bool dismissible = true; // Escape and the window's close answer "none"
};

// A modal question shown with open(), never exec(): the event loop keeps running, so a test can
// find the dialog among the top-level widgets and press one of its buttons like a user.
class KesoruDialog : public QDialog {
    Q_OBJECT
public:
    KesoruDialog(QWidget* parent, KesoruDialogContent content);
    ~KesoruDialog() override;

    // Opens the dialog and ends with the index of the pressed button, or -1 when it was
    // closed any other way (or destroyed with its parent). The caller checks that it still
    // exists before touching itself afterwards.
    static QCoro::Task<int> ask(QWidget* parent, KesoruDialogContent content);

    const KesoruDialogContent& content() const { return _content; }
    QPushButton* button(const QString& text) const;
    QList<QPushButton*> buttons() const { return _buttons; }
    bool clickButton(const QString& text); // false when there is no such button

    // The dialogs open now, most recent last.
    static QList<KesoruDialog*> openDialogs();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void _answer(int index);

    KesoruDialogContent _content;
    QList<QPushButton*> _buttons;
    std::shared_ptr<DialogAnswer<int>> _result;
};

} // namespace kesoru
