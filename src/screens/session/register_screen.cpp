/*
 * Builds the company registration form, checks it and sends it, then opens the dashboard on
 * success. Two inputs drive it: the user's fields and a connectivity monitor whose answers show or
 * hide the notice and give or take away the submit button's action. A submission runs through
 * validation, the busy flag, a request filled from the fields and a coroutine that turns
 * exceptions into failed results, so one callback handles both outcomes. The sector list feeds the
 * cards, and the chosen card's value is kept apart from its label until it is sent.
 */
#include "screens/session/register_screen.h"

#include "core/log.h"
#include "screens/session/auth_scaffold.h"
#include "screens/session/login_screen.h"
#include "services/connectivity_service.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "viewmodels/gestion_succursales.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

using namespace std::chrono_literals;

namespace {

// Registration is drawn on the light palette whatever the flag.
QColor slate() { return KesoruDesktopPalette(false).mutedText(); }

// The small semi-bold label above a field.
class FieldLabel : public QLabel {
public:
    FieldLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setObjectName(QStringLiteral("_FieldLabel"));
        setFont(kesoruFont(13, QFont::DemiBold));
        setStyleSheet(styles::textColor(toneColors(StatusTone::Neutral, false).onTint) + QStringLiteral(" padding-left: 2px;"));
    }
};

// The orange banner shown while the server does not answer.
class OfflineNotice : public QWidget {
public:
    explicit OfflineNotice(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("_OfflineNotice"));
        // A QWidget subclass does not paint a style sheet background by itself; without this
        // attribute the panel colour would be missing.
        setAttribute(Qt::WA_StyledBackground);
        // The panel style is built from the object name, so the name has to be set before this
        // call.
        setStyleSheet(styles::tonePanel(objectName(), StatusTone::Warning, false, 12));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        auto* icon = new QLabel(this);
        icon->setPixmap(kesoruIconPixmap(KesoruIcon::WifiOff, toneColors(StatusTone::Warning, false).text, 22, devicePixelRatioF()));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* text = new QLabel(QStringLiteral("Une connexion internet est nécessaire pour créer une entreprise."), this);
        text->setObjectName(QStringLiteral("offlineNoticeText"));
        text->setWordWrap(true);
        text->setFont(kesoruFont(13, QFont::Medium));
        row->addWidget(text, 1);
    }
};

// One selectable sector, painted by hand: icon above, wrapped label below. It keeps its own copy
// of the sector, and its value is what the screen stores and sends, while the label is for display
// and accessibility.
class SectorCard : public QAbstractButton {
public:
    SectorCard(const RegisterSector& sector, QWidget* parent) : QAbstractButton(parent), _sector(sector) {
        setObjectName(QStringLiteral("sector_") + sector.value);
        setText(sector.label);
        setCheckable(true);
        // Exclusive among checkable buttons of the same parent, so all cards must share one
        // container for a new choice to uncheck the previous one.
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(108, 92);
        setAccessibleName(sector.label);
    }
    QString value() const { return _sector.value; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool on = isChecked();
        const QColor accent = on ? kesoruBrandBlue() : slate();
        // The box is inset by half the pen width so the border is not clipped. On a card 108 wide,
        // the 2 px selected border runs along x = 1 and x = 107 and covers 0 to 108; the 1 px
        // border uses 0.5 instead.
        const QRectF box = QRectF(rect()).adjusted(on ? 1 : 0.5, on ? 1 : 0.5, on ? -1 : -0.5, on ? -1 : -0.5);
        QColor fill = on ? kesoruBrandBlue() : toneColors(StatusTone::Neutral, false).tint;
        if (on) fill.setAlphaF(0.10);
        painter.setBrush(fill);
        painter.setPen(QPen(on ? kesoruBrandBlue() : KesoruDesktopPalette(false).border(), on ? 2 : 1));
        painter.drawRoundedRect(box, 14, 14);
        // The hover tint goes over the fill as a faint blue layer, and is skipped on the selected
        // card, which is already blue.
        if (underMouse() && !on) {
            painter.setPen(Qt::NoPen);
            QColor hover = kesoruBrandBlue();
            hover.setAlpha(14);
            painter.setBrush(hover);
            painter.drawRoundedRect(box, 14, 14);
        }
        // Centres the 28 px icon: on a 108 px card it starts at x = 40. The pixmap is made for the
        // device pixel ratio so it stays sharp on scaled displays.
        painter.drawPixmap(QPointF((width() - 28) / 2.0, 16), kesoruIconPixmap(_sector.icon, accent, 28, devicePixelRatioF()));
        painter.setFont(kesoruFont(12, on ? QFont::DemiBold : QFont::Medium));
        painter.setPen(on ? kesoruBrandBlue() : toneColors(StatusTone::Neutral, false).onTint);
        // The label starts below the icon, which ends at y = 44. On a 92 px card it gets 36 px of
        // height and 96 px of width, leaving 6 px free at the bottom and sides.
        painter.drawText(QRectF(6, 50, width() - 12, height() - 56), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         _sector.label);
    }

private:
    RegisterSector _sector;
};

