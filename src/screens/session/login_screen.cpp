/*
 * Shows the sign-in form and carries a sign-in from the fields to the next page. _login()
 * validates, marks the screen busy and runs _connecter(), which gathers the outcome in a Connexion
 * without touching any widget; the callback then turns that outcome into a page change, a snack
 * bar or a dialog. A session that is already open skips the form through _autoLoginIfPossible(),
 * queued by the constructor. The page also leads to registration and can wipe the stored
 * preferences after a confirmation.
 */
#include "screens/session/login_screen.h"

#include "core/log.h"
#include "core/preferences.h"
#include "screens/session/auth_scaffold.h"
#include "screens/session/register_screen.h"
#include "services/sync_engine.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

using namespace std::chrono_literals;

namespace {

const QString kDashboardRoute = QStringLiteral("/dashboard");

class EmailField : public KesoruTextField {
public:
    explicit EmailField(QWidget* parent)
        : KesoruTextField(decoration(), parent) {
        setObjectName(QStringLiteral("_EmailField"));
        lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
        lineEdit()->setAccessibleName(QStringLiteral("Adresse email"));
    }
    // Blanks alone pass: they are trimmed away before the sign-in.
    QString validate() const { return text().isEmpty() ? QStringLiteral("Veuillez entrer votre email") : QString(); }

private:
    static KesoruFieldDecoration decoration() {
        // Static because it runs to build the base class's argument, before this object's own part
        // exists.
        auto d = kesoruFieldDecoration(QStringLiteral("exemple@entreprise.com"),
                                       {.fillColor = QColor(Qt::white), .label = QStringLiteral("Adresse email")});
        d.prefixIcon = KesoruIcon::Mail;
        return d;
    }
};

class PasswordField : public KesoruTextField {
public:
    // The toggle is created by the screen and passed in, since the base needs it as part of its
    // decoration at construction. The screen keeps the pointer to change its icon later.
    PasswordField(QWidget* parent, QToolButton* toggle) : KesoruTextField(decoration(toggle), parent) {
        setObjectName(QStringLiteral("_PasswordField"));
        lineEdit()->setEchoMode(QLineEdit::Password);
        lineEdit()->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
        lineEdit()->setAccessibleName(QStringLiteral("Mot de passe"));
    }
    QString validate() const { return text().isEmpty() ? QStringLiteral("Veuillez entrer votre mot de passe") : QString(); }

private:
    static KesoruFieldDecoration decoration(QToolButton* toggle) {
        auto d = kesoruFieldDecoration(QStringLiteral("••••••••"), {.fillColor = QColor(Qt::white),
                                                                   .label = QStringLiteral("Mot de passe"),
                                                                   .suffixIcon = toggle});
        d.prefixIcon = KesoruIcon::Lock;
        return d;
    }
};

class BusinessIconLabel : public QWidget {
public:
    BusinessIconLabel(KesoruIcon icon, const QString& label, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("_BusinessIconLabel"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 6, 14, 6);
        row->setSpacing(8);
        auto* pic = new QLabel(this);
        pic->setPixmap(kesoruIconPixmap(icon, kesoruBrandBlue(), 20, devicePixelRatioF()));
        row->addWidget(pic);
        auto* text = new QLabel(label, this);
        text->setFont(kesoruFont(13, QFont::Medium));
        text->setStyleSheet(styles::mutedText(false));
        row->addWidget(text);
        setAttribute(Qt::WA_StyledBackground);
        // The selector names the object, so the pill's background and radius stay off the icon and
        // text labels inside it. WA_StyledBackground is needed for a QWidget subclass to paint a
        // style sheet background.
        setStyleSheet(QStringLiteral("#_BusinessIconLabel { background: %1; border-radius: 16px; }")
                          .arg(styleColor(KesoruDesktopPalette(false).pageBackground())));
    }
};

class BusinessIconsRow : public QWidget {
public:
    explicit BusinessIconsRow(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("_BusinessIconsRow"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addStretch(1);
        row->addWidget(new BusinessIconLabel(KesoruIcon::Hotel, QStringLiteral("Hôtel"), this));
        row->addWidget(new BusinessIconLabel(KesoruIcon::Cart, QStringLiteral("Vente produit & Service"), this));
        row->addStretch(1);
    }
};

// Started without being awaited, so it must catch its own errors: no caller is left to receive
// them. It uses no member of the screen, and can therefore go on after the login page has been
// replaced.
QCoro::Task<void> synchroniseAfterLogin() {
    try {
        co_await SyncEngine::instance().checkConnectivityAndSync();
    } catch (const std::exception& e) {
        log(QStringLiteral("⚠️ Erreur de synchronisation post-connexion: ") + QString::fromUtf8(e.what()));
    }
}

QLabel* centredLine(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(kesoruFont(13, QFont::DemiBold));
    label->setStyleSheet(styles::textColor(toneColors(StatusTone::Neutral, false).onTint));
    return label;
}

} // namespace

LoginScreen::LoginScreen(QWidget* parent) : KesoruScreen(parent) {
    setPaintsPageBackground(false);
    AuthScaffold* scaffold = AuthScaffold::install(this, QStringLiteral("LoginScreen"), 450);
    QVBoxLayout* card = scaffold->cardLayout();

    _header = new KesoruAuthHeader({.tagline = QStringLiteral("Gérez bien, Gagnez plus"),
                                    .logoSize = 100,
                                    .background = KesoruDesktopPalette(false).pageBackground(),
                                    .taglineColor = KesoruDesktopPalette(false).text(),
                                    .bottomBorder = false,
                                    .showBadge = true,
                                    .topCornerRadius = AuthScaffold::kCardRadius},
                                   scaffold->card());
    card->addWidget(_header);

    auto* body = new QWidget(scaffold->card());
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(32, 22, 32, 4);
    form->setSpacing(0);

    _email = new EmailField(body);
    form->addWidget(_email);
    form->addSpacing(12);

    // Created before the password field, which takes it as its suffix icon.
    _toggle = new QToolButton;
    _toggle->setObjectName(QStringLiteral("passwordToggle"));
    _toggle->setCursor(Qt::PointingHandCursor);
    _toggle->setIconSize(QSize(20, 20));
    _toggle->setAutoRaise(true);
    _toggle->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    _password = new PasswordField(body, _toggle);
    connect(_toggle, &QToolButton::clicked, this, [this] { _setPasswordHidden(!_passwordHidden); });
    // Called once both the field and the toggle exist, so that the echo mode, icon and tooltip
    // start out in agreement.
    _setPasswordHidden(true);
    form->addWidget(_password);
    form->addSpacing(20);

    _button = new KesoruGradientButton(QStringLiteral("Se connecter"), KesoruIcon::Login, body);
    _button->setObjectName(QStringLiteral("loginButton"));
    _button->setOnPressed([this] { _login(); });
    form->addWidget(_button);
    // Return goes through the button's click rather than calling _login() directly, so the
    // keyboard follows the same path as the mouse, and a disabled button ignores both.
    connect(_password->lineEdit(), &QLineEdit::returnPressed, _button, &QAbstractButton::click);
    // Return in the email field moves on to the password instead of submitting a half-filled form.
    connect(_email->lineEdit(), &QLineEdit::returnPressed, this, [this] { _password->setFocus(); });

    form->addWidget(new KesoruSectionDivider(25, body));
    form->addWidget(centredLine(QStringLiteral("Solutions disponibles :"), body));
    form->addSpacing(10);
    form->addWidget(new BusinessIconsRow(body));
    form->addWidget(new KesoruSectionDivider(25, body));

    _registerLink = makeLinkButton(QStringLiteral("Créer mon entreprise"), body);
    _registerLink->setObjectName(QStringLiteral("registerLink"));
    connect(_registerLink, &QPushButton::clicked, this, &LoginScreen::_openRegistration);
    form->addWidget(makePromptWithLink(QStringLiteral("Pas encore de compte ? "), _registerLink, body));
    form->addSpacing(12);
    card->addWidget(body);

    auto* footer = new QWidget(scaffold->card());
    footer->setObjectName(QStringLiteral("loginFooter"));
    footer->setAttribute(Qt::WA_StyledBackground);
    footer->setStyleSheet(QStringLiteral("#loginFooter { border-top: 1px solid %1; background: transparent; }")
                              .arg(styleColor(KesoruDesktopPalette(false).border())));
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 6, 16, 10);
    _clearButton = new QPushButton(QStringLiteral("Effacer les données locales"), footer);
    _clearButton->setObjectName(QStringLiteral("clearLocalDataButton"));
    _clearButton->setFlat(true);
    _clearButton->setCursor(Qt::PointingHandCursor);
    _clearButton->setFont(kesoruFont(12));
    _clearButton->setStyleSheet(styles::textButton(StatusTone::Neutral, false) +
                                QStringLiteral("QPushButton { font-weight: normal; }"));
    connect(_clearButton, &QPushButton::clicked, this, [this] { _confirmClearLocalData(); });
    footerRow->addStretch(1);
    footerRow->addWidget(_clearButton);
    footerRow->addStretch(1);
    card->addWidget(footer);

