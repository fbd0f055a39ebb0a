/*
 * Shows the clients' cumuls and the payments already made as one list of cards, and pays a cumul
 * from a form sheet. The loader turns the service's reply into a flat vector that mixes headings,
 * notes, clients and payments, and the card and figure functions tell them apart by `sorte`. The
 * "payer" button opens the sheet, whose save handler runs the payment on the screen's single
 * ServerOperation. The result travels in a shared `fin`, which the closing notice reads before the
 * list is reloaded.
 */
#include "screens/clients/cumul_clients_screen.h"

#include "services/cumul_clients_service.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/operation_notice.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <stdexcept>

namespace kesoru {

namespace {

using VM = CumulClientsViewModel;
using Sorte = CumulLigne::Sorte;

QString francs(double amount) { return VM::fmt(amount) + QStringLiteral(" FC"); }

CardView carte(const CumulLigne& l) {
    CardView c;
    // Headings, notes and clients return from inside the switch; a payment breaks out and is built
    // by the lines after it.
    switch (l.sorte) {
    case Sorte::Titre:
    case Sorte::Note:
        c.title = l.texte;
        c.style = l.sorte == Sorte::Titre ? CardStyle::Heading : CardStyle::Note;
        return c;
    case Sorte::Client:
        c.title = l.client.nom;
        c.subtitle = l.client.telephone;
        c.amount = QStringLiteral("Cumul: ") + francs(l.client.cumul);
        c.amountTone = StatusTone::Warning;
        c.trailing = l.client.dernierPaiement;
        // The last flag follows the cumul: it is false at 0, so a client with nothing accumulated
        // has nothing to pay.
        c.buttons = {{QStringLiteral("payer"), QStringLiteral("Payer"), true, l.client.cumul > 0}};
        return c;
    case Sorte::Paiement: break;
    }
    c.title = l.paiement.nom;
    c.lines = {QStringLiteral("Cumul: ") + francs(l.paiement.totalAchats)};
    if (!l.paiement.date.isEmpty()) c.lines << l.paiement.date;
    c.amount = francs(l.paiement.montantPaye);
    c.amountTone = StatusTone::Warning;
    c.trailing = l.paiement.pourcentage;
    return c;
}

// The access is decided before anything is asked: a refusal sends nothing.
QCoro::Task<std::vector<CumulLigne>> charger(bool acces) {
    if (!acces) throw ListRefused("Accès non autorisé");
    QCoro::Task<ServiceResult> listing = CumulClientsService::list();
    const ServiceResult result = co_await listing;
    // A failed reply leaves the coroutine as an exception carrying the viewmodel's message; no
    // partial list is returned.
    if (!result.success) throw std::runtime_error(VM::messageEchec(result).toStdString());
    co_return VM::lignes(VM::lireListe(result));
}

// Only the client rows count: headings, notes and past payments are filtered out before the number
// and the total are taken.
std::vector<ModuleFigure> figures(const std::vector<CumulLigne>& all) {
    std::vector<CumulClient> clients;
    for (const CumulLigne& l : all)
        if (l.sorte == Sorte::Client) clients.push_back(l.client);
    // The default percentage travels on the rows themselves, so the first one is enough; an empty
    // list falls back to 20.
    const double pourcentage = all.empty() ? 20 : all.front().pourcentageDefaut;
    return {{QStringLiteral("Clients boulangerie"), QString::number(clients.size()), {}, StatusTone::Warning},
            {QStringLiteral("Cumul en attente"), francs(VM::totalCumul(clients)), {}, StatusTone::Warning},
            {QStringLiteral("Pourcentage défaut"), VM::figurePourcentage(pourcentage), {}, StatusTone::Warning}};
}

} // namespace

CumulClientsScreen::CumulClientsScreen(QWidget* parent)
    : ModuleList<CumulLigne>({.title = QStringLiteral("Cumul clients — Boulangerie"),
                              .objectName = QStringLiteral("CumulClientsScreen"),
                              .search = false,
                              .filterChips = false},
                             parent),
      _paiement(new ServerOperation(this)) {
    operation_notice::follow(this, _paiement);
    // Access is worked out at each load, before the coroutine is created, so `charger` receives a
    // plain bool and does not hold the screen.
    setLoader([this](ListPeriod) { return charger(VM::hasAccess(_auth.getCurrentUser())); });
    setFormatter(carte);
    setFigures(figures);
    onAction(QStringLiteral("payer"), [this](const CumulLigne& l) { _ouvrirModalPaiement(l); });
}

CumulClientsScreen::~CumulClientsScreen() = default;

std::vector<CumulClient> CumulClientsScreen::clients() const {
    std::vector<CumulClient> out;
    for (const CumulLigne& l : rows())
        if (l.sorte == Sorte::Client) out.push_back(l.client);
    return out;
}

std::vector<CumulPaiement> CumulClientsScreen::paiements() const {
    std::vector<CumulPaiement> out;
    for (const CumulLigne& l : rows())
        if (l.sorte == Sorte::Paiement) out.push_back(l.paiement);
    return out;
}

// The index counts all visible rows, headings and notes included: with a heading at 0 and the
// client just below, the result is 1.
int CumulClientsScreen::rowOfClient(int64_t id) const {
    for (int i = 0; i < visibleCount(); ++i)
        if (visibleRow(i).sorte == Sorte::Client && visibleRow(i).client.id == id) return i;
    return -1;
}

namespace {
// A free coroutine: its arguments live in its frame, whatever becomes of the form meanwhile;
// `fin` keeps how the payment ended for the screen's notice.
QCoro::Task<FormErrors> payerCumul(ServerOperation* paiement, CumulClient client, std::shared_ptr<OperationResult> fin,
                                   Json values) {
    *fin = OperationResult{};
    FormErrors errors;
    // The copy in `values` is mutable, so a missing key reads as null; null or a non-string is
    // parsed as an empty text instead of throwing.
    const Json& typed = values["pourcentage"];
    const double p = VM::lirePourcentage(typed.is_string() ? QString::fromStdString(typed.get<std::string>()) : QString());
    if (!VM::pourcentageValide(p)) {
        // The error sits under an empty key, not under "pourcentage", and returning here means no
        // payment is sent.
        errors[QString()] = QStringLiteral("Pourcentage invalide");
        co_return errors;
    }
    QCoro::Task<OperationResult> paying = VM::payer(*paiement, std::move(client), p);
    *fin = co_await paying;
    // `fin` already holds the outcome at this point, so the form's errors and the notice come from
    // the same result.
    co_return formErrors(*fin, QStringLiteral("Erreur"));
}

// Leaves the text format at QLabel's default; a caller that passes markup sets it, and escapes the
// data, itself.
QLabel* ligne(const QString& text, const QString& name, const QString& style, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(kesoruFont(14));
    l->setStyleSheet(style);
    return l;
}
} // namespace

void CumulClientsScreen::_ouvrirModalPaiement(const CumulLigne& ligneClient) {
    // Copied out of the row, because the handlers below run after this call, when the row may be
    // gone.
    const CumulClient client = ligneClient.client;
    RecordField pourcentage{QStringLiteral("pourcentage"), QStringLiteral("Pourcentage à payer (%)"), RecordField::Kind::Text};
    // The success line names what the server paid: kept from the reply for the message.
    auto fin = std::make_shared<OperationResult>();
    // The save handler captures the operation, the client and `fin` but not the screen, and passes
    // them on by value to `payerCumul`.
    RecordFormSheet* form = RecordFormSheet::open(
        this,
        {.title = QStringLiteral("Payer le cumul"),
         .objectName = QStringLiteral("paymentSheet"),
         .saveLabel = QStringLiteral("Confirmer le paiement"),
         .heightFraction = 0.6,
         .dialogOnDesktop = false},
        {pourcentage}, Json{{"pourcentage", VM::champPourcentage(ligneClient.pourcentageDefaut).toStdString()}},
        [paiement = _paiement, client, fin](Json values) { return payerCumul(paiement, client, fin, std::move(values)); });
    operation_notice::bind(form->saveButton(), _paiement);
    RecordForm* fields = form->form();
    const bool dark = fields->isDark();
    // The name is escaped because this label is rich text: "A & B" goes in as "A &amp; B" and
    // reads as typed.
    auto* who = ligne(QStringLiteral("Client : <b>%1</b>").arg(client.nom.toHtmlEscaped()), QStringLiteral("sheetClient"),
                      styles::textColor(KesoruDesktopPalette(dark).text()), fields);
    who->setTextFormat(Qt::RichText);
    fields->addHeader(who);
    fields->addHeader(ligne(QStringLiteral("Cumul d'achats: ") + francs(client.cumul), QStringLiteral("sheetCumul"),
                            styles::mutedText(dark), fields));
    auto* box = new QWidget(fields);
    box->setObjectName(QStringLiteral("previewBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(styles::tonePanel(QStringLiteral("previewBox"), StatusTone::Warning, dark));
    auto* boxCol = new QVBoxLayout(box);
    boxCol->addWidget(ligne(QStringLiteral("Montant à verser"), QStringLiteral("previewLabel"), QString(), box));
    // Starts from the same default percentage as the field, since the textChanged connection below
    // is made after the field got its first value.
    auto* preview = ligne(VM::apercu(client.cumul, ligneClient.pourcentageDefaut), QStringLiteral("previewAmount"),
                          styles::toneText(StatusTone::Warning, dark), box);
    // Replaces the size 14 font that `ligne` has just set.
    preview->setFont(kesoruFont(24, QFont::Bold));
    boxCol->addWidget(preview);
    fields->addSection(box);
    // The key must be the one given to the RecordField above, and its editor a QLineEdit, for the
    // cast to find it.
    auto* field = qobject_cast<QLineEdit*>(fields->editor(QStringLiteral("pourcentage")));
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // `preview` is the context object, so the connection ends with the label; the cumul is
    // captured as a value.
    connect(field, &QLineEdit::textChanged, preview,
            [preview, cumul = client.cumul](const QString& t) { preview->setText(VM::apercu(cumul, VM::lirePourcentage(t))); });
    // The success text is a lambda because `fin` is still empty here; it is read once the payment
    // has filled it.
    operation_notice::followForm(
        form, this, fin, [fin, nom = client.nom] { return VM::succes(*fin, nom); }, [this] { reload(); });
    field->setFocus(Qt::OtherFocusReason);
}

} // namespace kesoru
