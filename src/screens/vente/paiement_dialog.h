#pragma once

#include "models/client.h"

#include <QCoro/QCoroTask>

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace kesoru {

class BusyButton;
class KesoruGradientButton;
class KesoruScreen;
class KesoruSpinner;
class VenteViewModel;

// The modal dialog that closes a sale: status, method, currency, amount, client (with
// suggestions from the local clients), notes and loyalty points, then the confirmation.
// Opened with open(); a click outside does not close it. `onConfirmee` gets the new sale's id
// once the dialog has closed itself. Its work waits in the screen's `run`: the screen closed or
// the dialog gone meanwhile, nothing of it is touched.
class PaiementDialog : public QDialog {
    Q_OBJECT
public:
    PaiementDialog(std::shared_ptr<VenteViewModel> vm, std::function<void(int64_t)> onConfirmee,
                   KesoruScreen* screen);
    ~PaiementDialog() override;

    static PaiementDialog* openDialog(); // the one open now, or null

    QString status() const { return _status; }
    QString currency() const;
    QString method() const;
    double _montantPaye() const;
    double _montantPayeEnFc() const;
    double total() const;
    bool _isPaiementValide(double total) const;
    QString _formatMontant(double amountFc) const;
    // What is left to pay in the payment's currency, as the confirmation counts it.
    double _resteAPayer(double total) const;
    std::optional<int64_t> clientChoisi() const { return _clientChoisi; }

    QPushButton* statusChip(const QString& value) const;
    QComboBox* methodBox() const { return _method; }
    QComboBox* currencyBox() const { return _currency; }
    QLineEdit* amountField() const { return _amount; }
    QLineEdit* nameField() const { return _name; }
    QLineEdit* phoneField() const { return _phone; }
    QPlainTextEdit* notesField() const { return _notes; }
    QLineEdit* pointsField() const { return _points; }
    QCheckBox* pointsBox() const { return _usePoints; }
    QListWidget* suggestions() const { return _suggestions; }
    QLabel* totalLabel() const { return _totalLabel; }
    QLabel* balanceBox() const { return _balance; }
    QLabel* hintLabel() const { return _hint; }
    QWidget* fideliteCard() const { return _fideliteCard; }
    QWidget* convertirCard() const { return _convertirCard; }
    QPushButton* cancelButton() const { return _cancel; }
    KesoruGradientButton* confirmButton() const { return _confirm; }
    BusyButton* convertirButton() const { return _convertir; }
    const std::vector<Client>& clientSuggestions() const { return _clients; }

    void _searchClients(const QString& text);
    void chooseSuggestion(int row);

protected:
    void reject() override;

private:
    void _refresh();
    void _setStatus(const QString& value);
    void _confirmer();
    void _inscrire();
    void _onNameChanged(const QString& text);
    void _oublierClientChoisi();
    QString _formatDevise(double amount) const;

    KesoruScreen* _screen; // the dialog's parent: it outlives the dialog
    std::shared_ptr<VenteViewModel> _vm;
    std::function<void(int64_t)> _onConfirmee;
    QString _status = QStringLiteral("paid");
    std::vector<Client> _clients;
    std::optional<int64_t> _clientChoisi;
    bool _settingName = false;

    QLabel* _totalLabel = nullptr;
    QList<QPushButton*> _chips;
    QComboBox* _method = nullptr;
    QComboBox* _currency = nullptr;
    QLabel* _amountLabel = nullptr;
    QLineEdit* _amount = nullptr;
    QWidget* _amountBox = nullptr;
    QLabel* _nameLabel = nullptr;
    QLineEdit* _name = nullptr;
    QListWidget* _suggestions = nullptr;
    QLabel* _phoneLabel = nullptr;
    QLineEdit* _phone = nullptr;
    KesoruSpinner* _fideliteSpinner = nullptr;
    QWidget* _fideliteCard = nullptr;
    QCheckBox* _usePoints = nullptr;
    QWidget* _pointsRow = nullptr;
    QLineEdit* _points = nullptr;
    QLabel* _discountLabel = nullptr;
    QWidget* _convertirCard = nullptr;
    BusyButton* _convertir = nullptr;
    QPlainTextEdit* _notes = nullptr;
    QLabel* _balance = nullptr;
    QLabel* _hint = nullptr;
    QPushButton* _cancel = nullptr;
    KesoruGradientButton* _confirm = nullptr;
};

} // namespace kesoru