// A drop-down that shows its chevron (the style sheet's own arrow needs an image file).
class ChevronComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // The base class paints first, so the chevron lands on top of the frame and text. Its centre
    // is 22 px from the right edge, inside the 34 px drop-down area reserved by the style sheet.
    void paintEvent(QPaintEvent* event) override {
        QComboBox::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(slate(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c(width() - 22, height() / 2.0);
        painter.drawPolyline(QPolygonF{{c.x() - 5, c.y() - 2.5}, {c.x(), c.y() + 2.5}, {c.x() + 5, c.y() - 2.5}});
    }
};

// Made without a parent because it has to exist before the field that receives it as suffix;
// bindEye connects the two afterwards.
QToolButton* eyeButton() {
    auto* b = new QToolButton;
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(20, 20));
    b->setAutoRaise(true);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return b;
}

// Links an eye button to its field. The line edit's echo mode is the single record of whether the
// text is hidden, so icon, tooltip and field change together and no separate flag can drift. It
// starts hidden.
void bindEye(QToolButton* eye, KesoruTextField* field) {
    auto apply = [eye, field](bool hidden) {
        field->lineEdit()->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
        eye->setIcon(kesoruIcon(hidden ? KesoruIcon::Eye : KesoruIcon::EyeOff, slate()));
        eye->setToolTip(hidden ? QStringLiteral("Afficher le mot de passe") : QStringLiteral("Masquer le mot de passe"));
    };
    apply(true);
    QObject::connect(eye, &QToolButton::clicked, field, [field, apply] {
        // The argument is the new hidden state: when the mode is Password the comparison gives
        // false and the text is shown; when it is Normal it gives true and the text is hidden
        // again.
        apply(field->lineEdit()->echoMode() != QLineEdit::Password);
    });
}

KesoruTextField* field(const QString& hint, QWidget* parent, const QString& label = {},
                       KesoruTextField::Kind kind = KesoruTextField::Kind::SingleLine, QWidget* suffix = nullptr) {
    return new KesoruTextField(kesoruFieldDecoration(hint, {.fillColor = std::nullopt, .label = label, .suffixIcon = suffix}), parent, kind);
}

const QString kRequired = QStringLiteral("Champ requis");

} // namespace

// Built once, on the first call, and shared afterwards, so the returned reference stays valid
// while the program runs. The order of the words is the order of the cards, and each word is also
// the value sent as business type, so renaming one changes the request and not just the display.
const QList<RegisterSector>& RegisterScreen::sectors() {
    // The labels are the ones the branch cards show for the same words.
    static const QList<RegisterSector> list = [] {
        const std::pair<const char*, KesoruIcon> words[] = {
            {"hotel", KesoruIcon::Hotel},           {"appartement", KesoruIcon::Apartment},
            {"restaurant", KesoruIcon::Restaurant}, {"pharmacie", KesoruIcon::Medical},
            {"bar_terrasse", KesoruIcon::Bar},      {"boulangerie", KesoruIcon::Bread},
            {"alimentaire", KesoruIcon::Basket},    {"chambre_froide", KesoruIcon::Snowflake},
            {"imprimerie", KesoruIcon::Printer},    {"supermarket", KesoruIcon::Cart},
            {"salon_beaute", KesoruIcon::Spa},      {"location_materiel", KesoruIcon::Chair},
            {"ecole", KesoruIcon::School},          {"hopital", KesoruIcon::Hospital},
            {"collecte_taxes", KesoruIcon::Receipt},
        };
        QList<RegisterSector> out;
        for (const auto& [word, icon] : words) {
            const QString value = QString::fromLatin1(word);
            out.push_back({value, succursales::secteurLabel(value), icon});
        }
        return out;
    }();
    return list;
}