    // Once the screen stands in the navigator.
    QTimer::singleShot(0, this, &LoginScreen::_autoLoginIfPossible);
}

LoginScreen::~LoginScreen() = default;

// The one place that changes the password's visibility: flag, echo mode, icon and tooltip move
// together. The icon and tooltip describe what the next click does, not the current state, so a
// hidden password shows the open eye and "Afficher le mot de passe".
void LoginScreen::_setPasswordHidden(bool hidden) {
    _passwordHidden = hidden;
    if (_password) _password->lineEdit()->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    _toggle->setIcon(kesoruIcon(hidden ? KesoruIcon::Eye : KesoruIcon::EyeOff, KesoruDesktopPalette(false).mutedText()));
    _toggle->setToolTip(hidden ? QStringLiteral("Afficher le mot de passe") : QStringLiteral("Masquer le mot de passe"));
}

// The flag blocks a second sign-in in _login(), while the button shows the state. Both must change
// together, or the button would stay busy with the form free, or the reverse.
void LoginScreen::_setBusy(bool busy) {
    _busy = busy;
    _button->setBusy(busy);
}

bool LoginScreen::_validate() {
    // The casts hold because the constructor assigns exactly these two types; replacing a field
    // with another class means changing them here too.
    const QString emailError = static_cast<EmailField*>(_email)->validate();
    const QString passwordError = static_cast<PasswordField*>(_password)->validate();
    // Both fields are checked before returning, so two empty fields show two errors at once. A
    // field that passes is given an empty text, which replaces the error of an earlier attempt.
    _email->setErrorText(emailError);
    _password->setErrorText(passwordError);
    return emailError.isEmpty() && passwordError.isEmpty();
}

