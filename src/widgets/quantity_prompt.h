#pragma once

#include <QCoro/QCoroTask>

#include <QDialog>
#include <QString>

#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;

namespace kesoru {

template <typename T>
class DialogAnswer;

// The typed text read as a quantity: "," counts as the decimal point, blanks around it are
// ignored; only a finite number above 0 comes back.
std::optional<double> lireQuantiteSaisie(const QString& text);

// The small "Quantité" dialog behind `promptQuantiteManuelle`, opened with open() so a test can
// type into it and press its buttons like a user.
class QuantityPromptDialog : public QDialog {
    Q_OBJECT
public:
    QuantityPromptDialog(QWidget* parent, double current);
    ~QuantityPromptDialog() override;

    QLineEdit* field() const { return _field; }
    QPushButton* okButton() const { return _ok; }
    QPushButton* cancelButton() const { return _cancel; }

    // The prompt open now (the latest one), or null.
    static QuantityPromptDialog* openPrompt();

protected:
    void reject() override;

private:
    friend QCoro::Task<std::optional<double>> promptQuantiteManuelle(QWidget* parent, double current);
    void _finish(std::optional<double> value);

    QLineEdit* _field = nullptr;
    QPushButton* _ok = nullptr;
    QPushButton* _cancel = nullptr;
    std::shared_ptr<DialogAnswer<std::optional<double>>> _answer;
};

// Asks for a quantity, decimals allowed, starting from `current`. Ends with a number above 0, or
// nothing when cancelled, closed or not a positive number. Never throws.
QCoro::Task<std::optional<double>> promptQuantiteManuelle(QWidget* parent, double current);

} // namespace kesoru