RegisterScreen::RegisterScreen(QWidget* parent) : KesoruScreen(parent) {
    setPaintsPageBackground(false);
    AuthScaffold* scaffold = AuthScaffold::install(this, QStringLiteral("RegisterScreen"), 500);
    QVBoxLayout* card = scaffold->cardLayout();

    card->addWidget(new KesoruAuthHeader({.tagline = QStringLiteral("Gérez bien, Gagnez plus"),
                                          .logoSize = 90,
                                          .background = KesoruDesktopPalette(false).panel(),
                                          .taglineColor = slate(),
                                          .bottomBorder = true,
                                          .showBadge = true,
                                          .topCornerRadius = AuthScaffold::kCardRadius},
                                         scaffold->card()));

    auto* body = new QWidget(scaffold->card());
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(32, 24, 32, 26);
    form->setSpacing(0);
    auto gap = [form](int px) { form->addSpacing(px); };

    _notice = new OfflineNotice(body);
    _notice->hide();
    form->addWidget(_notice);

    auto* names = new QHBoxLayout;
    names->setSpacing(12);
    _firstName = field(QStringLiteral("Jean"), body, QStringLiteral("Prénom *"));
    _lastName = field(QStringLiteral("Mukendi"), body, QStringLiteral("Nom *"));
    names->addWidget(_firstName, 1);
    names->addWidget(_lastName, 1);
    form->addLayout(names);
    gap(14);

    // Stacks a label, its widget and a 12 px gap. The fields that go through it leave the
    // decoration's own label empty, unlike the two name fields, which carry theirs inside.
    auto labelled = [&](const QString& label, QWidget* w) {
        form->addWidget(new FieldLabel(label, body));
        form->addWidget(w);
        gap(12);
    };
    _company = field(QStringLiteral("Nom de votre entreprise"), body);
    labelled(QStringLiteral("Nom de l'entreprise"), _company);
    _email = field(QStringLiteral("contact@entreprise.com"), body);
    _email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    labelled(QStringLiteral("Email"), _email);
    _phone = field(QStringLiteral("+243 XXX XXX XXX"), body);
    _phone->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    labelled(QStringLiteral("Téléphone"), _phone);
    _address = field(QStringLiteral("Adresse complète"), body, QString(), KesoruTextField::Kind::MultiLine);
    labelled(QStringLiteral("Adresse"), _address);

    _currency = new ChevronComboBox(body);
    _currency->setObjectName(QStringLiteral("currencyBox"));
    // The item data, 1 or 2, is the currency id placed in the request. It is read back from the
    // data and not from the row, so rows can be reordered without changing what is sent.
    _currency->addItem(QStringLiteral("💵 USD - Dollar US"), 1);
    _currency->addItem(QStringLiteral("🇨🇩 CDF - Franc Congolais"), 2);
    _currency->setCurrentIndex(0);
    _currency->setFont(kesoruFont(15));
    _currency->setCursor(Qt::PointingHandCursor);
    const KesoruDesktopPalette light(false);
    // The shared field look, at the height of the text fields around it.
    _currency->setStyleSheet(styles::fieldEditor(false) +
                             QStringLiteral(" QComboBox { border-radius: 12px; padding: 12px 16px; }"
                                            "QComboBox::drop-down { border: none; width: 34px; }"
                                            "QComboBox::down-arrow { image: none; }"
                                            "QComboBox QAbstractItemView { background: %1; border: 1px solid %2;"
                                            " selection-background-color: %3; selection-color: %4; padding: 4px; }")
                                 .arg(styleColor(light.panel()), styleColor(light.border()),
                                      styleColor(toneColors(StatusTone::Info, false).tint), styleColor(light.text())));
    form->addWidget(new FieldLabel(QStringLiteral("Devise"), body));
    gap(6);
    form->addWidget(_currency);
    gap(16);

    form->addWidget(new FieldLabel(QStringLiteral("Secteur d'activité"), body));
    gap(8);
    auto* strip = new QScrollArea(body);
    strip->setObjectName(QStringLiteral("sectorStrip"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip->setWidgetResizable(true);
    // Room for a card and its scroll bar: 92 px of card plus margins of 1 and 8 makes 101, and the
    // 8 px bar brings it to 109, within 110. A taller card needs a larger value here, since
    // vertical scrolling has no visible bar.
    strip->setFixedHeight(110);
    strip->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; }"
        "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0 4px; }"
        "QScrollBar::handle:horizontal { background: %1; border-radius: 4px; min-width: 40px; }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }")
                             .arg(styleColor(light.border())));
    auto* cards = new QWidget;
    cards->setObjectName(QStringLiteral("sectorCards"));
    cards->setStyleSheet(QStringLiteral("#sectorCards { background: %1; }").arg(styleColor(light.panel())));
    auto* cardRow = new QHBoxLayout(cards);
    cardRow->setContentsMargins(1, 1, 1, 8);
    cardRow->setSpacing(10);
    // Fifteen cards of 108 px with 10 px gaps need about 1760 px, hence the horizontal scrolling.
    for (const RegisterSector& s : sectors()) {
        auto* c = new SectorCard(s, cards);
        // The value is copied into the handler. The clicked signal comes from a click and not from
        // setChecked, so selectSector can check the card without calling itself again.
        connect(c, &QAbstractButton::clicked, this, [this, v = s.value] { selectSector(v); });
        cardRow->addWidget(c);
        _sectorCards << c;
    }
    cardRow->addStretch(1);
    strip->setWidget(cards);
    form->addWidget(strip);
    gap(10);

    // The order matters: the eye is created first, passed to the field as its suffix, and bound
    // once the field exists.
    auto* eye1 = eyeButton();
    _password = field(QStringLiteral("Mot de passe"), body, QString(), KesoruTextField::Kind::SingleLine, eye1);
    bindEye(eye1, _password);
    form->addWidget(new FieldLabel(QStringLiteral("Mot de passe"), body));
    form->addWidget(_password);
    auto* note = new QLabel(QStringLiteral("Minimum 6 caractères"), body);
    note->setObjectName(QStringLiteral("passwordNote"));
    note->setFont(kesoruFont(12));
    note->setStyleSheet(styles::mutedText(false) + QStringLiteral(" padding-left: 4px;"));
    gap(4);
    form->addWidget(note);
    gap(12);

    auto* eye2 = eyeButton();
    _confirmation = field(QStringLiteral("Confirmer le mot de passe"), body, QString(), KesoruTextField::Kind::SingleLine, eye2);
    bindEye(eye2, _confirmation);
    labelled(QStringLiteral("Confirmer le mot de passe"), _confirmation);
    gap(12);

    _submit = new KesoruGradientButton(QStringLiteral("Créer mon compte"), KesoruIcon::PersonAdd, body);
    _submit->setObjectName(QStringLiteral("submitButton"));
    form->addWidget(_submit);
    // Return in the last field goes through the button, so the keyboard follows the same path as
    // the mouse, including the action set for the current connection state.
    connect(_confirmation->lineEdit(), &QLineEdit::returnPressed, _submit, &QAbstractButton::click);

    form->addWidget(new KesoruSectionDivider(22, body));
    _loginLink = makeLinkButton(QStringLiteral("Se connecter"), body);
    _loginLink->setObjectName(QStringLiteral("loginLink"));
    connect(_loginLink, &QPushButton::clicked, this, [this] {
        if (Navigator* nav = Navigator::of(this)) (void)nav->pushReplacement(new LoginScreen, QStringLiteral("/login"));
    });
    form->addWidget(makePromptWithLink(QStringLiteral("Vous avez déjà un compte ? "), _loginLink, body));
    card->addWidget(body);

    // Applies the initial sector through the same path as a click, once the cards and the strip
    // are in place, so the checked card and the stored value agree from the start.
    selectSector(_sector);

    // The notice and the button follow the same stream; until it speaks, the last answer of
    // any probe stands.
    _monitor = ConnectivityService::onStatusChange();
    // Connected before listen() so that a status reported as soon as listening starts is not
    // missed. The last known status is applied in between, so it cannot overwrite a newer answer.
    connect(_monitor.get(), &ConnectivityMonitor::statusChanged, this, [this](bool online) { _setOnline(online); });
    _setOnline(ConnectivityService::lastKnownStatus());
    _monitor->listen();
}