void LoginScreen::_autoLoginIfPossible() {
    // With no open session the form simply stays. Otherwise the dashboard replaces this page, so
    // going back does not return to the login.
    if (!_auth.isLoggedIn()) return;
    if (Navigator* nav = Navigator::of(this)) (void)nav->pushReplacementNamed(kDashboardRoute);
}

void LoginScreen::_openRegistration() {
    // Pushed on top rather than replacing, so the login page remains underneath. The new screen is
    // created only when there is a navigator to take it.
    if (Navigator* nav = Navigator::of(this)) (void)nav->push(new RegisterScreen, QStringLiteral("/register"));
}

// Works on copies of the service and of both texts, so editing the fields during the request
// changes nothing. An exception ends up as the failed flag, and a refusal as an ordinary result
// with its message.
QCoro::Task<LoginScreen::Connexion> LoginScreen::_connecter(AuthService auth, QString email, QString password) {
    Connexion out;
    try {
        auto signIn = auth.login(email, password);
        out.result = co_await signIn;
        // The offline flag is optional, and an absent value counts as online: a success without it
        // starts the synchronisation, while a refusal without it skips the connectivity probe.
        const bool offline = out.result.offline.value_or(false);
        if (out.result.success) {
            // Not awaited: the user reaches the dashboard without waiting for the synchronisation
            // to finish. An offline success skips it, having no server to talk to.
            if (!offline) (void)synchroniseAfterLogin();
        } else if (offline && !out.result.message.isEmpty()) {
            // The connection is probed only for an offline refusal that carries a message, because
            // that message becomes the text of the dialog. If the probe finds internet, noInternet
            // is false and the same message is shown in a snack bar instead.
            auto probe = auth.hasInternet();
            out.noInternet = !co_await probe;
        }
    } catch (const std::exception& e) {
        // The error ends here, in the log.
        log(QStringLiteral("❌ Erreur connexion: ") + QString::fromUtf8(e.what()));
        out.failed = true;
    }
    co_return out;
}

