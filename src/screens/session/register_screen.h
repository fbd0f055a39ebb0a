/*
 * Keeps the state of a company registration form and hands out its widgets. The accessors return
 * raw, non-owning pointers to the fields, the currency box, the buttons and the notice, so a
 * caller reads or fills the form through the same objects the private methods use. Beside the
 * widgets stand three pieces of state: the chosen sector, the busy flag and what is known of the
 * connection.
 */
#pragma once

#include "services/registration_service.h"
#include "theme/kesoru_icons.h"
#include "widgets/kesoru_screen.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QAbstractButton;
class QComboBox;
class QPushButton;
class QToolButton;

namespace kesoru {

class ConnectivityMonitor;
class KesoruGradientButton;
class KesoruTextField;

// One business sector offered at registration: the value sent and the label shown.
struct RegisterSector {
    QString value;
    QString label;
    KesoruIcon icon;
};

// Company registration: the company, its first user, currency, sector and password, sent to
// the server, which opens the session. Needs the server: refused offline, and the form says so.
class RegisterScreen : public KesoruScreen {
    Q_OBJECT
public:
    explicit RegisterScreen(QWidget* parent = nullptr);
    // Declared here because _monitor is a unique_ptr to a type that is only forward declared: the
    // body must stand where ConnectivityMonitor is complete, or the deletion does not compile.
    ~RegisterScreen() override;

    static const QList<RegisterSector>& sectors();

    KesoruTextField* firstNameField() const { return _firstName; }
    KesoruTextField* lastNameField() const { return _lastName; }
    KesoruTextField* companyField() const { return _company; }
    KesoruTextField* emailField() const { return _email; }
    KesoruTextField* phoneField() const { return _phone; }
    KesoruTextField* addressField() const { return _address; }
    KesoruTextField* passwordField() const { return _password; }
    KesoruTextField* confirmationField() const { return _confirmation; }
    QComboBox* currencyBox() const { return _currency; }
    KesoruGradientButton* submitButton() const { return _submit; }
    QPushButton* loginLink() const { return _loginLink; }
    QWidget* offlineNotice() const { return _notice; }
    QAbstractButton* sectorCard(const QString& value) const;

    QString selectedSector() const { return _sector; }
    int selectedCurrency() const;
    void selectSector(const QString& value);
    bool isBusy() const { return _busy; }

private:
    // The registration, a failure as its result.
    static QCoro::Task<ServiceResult> _inscrire(RegistrationService service, RegisterRequest request);
    void _submitForm();
    bool _validate();
    void _setBusy(bool busy);
    void _setOnline(std::optional<bool> online);
    void _updateSubmitAction();

    RegistrationService _service;
    std::unique_ptr<ConnectivityMonitor> _monitor;
    // Three states: online, offline, and empty as long as no value has been set, so test for a
    // value before reading it.
    std::optional<bool> _online;
    // A sector is chosen from the start, so selectedSector() is not empty on a new form.
    QString _sector = QStringLiteral("supermarket");
    bool _busy = false;

    KesoruTextField* _firstName = nullptr;
    KesoruTextField* _lastName = nullptr;
    KesoruTextField* _company = nullptr;
    KesoruTextField* _email = nullptr;
    KesoruTextField* _phone = nullptr;
    KesoruTextField* _address = nullptr;
    KesoruTextField* _password = nullptr;
    KesoruTextField* _confirmation = nullptr;
    QComboBox* _currency = nullptr;
    QList<QAbstractButton*> _sectorCards;
    KesoruGradientButton* _submit = nullptr;
    QPushButton* _loginLink = nullptr;
    QWidget* _notice = nullptr;
};

} // namespace kesoru