RegisterScreen::~RegisterScreen() = default;

// Gives nullptr for a value that matches no card. The cast holds because the constructor puts
// nothing but SectorCard objects in the list.
QAbstractButton* RegisterScreen::sectorCard(const QString& value) const {
    for (QAbstractButton* c : _sectorCards)
        if (static_cast<SectorCard*>(c)->value() == value) return c;
    return nullptr;
}

// An unknown value changes nothing: the stored sector and the checked card stay as they were. The
// scroll waits for the event loop so that the layout can place the cards first, and it is dropped
// if the strip is destroyed before then.
void RegisterScreen::selectSector(const QString& value) {
    if (QAbstractButton* c = sectorCard(value)) {
        _sector = value;
        c->setChecked(true);
        for (QAbstractButton* other : _sectorCards) other->update();
        // The default sector sits far along the row: bring the chosen card into view.
        if (auto* strip = findChild<QScrollArea*>(QStringLiteral("sectorStrip")))
            QTimer::singleShot(0, strip, [strip, c] { strip->ensureWidgetVisible(c, 24, 0); });
    }
}

int RegisterScreen::selectedCurrency() const { return _currency->currentData().toInt(); }

// Three states: true hides the notice and allows submitting, false shows the notice and removes
// the action, and no value yet hides the notice but still allows submitting.
void RegisterScreen::_setOnline(std::optional<bool> online) {
    _online = online;
    _notice->setVisible(online.has_value() && !*online);
    _updateSubmitAction();
}