void LoginScreen::_login() {
    // The busy check comes first, so a repeated press during a request neither validates again nor
    // starts a second sign-in.
    if (_busy || !_validate()) return;
    _setBusy(true);
    run(_connecter(_auth, _email->text().trimmed(), _password->text().trimmed()), QString(), [this](Connexion c) {
        const LoginResult& result = c.result;
        // Tested before the result is read: after an exception the result may still hold its
        // default values and would look like wrong credentials.
        if (c.failed) {
            _setBusy(false); // logged, nothing shown
            return;
        }
        if (result.success) {
            // The window is taken before the navigation, because the snack bar must appear over
            // the dashboard. Attached to this page, it would go away with it.
            QWidget* window = this->window();
            if (Navigator* nav = Navigator::of(this)) (void)nav->pushReplacementNamed(kDashboardRoute);
            if (result.offline.value_or(false))
                SnackBar::warning(window, QStringLiteral("📱 Mode hors ligne - Connecté"), 2s);
            else
                SnackBar::success(window, QStringLiteral("✅ Connexion réussie"), 2s);
        } else if (c.noInternet) {
            // Busy until the dialog is closed.
            KesoruDialogContent content{.title = QStringLiteral("📱 Pas de connexion internet"),
                                        .text = result.message,
                                        .buttons = {{QStringLiteral("OK"), KesoruDialogButton::Style::Primary}},
                                        .dismissible = false};
            // The last callback releases the form when the dialog ends, and the return below skips
            // the common release, which would otherwise free the button while the dialog is still
            // open.
            run(KesoruDialog::ask(this, std::move(content)), QString(), [](int) {}, [this] { _setBusy(false); });
            return;
        } else {
            // The generic text stands in only when the refusal came without a message of its own.
            SnackBar::error(this, result.message.isEmpty() ? QStringLiteral("Email ou mot de passe incorrect") : result.message);
        }
        _setBusy(false);
    });
}

void LoginScreen::_confirmClearLocalData() {
    auto question = KesoruDialog::ask(
        this, {.title = QStringLiteral("Effacer les données locales ?"),
               .text = QStringLiteral("Cela supprime la session et les données hors ligne enregistrées sur cet appareil. "
                                      "Vous devrez vous reconnecter avec internet."),
               .buttons = {{QStringLiteral("Annuler"), KesoruDialogButton::Style::Text},
                           {QStringLiteral("Effacer"), KesoruDialogButton::Style::Destructive}}});
    run(std::move(question), QString(), [this](int answer) {
        // Buttons are numbered in the order given above: 0 is "Annuler" and 1 is "Effacer". Any
        // answer other than 1 leaves everything in place.
        if (answer != 1) return;
        // The whole store: session, offline accounts, branch, dark mode, printer and every cache.
        // The local database is left alone.
        Preferences::instance().clear();
        // The page does not change here. Objects already in memory may still hold values read
        // before the wipe, hence the request to restart.
        SnackBar::warning(this, QStringLiteral("Données effacées, redémarrez l'app"), 4s);
    });
}

} // namespace kesoru
