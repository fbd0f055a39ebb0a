#pragma once

#include "services/auth_service.h"
#include "widgets/kesoru_screen.h"

#include <QCoro/QCoroTask>


class QPushButton;
class QToolButton;

namespace kesoru {

class KesoruAuthHeader;
class KesoruGradientButton;
class KesoruTextField;

// The screen of "/login": e-mail and password, online or offline sign-in, the way to company
// registration, and the wiping of what the workstation keeps.
class LoginScreen : public KesoruScreen {
    Q_OBJECT
public:
    explicit LoginScreen(QWidget* parent = nullptr);
    ~LoginScreen() override;

    KesoruTextField* emailField() const { return _email; }
    KesoruTextField* passwordField() const { return _password; }
    QToolButton* passwordToggle() const { return _toggle; }
    KesoruGradientButton* loginButton() const { return _button; }
    QPushButton* registerLink() const { return _registerLink; }
    QPushButton* clearDataButton() const { return _clearButton; }
    KesoruAuthHeader* header() const { return _header; }
    bool isBusy() const { return _busy; }
    bool isPasswordHidden() const { return _passwordHidden; }

private:
    void _autoLoginIfPossible();
    // How a sign-in ended: the result; without internet, a refusal shown as a dialog; a failure
    // logged.
    struct Connexion {
        LoginResult result;
        bool noInternet = false;
        bool failed = false;
    };
    static QCoro::Task<Connexion> _connecter(AuthService auth, QString email, QString password);
    void _login();
    void _confirmClearLocalData();
    bool _validate();
    void _setBusy(bool busy);
    void _setPasswordHidden(bool hidden);
    void _openRegistration();

    AuthService _auth;
    bool _busy = false;
    bool _passwordHidden = true;
    KesoruAuthHeader* _header = nullptr;
    KesoruTextField* _email = nullptr;
    KesoruTextField* _password = nullptr;
    QToolButton* _toggle = nullptr;
    KesoruGradientButton* _button = nullptr;
    QPushButton* _registerLink = nullptr;
    QPushButton* _clearButton = nullptr;
};

} // namespace kesoru