void RegisterScreen::_updateSubmitAction() {
    // An unknown status counts as online, so the form is not blocked before the first probe has
    // answered; a request that then fails is reported by the submit callback.
    const bool allowed = !_online.has_value() || *_online;
    if (allowed)
        _submit->setOnPressed([this] { _submitForm(); });
    else
        _submit->setOnPressed(nullptr);
}

// Keeps the flag and the button's busy look in step; the flag is what stops a second submission in
// _submitForm.
void RegisterScreen::_setBusy(bool busy) {
    _busy = busy;
    _submit->setBusy(busy);
}

// Checks every rule without stopping at the first failure, so all wrong fields show their message
// at once, and clears the message of a field that is now right. The address is not checked and may
// be sent empty.
bool RegisterScreen::_validate() {
    auto required = [](KesoruTextField* f) {
        f->setErrorText(f->text().isEmpty() ? kRequired : QString());
        return !f->hasError();
    };
    bool ok = true;
    // The check stands left of && so that it runs even when ok is already false. With the first
    // name and the phone both empty, both get the message; the other way round, the phone would be
    // skipped.
    for (KesoruTextField* f : {_firstName, _lastName, _company, _phone}) ok = required(f) && ok;

    const QString email = _email->text();
    // Asks for an @ and nothing more: "contact" is refused, "contact@entreprise" passes.
    _email->setErrorText(email.isEmpty() ? kRequired
                                         : (!email.contains(QLatin1Char('@')) ? QStringLiteral("Email invalide") : QString()));
    ok = !_email->hasError() && ok;

    // Checked as it will be sent and verified: trimmed, as sign-in trims it.
    const QString password = _password->text().trimmed();
    // The length counts after trimming: " abc12 " has 7 characters but counts as 5 and is refused,
    // and a password of spaces alone is reported as missing.
    _password->setErrorText(password.isEmpty() ? kRequired
                                               : (password.size() < 6 ? QStringLiteral("Minimum 6 caractères") : QString()));
    ok = !_password->hasError() && ok;

    // Both sides are trimmed, so a trailing space in one of them is no mismatch. Two empty fields
    // match too; the password's own check is what refuses that case.
    const bool same = _confirmation->text().trimmed() == password;
    _confirmation->setErrorText(same ? QString() : QStringLiteral("Les mots de passe ne correspondent pas"));
    return same && ok;
}

// The service and the request are taken by value, so the coroutine frame owns them while it is
// suspended. A standard exception becomes a failed result carrying its text, which lets the
// caller's callback run and clear the busy state as for any refusal.
QCoro::Task<ServiceResult> RegisterScreen::_inscrire(RegistrationService service, RegisterRequest request) {
    try {
        auto call = service.registerAccount(std::move(request));
        co_return co_await call;
    } catch (const std::exception& e) {
        co_return ServiceResult::failure(QString::fromUtf8(e.what()));
    }
}

void RegisterScreen::_submitForm() {
    // The busy test comes first, so a second press during a request neither sends again nor
    // touches the field messages.
    if (_busy || !_validate()) return;
    _setBusy(true);

    RegisterRequest request;
    request.companyName = _company->text();
    request.firstName = _firstName->text();
    request.lastName = _lastName->text();
    request.email = _email->text();
    request.phone = _phone->text();
    request.address = _address->text();
    request.businessType = _sector;
    request.currencyId = selectedCurrency();
    // Trimmed exactly as in _validate, so the password sent is the one whose length and
    // confirmation were checked.
    request.password = _password->text().trimmed();

    run(_inscrire(_service, std::move(request)), QString(), [this](ServiceResult result) {
        _setBusy(false);
        if (result.success) {
            // The window is fetched before navigating, because this screen is being replaced and
            // the success message has to appear over the dashboard. On failure the message is
            // attached to this screen, which stays with its fields filled in for another try.
            QWidget* window = this->window();
            if (Navigator* nav = Navigator::of(this)) (void)nav->pushReplacementNamed(QStringLiteral("/dashboard"));
            SnackBar::success(window, QStringLiteral("✅ Compte créé avec succès !"), 4s);
        } else {
            SnackBar::error(this, QStringLiteral("❌ ") +
                                      (result.message.isEmpty() ? QStringLiteral("Erreur inconnue") : result.message));
        }
    });
}

} // namespace kesoru
