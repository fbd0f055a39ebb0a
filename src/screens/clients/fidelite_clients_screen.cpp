/*
 * Shows the members of a loyalty programme as searchable cards, with one button to read a member's
 * transactions and one to adjust the points. A load puts up the cached rows first, then asks the
 * server, and both answers are turned into rows by `VM::lireMembres`. Adjustments go through the
 * single `_ajustement` operation, which the form, its save button and the screen's notices share;
 * a saved one reloads the list. The history path checks the connection, opens a dialog on a
 * spinner, then swaps in the rows when the answer arrives.
 */
#include "screens/clients/fidelite_clients_screen.h"

#include "screens/clients/clients_widgets.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "theme/busy_button.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "widgets/operation_notice.h"
#include "widgets/record_form_sheet.h"
#include "widgets/screen_run.h"
#include "widgets/snack_bar.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <chrono>
#include <functional>

namespace kesoru {

namespace {

using namespace clients;
using VM = FideliteClientsViewModel;
using namespace std::chrono_literals;

constexpr int kDialogWidth = 440;

// The level's mark: blue-grey, amber, grey or brown, from the theme.
QColor couleurNiveau(NiveauFidelite niveau, bool dark) {
    switch (niveau) {
    // The theme flag is fixed here and for Argent, so these two marks keep the same colour in
    // light and dark; Or and Bronze follow `dark`.
    case NiveauFidelite::Platine: return toneColors(StatusTone::Neutral, false).solid;
    case NiveauFidelite::Or: return accentHue(AccentHue::Gold, dark);
    case NiveauFidelite::Argent: return toneColors(StatusTone::Neutral, true).text;
    // Bronze leaves the switch for the return below it. With no `default`, a compiler can warn
    // when a new level is added without a colour.
    case NiveauFidelite::Bronze: break;
    }
    return dark ? KesoruDesktopPalette(true).strongAccent() : KesoruDesktopPalette(false).accent();
}

CardView carteMembre(const FideliteMembre& m, bool dark) {
    CardView c;
    c.title = m.nom;
    c.subtitle = m.ligneCarte;
    // The point counts are already text in the model and are only joined here: "120" becomes "120
    // points déjà utilisés".
    c.lines = {m.pointsUtilises + QStringLiteral(" points déjà utilisés")};
    c.trailing = m.pointsDisponibles + QStringLiteral(" disponibles");
    c.trailingTone = StatusTone::Info;
    c.icon = QStringLiteral("star");
    c.iconColor = couleurNiveau(m.niveau, dark);
    // Both ask the server: they stay offered offline and say so when pressed.
    c.buttons = {{QStringLiteral("historique"), QStringLiteral("Historique"), false},
                 {QStringLiteral("points"), QStringLiteral("Points"), true}};
    return c;
}

} // namespace

FideliteClientsScreen::FideliteClientsScreen(QWidget* parent)
    : ModuleList<FideliteMembre>(
          {.title = QStringLiteral("Clients fidèles"),
           .objectName = QStringLiteral("FideliteClientsScreen"),
           .offlineSentence = QStringLiteral("Mode hors ligne - dernières données connues, les actions (inscrire, ajuster) "
                                             "nécessitent une connexion"),
           .searchHint = QStringLiteral("Rechercher par nom, téléphone, carte..."),
           .searchRule = SearchRule::SubstringAsTyped,
           .emptyText = QStringLiteral("Aucun client inscrit au programme de fidélité"),
           .noMatchText = QStringLiteral("Aucun résultat")},
          parent),
      _ajustement(new ServerOperation(this)) {
    // The palette is asked for each time a card is formatted, so a card built after a theme change
    // gets the new colours.
    setFormatter([this](const FideliteMembre& m) { return carteMembre(m, usesDarkPalette()); });
    setSearchText([](const FideliteMembre& m) { return m.recherche; });
    // The action keys must match the ones `carteMembre` gives its buttons; renaming one side alone
    // would cut the button off from its handler.
    onAction(QStringLiteral("historique"), [this](const FideliteMembre& m) { _showHistorique(m); });
    onAction(QStringLiteral("points"), [this](const FideliteMembre& m) { _showAjusterPoints(m); });
    operation_notice::follow(this, _ajustement);
}

FideliteClientsScreen::~FideliteClientsScreen() = default;

// The list kept from last time shows at once while the server is asked; the server's answer
// replaces it, and a refusal or a failure leaves it as it is.
void FideliteClientsScreen::_startLoad(int generation, ListPeriod) {
    const std::optional<int64_t> company = AuthService::instance().getCompanyId();
    // An empty cache is passed over, so only real rows are put up ahead of the server's answer.
    if (const std::optional<Json> cached = VM::lireCache(company); cached && !cached->empty())
        showRowsWhileLoading(VM::lireMembres(*cached));
    // The second argument is evaluated after the cache step, so it reflects the rows held at that
    // moment.
    run(VM::charger(company, !rows().empty()), QStringLiteral("Erreur : "), [this, generation](FideliteChargement c) {
        // Loads can overlap. An answer whose load is no longer current is dropped here, before it
        // touches `_offline` or the rows.
        if (!_isCurrentLoad(generation)) return;
        // Three cases: an offline answer sets the flag, an answer with members clears it, and one
        // with neither leaves the flag as the previous load set it.
        if (c.offline) _offline = true;
        else if (c.membres) _offline = false;
        setOffline(_offline);
        // A message takes precedence: the load then ends as failed, even if members came with it.
        if (c.message) return _loadFailed(generation, *c.message);
        // Without members the load still has to be finished, so it ends with a copy of the current
        // rows instead of an empty list.
        _finishLoad(generation, c.membres ? VM::lireMembres(*c.membres) : std::vector<FideliteMembre>(rows()));
    });
}

// An error takes precedence over the empty-list text.
QString FideliteClientsScreen::bodyText() const {
    if (isErrorShown()) return errorLabel()->text();
    return emptyTextShown();
}

// Relies on the visible count, not on `rows()`: rows that are held but not visible do not make the
// list count as shown.
bool FideliteClientsScreen::isListShown() const { return !isLoading() && !isErrorShown() && visibleCount() > 0; }

namespace {
// The history asks the server: the connection is checked again when pressed.
void siConnecte(KesoruScreen* screen, QString refus, std::function<void()> ouvrir) {
    // The answer comes after this function has returned, so the lambda keeps its own copies of the
    // text and of the callback.
    screen->run(ConnectivityService::hasInternet(), QStringLiteral("Erreur : "), [screen, refus, ouvrir](bool online) {
        if (online) ouvrir();
        else SnackBar::warning(screen, refus, 4s);
    });
}

const QString kEchecAjustement = QStringLiteral("Erreur lors de l'ajustement");

// The form's check: the points typed, then the adjustment through the operation; `fin` keeps how
// it ended for the screen's notice. Told it is not recorded, the form stays open for a retry.
QCoro::Task<FormErrors> ajusterPoints(ServerOperation* op, std::optional<int64_t> clientId,
                                      std::shared_ptr<OperationResult> fin, Json values) {
    *fin = OperationResult{};
    // A key that is absent or does not hold a string reads as an empty QString, so `get` is never
    // tried on another type. `values` was taken by value and therefore lives in the coroutine
    // across the `co_await`.
    const auto text = [&](const char* key) {
        const Json& v = values[key];
        return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
    };
    FormErrors errors;
    const std::optional<int64_t> points = VM::lirePoints(text("points"));
    if (!points) {
        // Filed under `QString()` rather than under "points": the screen's `refused` handler looks
        // up that very key, and would stay silent for an error stored elsewhere.
        errors[QString()] = QStringLiteral("Entrez un nombre de points valide");
        co_return errors;
    }
    // Must be tested before `*clientId` is read below. Like the exit above, this one leaves `*fin`
    // as the fresh value set at the start, not the outcome of an earlier attempt.
    if (!clientId) {
        errors[QString()] = kEchecAjustement;
        co_return errors;
    }
    // Both optionals are known to hold a value from here on, thanks to the two early exits.
    QCoro::Task<OperationResult> adjusting = VM::ajuster(*op, *clientId, *points, text("motif"));
    *fin = co_await adjusting;
    // `*fin` is written before the errors are returned, so the `refused` and `saved` handlers,
    // which share the pointer, find the outcome of this attempt.
    co_return formErrors(*fin, kEchecAjustement);
}
} // namespace

void FideliteClientsScreen::_showAjusterPoints(const FideliteMembre& membre) {
    // A text field, so that a minus sign can be typed: "50" adds points and "-20" takes them away,
    // once `VM::lirePoints` has parsed the entry.
    RecordField points{QStringLiteral("points"), QStringLiteral("Points (négatif pour retirer)"), RecordField::Kind::Text,
                       false, QStringLiteral("Ex: 50 ou -20")};
    RecordField motif{QStringLiteral("motif"), QStringLiteral("Motif (optionnel)"), RecordField::Kind::Text};
    // Shared between the save coroutine and the two handlers below, because this method returns
    // while the form is still open.
    auto fin = std::make_shared<OperationResult>();
    // The save callback copies the operation pointer, the client id and `fin`; it does not hold on
    // to `membre`, which is only borrowed for this call.
    RecordFormSheet* form = RecordFormSheet::open(
        this,
        {.title = QStringLiteral("Ajuster les points - ") + membre.nom,
         .objectName = QStringLiteral("ajusterDialog"),
         .saveLabel = QStringLiteral("Valider"),
         .heightFraction = 0.6,
         .cancelLabel = QStringLiteral("Annuler")},
        {points, motif}, Json::object(),
        [op = _ajustement, clientId = membre.clientId, fin](Json values) {
            return ajusterPoints(op, clientId, fin, std::move(values));
        });
    // The balance comes from the row as it was when the form opened; nothing here updates it while
    // the form stays up.
    auto* solde = new QLabel(QStringLiteral("Solde actuel : ") + membre.pointsDisponibles + QStringLiteral(" points"));
    solde->setObjectName(QStringLiteral("soldeLine"));
    solde->setStyleSheet(styles::mutedText(form->form()->isDark()));
    form->form()->addHeader(solde);
    // The cast gives null if the editor is not a line edit, and the form then simply goes without
    // the hint and the focus. The hint only steers on-screen keyboards; it does not validate, so
    // the entry is still checked on save.
    if (auto* field = qobject_cast<QLineEdit*>(form->form()->editor(QStringLiteral("points")))) {
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        field->setFocus(Qt::OtherFocusReason);
    }
    operation_notice::bind(form->saveButton(), _ajustement);
    connect(form, &RecordFormSheet::refused, this, [this, fin](const FormErrors& errors) {
        const auto it = errors.find(QString());
        // Errors without an entry under that key, or with an empty text there, raise no notice on
        // the screen.
        if (it == errors.end() || it->second.isEmpty()) return;
        // The form's own check, before anything went.
        if (fin->kind == OperationResult::Kind::Ignored || fin->kind == OperationResult::Kind::NotSent)
            SnackBar::warning(this, it->second, 4s);
        else operation_notice::show(this, *fin, QString(), kEchecAjustement);
    });
    // The new balance is not computed locally: the list is loaded again after the notice.
    connect(form, &RecordFormSheet::saved, this, [this, fin] {
        operation_notice::show(this, *fin, QStringLiteral("Points ajustés ✅"), kEchecAjustement);
        reload();
    });
}

void FideliteClientsScreen::_showHistorique(const FideliteMembre& membre) {
    // `membre` is captured by copy, since the connection check may finish after the row it refers
    // to has been replaced.
    siConnecte(this, QStringLiteral("Connexion Internet requise pour l'historique"), [this, membre] { _ouvrirHistorique(membre); });
}

namespace {
QWidget* ligneTransaction(const Json& t, QWidget* parent, bool dark) {
    // One test decides both the colour and the icon, so the two cannot disagree within a row.
    const bool gain = VM::gain(t);
    const QColor colour = toneColors(gain ? StatusTone::Success : StatusTone::Danger, dark).text;
    const KesoruDesktopPalette pal(dark);
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("transactionRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 6, 4, 6);
    auto* icon = new QLabel(row);
    icon->setPixmap(materialIconPixmap(gain ? QStringLiteral("add_circle") : QStringLiteral("remove_circle"), colour, 22));
    line->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(label(VM::titreTransaction(t), 13, QFont::Medium, dark ? pal.text() : ink(), row, QStringLiteral("transactionTitle")));
    texts->addWidget(label(VM::texte(t, "created_at"), 11, QFont::Normal, dark ? pal.mutedText() : muted(), row, QStringLiteral("transactionDate")));
    // The stretch gives the texts all the spare width, which pushes the points to the right edge.
    line->addLayout(texts, 1);
    line->addWidget(label(VM::pointsTransaction(t), 14, QFont::Bold, colour, row, QStringLiteral("transactionPoints")));
    return row;
}

// The transactions in the history's body, or "Aucune transaction".
void montrerTransactions(QStackedWidget* area, const Json& transactions, bool dark) {
    if (transactions.empty()) {
        auto* none = label(QStringLiteral("Aucune transaction"), 14, QFont::Normal, dark ? KesoruDesktopPalette(true).mutedText() : muted(), area, QStringLiteral("noTransaction"));
        none->setAlignment(Qt::AlignCenter);
        // `addWidget` returns the index of the page it just added, so the new page is shown
        // without assuming how many there already are. The spinner page stays in the stack,
        // hidden.
        area->setCurrentIndex(area->addWidget(none));
        return;
    }
    auto* scroll = new QScrollArea(area);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the host take the width of the viewport; otherwise it would keep its own preferred
    // size.
    scroll->setWidgetResizable(true);
    // Rows follow the width: a sideways scroll would hide the points at the right.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* host = new QWidget;
    auto* col = new QVBoxLayout(host);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (const Json& t : transactions) {
        col->addWidget(ligneTransaction(t, host, dark));
        auto* rule = new QFrame(host);
        rule->setFrameShape(QFrame::HLine);
        rule->setStyleSheet(styles::textColor(dark ? KesoruDesktopPalette(true).border() : ruleColour()));
        col->addWidget(rule);
    }
    // Takes up the leftover height, so two or three transactions stay at the top instead of
    // spreading over the whole area.
    col->addStretch(1);
    // The scroll area takes ownership of `host`, created without a parent. Qt wants the layout to
    // be in place before this call.
    scroll->setWidget(host);
    area->setCurrentIndex(area->addWidget(scroll));
}
} // namespace

void FideliteClientsScreen::_ouvrirHistorique(const FideliteMembre& membre) {
    // Filled in by `newDialog`, which has to run before anything is added to it.
    QVBoxLayout* body = nullptr;
    QDialog* d = newDialog(this, QStringLiteral("historiqueDialog"), QStringLiteral("Historique - ") + membre.nom, &body, kDialogWidth);
    d->setMinimumWidth(520);
    // In the list's palette: a light window over the dark list would glare.
    const bool dark = usesDarkPalette();
    // `dark` is read once and passed to the rows by value, so they match the window they land in
    // even if the theme changes while the answer is awaited.
    if (dark) {
        d->setStyleSheet(styles::dialogSurface(true));
        // The title label is found by its object name, so this has to come after `newDialog`.
        for (QLabel* title : d->findChildren<QLabel*>(QStringLiteral("dialogTitle"))) title->setStyleSheet(styles::sectionTitle(true));
    }
    auto* area = new QStackedWidget(d);
    area->setObjectName(QStringLiteral("historiqueBody"));
    // A fixed height keeps the dialog from changing size when the spinner gives way to the rows.
    area->setFixedHeight(400);
    auto* spinnerPage = new QWidget(area);
    auto* spinnerCol = new QVBoxLayout(spinnerPage);
    spinnerCol->addWidget(new KesoruSpinner(KesoruDesktopPalette(dark).accent(), 30, spinnerPage), 0, Qt::AlignCenter);
    // The first page added to an empty stack becomes the current one, so the spinner shows without
    // being selected.
    area->addWidget(spinnerPage);
    body->addWidget(area);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Fermer"), d);
    close->setStyleSheet(dark ? styles::textButton(StatusTone::Neutral, true) : textButtonStyle());
    buttons->addWidget(close);
    body->addLayout(buttons);
    connect(close, &QPushButton::clicked, d, &QDialog::reject);
    // `open()` returns at once, unlike `exec()`, so the request below starts while the spinner is
    // already on view.
    d->open();
    // The dialog may be closed before the answer: its rows are then dropped with it.
    runFor(*this, d, VM::historique(membre.clientId), QStringLiteral("Erreur : "), [area, dark](Json transactions) { montrerTransactions(area, transactions, dark); });
}

} // namespace kesoru
