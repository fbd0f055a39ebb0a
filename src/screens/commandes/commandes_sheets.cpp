/*
 * Builds the bottom sheets for creating or editing orders and deliveries and for taking payments
 * on them, and shows their messages on the calling screen. The cart forms and the payment forms
 * each go through one shared opener, which owns the save step and the closing signals. In both,
 * the widgets' changes are written at once into a shared model or calculator, and the save reads
 * that object rather than the form's JSON. Results travel back through a shared slot filled before
 * the sheet reports success, so the queued handler can read it after the form has closed. Sections
 * appear in the order they are added, which is why callers add their own parts after the opener
 * returns.
 */
#include "screens/commandes/commandes_sheets.h"

#include "core/log.h"
#include "services/auth_service.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "viewmodels/commande_form.h"
#include "viewmodels/livraison_form.h"
#include "viewmodels/livraison_paiement.h"
#include "widgets/cart_view.h"
#include "widgets/kesoru_screen.h"
#include "widgets/operation_notice.h"
#include "widgets/product_picker_sheet.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"
#include "widgets/widget_print_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include <memory>

namespace kesoru {

using commandes::asId;
using commandes::asNum;
using commandes::asText;
using commandes::Notice;
using commandes::valueAt;

void notify(QWidget* screen, const Notice& n) { SnackBar::inTone(screen, n.text, n.tone); }

namespace {

using Outcome = livraisons::PaymentOutcome;
using Kind = RecordField::Kind;
using Choices = std::vector<std::pair<QString, QString>>;

// ---- the pieces of the forms ----------------------------------------------------------------

const Choices kMethods = {{QStringLiteral("cash"), QStringLiteral("Espèces")},
                          {QStringLiteral("card"), QStringLiteral("Carte")},
                          {QStringLiteral("transfer"), QStringLiteral("Virement")}};
const Choices kCurrencies = {{QStringLiteral("CDF"), QStringLiteral("Franc Congolais (FC)")},
                             {QStringLiteral("USD"), QStringLiteral("Dollar Américain (USD)")}};

// The first text of each pair is the value the form stores and the models compare with, such as
// "cash"; the second is what the user reads. Changing a first text means changing the comparisons
// and starting values that use it.
RecordField choiceField(const QString& key, const QString& label, Choices choices) {
    RecordField f{key, label, Kind::Choice};
    f.choices = std::move(choices);
    return f;
}

// The amount of a payment: the label names the currency, which the calculators may change.
RecordField amountField(const QString& label) {
    RecordField f{QStringLiteral("amount"), label, Kind::Money};
    f.currency = QString();
    return f;
}

// The text of a field as typed (the calculators read amounts as typed, "," as the point).
QString typed(RecordForm* form, const QString& key) {
    // The key must name a field of this form, since the editor is used without a null check. The
    // line edit may be the editor itself or sit inside a composite one; a field with neither, such
    // as a choice, falls back to the form's value.
    QWidget* editor = form->editor(key);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) return line->text();
    if (auto* line = editor->findChild<QLineEdit*>()) return line->text();
    // The UTF-8 bytes are a temporary that lives until the end of this statement, long enough for
    // the lookup. Don't keep the pointer in a variable.
    return asText(valueAt(form->values(), key.toUtf8().constData()));
}

// Sets a field's text without telling the form (the calculator wrote it).
void setQuietly(RecordForm* form, const QString& key, const QString& text) {
    // Looks only among the editor's children, so this suits composite editors such as the
    // amount's, not a field whose editor is itself the line edit.
    QLineEdit* line = form->editor(key)->findChild<QLineEdit*>();
    // Holds back the line edit's signals until the function returns. Without it, a refilled amount
    // could come back through valueChanged as if the user had typed it.
    const QSignalBlocker block(line);
    line->setText(text);
}

QLabel* lineLabel(const QString& text, const QString& name, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    return l;
}

// A box on a status tone: its label on the left, its value in bold on the right.
struct ToneBox {
    // Plain handles: the Qt parent owns the widgets, so copying a ToneBox copies pointers to the
    // same box.
    QWidget* box = nullptr;
    QLabel* label = nullptr;
    QLabel* value = nullptr;
    // The rule is tied to the box's object name, which must be set first. For "resteBox" it starts
    // with "#resteBox {", so the tone stays on the box, while the labels inside are made
    // transparent to let it show through. Both arguments are filled in one pass, so a "%" in the
    // tone's style is left alone.
    void setTone(StatusTone tone) {
        box->setStyleSheet(QStringLiteral("#%1 { %2 } #%1 QLabel { background: transparent; }")
                               .arg(box->objectName(), styles::toneBox(tone, false)));
    }
};
// Leaves the value empty for the caller to fill. The tone comes last because its style rule reads
// the object name.
ToneBox toneBox(const QString& name, const QString& label, const QString& valueName, StatusTone tone, QWidget* parent) {
    ToneBox t;
    t.box = new QWidget(parent);
    t.box->setObjectName(name);
    // Has this plain QWidget draw the background given by its style sheet.
    t.box->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(t.box);
    t.label = new QLabel(label, t.box);
    row->addWidget(t.label);
    row->addStretch(1);
    t.value = new QLabel(t.box);
    t.value->setObjectName(valueName);
    t.value->setFont(kesoruFont(16, QFont::Bold));
    row->addWidget(t.value);
    t.setTone(tone);
    return t;
}

// ---- the settlements ---------------------------------------------------------------------------

// What the three payment forms share: the checks of the calculator under its fields, then the
// payment sent (to the server first, or locally); once it went through, the form closes, its
// message shows on the screen and `done` follows. A refused payment leaves its message under the
// form, which stays open.
struct PaymentForm {
    // The first three members are moved into the sheet when it opens; the callbacks must therefore
    // hold what they need themselves, by value or shared pointer.
    RecordFormSheet::Options options;
    std::vector<RecordField> fields;
    Json values;
    // An empty result lets the payment go. Otherwise each message is keyed by the field it
    // concerns, or by an empty key when it concerns the form as a whole.
    std::function<FormErrors()> check;
    std::function<QCoro::Task<Outcome>()> send;
    std::function<void(const Outcome&)> done;
    // Stays null for the settlement of an order, which is recorded locally.
    ServerOperation* operation = nullptr; // the server-first payment behind the button, if any
};

RecordFormSheet::Options paymentOptions(const QString& title, const QString& objectName, const QString& saveLabel) {
    return {.title = title, .objectName = objectName, .saveLabel = saveLabel, .heightFraction = 0.85};
}

// The parameters are taken by value so that they live in the coroutine's frame while it is
// suspended. An empty result means success; the full outcome goes to `out` for the handlers of the
// sheet's signals.
QCoro::Task<FormErrors> sendPayment(std::function<FormErrors()> check, std::function<QCoro::Task<Outcome>()> send,
                                    std::shared_ptr<Outcome> out) {
    // A local refusal ends the attempt before anything is sent, and leaves `out` untouched.
    if (FormErrors refused = check(); !refused.empty()) co_return refused;
    // The running task may still refer to what `send` captured, such as the record or the
    // calculator. That stays alive because `send` itself belongs to this frame.
    QCoro::Task<Outcome> sending = send();
    *out = co_await sending;
    // `done` alone decides whether the form closes; a notice can accompany either result.
    if (out->done) co_return FormErrors{};
    // Even without a notice this returns one entry, with an empty text, so the result isn't empty
    // and the attempt still counts as refused.
    co_return FormErrors{{QString(), out->notice ? out->notice->text : QString()}};
}

// Consumes the PaymentForm and returns the open sheet, so that the caller can add its headers and
// sections and listen to the fields.
RecordFormSheet* openPaymentForm(KesoruScreen* screen, PaymentForm f) {
    // One outcome shared by the save callback and the signal handlers: the save writes it, the
    // handlers read it afterwards.
    auto out = std::make_shared<Outcome>();
    // The JSON handed over by the sheet is ignored, as the check and the send read the live
    // calculator. Both are copied for each attempt, not moved, so a refused payment can be tried
    // again.
    RecordFormSheet* sheet = RecordFormSheet::open(
        screen, std::move(f.options), std::move(f.fields), std::move(f.values),
        [out, check = std::move(f.check), send = std::move(f.send)](Json) { return sendPayment(check, send, out); });
    if (f.operation) {
        operation_notice::bind(sheet->saveButton(), f.operation);
        // A lost reply's verdict, while the sheet stays open for the retry it allows.
        QObject::connect(sheet, &RecordFormSheet::refused, screen, [screen, out] {
            // Only a warning is raised on the screen as well; for other tones the text that
            // sendPayment returns to the form is enough.
            if (out->notice && out->notice->tone == StatusTone::Warning) notify(screen, *out->notice);
        });
    }
    // Queued: the form has closed when the screen hears of it.
    QObject::connect(
        sheet, &RecordFormSheet::saved, screen,
        [screen, out, done = std::move(f.done)] {
            // The screen is the connection's context, so if it is destroyed before the queued call
            // arrives, neither the message nor `done` runs on it.
            if (out->notice) notify(screen, *out->notice);
            done(*out);
        },
        Qt::QueuedConnection);
    return sheet;
}

// The head of a settlement: the record's number and what remains due.
void addSettleHead(RecordForm* form, const QString& numberLine, const QString& reste) {
    // Headers stack in the order of these calls: the number first, then the amount due.
    form->addHeader(lineLabel(numberLine, QStringLiteral("settleNumber"), form));
    ToneBox due = toneBox(QStringLiteral("resteBox"), QStringLiteral("Reste dû"), QStringLiteral("resteValue"), StatusTone::Warning, form);
    due.value->setText(reste);
    form->addHeader(due.box);
}

// The line under a settlement's amount: what remains after it.
QLabel* addAfterLine(RecordForm* form, const QString& text) {
    // Returned so that the caller can rewrite the line whenever the amount changes.
    QLabel* after = lineLabel(text, QStringLiteral("settleAfter"), form);
    form->addSection(after);
    return after;
}

// A coroutine that awaits nothing: it has the shape PaymentForm expects of `send`, but the
// settlement is recorded before it first returns to its caller.
QCoro::Task<Outcome> recordOrderSettlement(int64_t id, double amount, QString method) {
    const std::optional<int64_t> company = AuthService::instance().getCompanyId();
    Outcome out;
    // `done` stays false here, so the message appears in the form, which remains open, and nothing
    // is recorded.
    if (!company) {
        out.notice = Notice{QStringLiteral("Session invalide, reconnectez-vous."), StatusTone::Danger};
        co_return out;
    }
    commandes::recordSettlement(id, *company, amount, method);
    out.done = true;
    co_return out;
}

// ---- the order and delivery forms -----------------------------------------------------------

RecordField clientField(const QString& label, bool required, const QString& hint) {
    RecordField f{QStringLiteral("client"), label, Kind::ClientSearch, required, hint};
    // The company is read again at each search instead of being captured when the form opens.
    f.clientSearch = [](const QString& text) { return CommandeForm::searchClients(AuthService::instance().getCompanyId(), text); };
    f.requiredText = CommandeForm::kClientRequired;
    return f;
}

// "Nouvelle commande" and "Créer la commande", or "Modifier la commande" and "Enregistrer".
RecordFormSheet::Options cartFormOptions(bool edit, const QString& noun, const QString& objectName) {
    // The noun must be a feminine one that takes "la", since the words around it are fixed:
    // "commande" and "livraison" both fit.
    return {.title = (edit ? QStringLiteral("Modifier la ") : QStringLiteral("Nouvelle ")) + noun,
            .objectName = objectName,
            .saveLabel = edit ? QStringLiteral("Enregistrer") : QStringLiteral("Créer la ") + noun,
            .heightFraction = 0.92};
}

// Works with a model that offers errors() and save(). The saved record's id goes to `id`, where
// the handler of the sheet's closing signal picks it up.
template <class Model>
QCoro::Task<FormErrors> saveCartForm(std::shared_ptr<Model> model, std::shared_ptr<int64_t> id) {
    if (FormErrors refused = model->errors(); !refused.empty()) co_return refused;
    // Only an invalid session becomes a message in the form; another exception leaves through the
    // task.
    try {
        *id = model->save();
    } catch (const SessionInvalid& e) {
        co_return FormErrors{{QString(), QString::fromUtf8(e.what())}};
    }
    co_return FormErrors{};
}

// What the order and delivery forms share: the client search, the products of the company (the
// kit's picker over the form's cart), the cart with its total, and the save through the model.
// `follow` hands the model a field's change, then `changed` shows what follows from it.
template <class Model>
void openCartForm(KesoruScreen* screen, std::shared_ptr<Model> model, RecordFormSheet::Options options,
                  std::vector<RecordField> fields, Json values, double taux, QWidget* belowTotal,
                  std::function<void(RecordForm*, const QString&)> follow, std::function<void(RecordForm*)> changed,
                  std::function<void(int64_t, bool)> onSaved) {
    auto id = std::make_shared<int64_t>(0);
    // Read on opening, so the callback learns what the form was opened for, whatever the save does
    // to the model.
    const bool created = !model->isEdit();
    RecordFormSheet* sheet = RecordFormSheet::open(screen, std::move(options), std::move(fields), std::move(values),
                                                   [model, id](Json) { return saveCartForm(model, id); });
    RecordForm* form = sheet->form();
    // The picker and the cart view work on this one cart inside the model, so the model must
    // outlive them. The callbacks below keep it alive by holding shared copies.
    Cart& cart = model->cart;

    auto* picker = new ProductPicker(cart, ProductPickerOptions{}, form);
    picker->setObjectName(QStringLiteral("productPicker"));
    picker->setMinimumHeight(220);
    picker->setDark(form->isDark());
    std::vector<CartProduct> products;
    // A failed read doesn't stop the form: the error is logged and the picker gets the products
    // converted so far, possibly none. Without a company the list is simply empty.
    try {
        if (const std::optional<int64_t> company = AuthService::instance().getCompanyId())
            for (const Json& p : commandes::sellableProducts(*company, taux)) products.push_back(CartProduct::fromMap(p));
    } catch (...) {
        log(QStringLiteral("Produits illisibles : ") + describeError(std::current_exception()));
    }
    picker->setProducts(std::move(products));
    form->addSection(picker);
    // Created empty, like the total below; the first update() fills both.
    QLabel* title = makeSectionTitle(QString(), form, form->isDark());
    title->setObjectName(QStringLiteral("cartTitle"));
    form->addSection(title);
    auto* view = new CartView(cart, QStringLiteral("Aucun produit sélectionné"), form);
    view->setObjectName(QStringLiteral("cartView"));
    form->addSection(view);
    auto* total = new QLabel(form);
    total->setObjectName(QStringLiteral("totalLine"));
    total->setAlignment(Qt::AlignRight);
    total->setFont(kesoruFont(16, QFont::Bold));
    form->addSection(total);
    // Null for deliveries, which have no line under the total.
    if (belowTotal) form->addSection(belowTotal);

    // Captures by value, because the signal handlers call it long after this function has
    // returned. Each change of the cart or of a field ends here. With two entries in the cart the
    // title reads "Panier (2)".
    auto update = [form, title, total, model, changed] {
        title->setText(QStringLiteral("Panier (") + QString::number(model->cart.size()) + QLatin1Char(')'));
        total->setText(model->cart.totalLine());
        changed(form);
    };
    QObject::connect(picker, &ProductPicker::refused, form, [screen](const QString& text) { SnackBar::warning(screen, text); });
    // The picker and the view each redraw the other after a change, as both show the same cart;
    // update() then brings the title, the total and the dependent fields in line.
    QObject::connect(picker, &ProductPicker::cartChanged, form, [view, update] {
        view->refresh();
        update();
    });
    QObject::connect(view, &CartView::changed, form, [picker, update] {
        picker->refresh();
        update();
    });
    // The client is handled here for both forms and other keys go to `follow`. The model is
    // written before update() runs, since update() shows what the model says.
    QObject::connect(form, &RecordForm::valueChanged, form, [form, model, follow, update](const QString& key) {
        if (key == QLatin1String("client")) {
            const Json client = valueAt(form->values(), "client");
            // An object means a client picked from the search results; anything else is free text,
            // taken as typed.
            if (client.is_object()) model->pickClient(client);
            else model->setClientText(typed(form, key));
        } else {
            follow(form, key);
        }
        update();
    });
    // Queued, so the callback runs once the form has closed; by then saveCartForm has stored the
    // id.
    QObject::connect(sheet, &RecordFormSheet::saved, screen, [id, created, onSaved] { onSaved(*id, created); },
                     Qt::QueuedConnection);
    // Sets the starting texts and field visibility, as no signal has fired yet.
    update();
}

} // namespace

// Without an order the model starts blank and the sheet creates one; with an order it starts from
// that order's editable data.
void openCommandeForm(KesoruScreen* screen, std::optional<commandes::CommandeRow> order, std::function<void(int64_t, bool)> onSaved) {
    const bool edit = order.has_value();
    auto model = std::make_shared<CommandeForm>(edit ? std::optional(commandes::editOf(*order)) : std::nullopt);
    RecordField phone{QStringLiteral("phone"), QStringLiteral("Téléphone (nouveau client)"), Kind::Text, true, QStringLiteral("0999999999")};
    phone.requiredText = CommandeForm::kPhoneRequired;
    RecordField amount{QStringLiteral("amount"), QStringLiteral("Montant payé maintenant"), Kind::Money};
    std::vector<RecordField> fields = {
        clientField(QStringLiteral("Client"), true, QStringLiteral("Nom, téléphone...")),
        phone,
        choiceField(QStringLiteral("type"), QStringLiteral("Type de règlement"),
                    {{QStringLiteral("comptant"), QStringLiteral("Comptant (payé intégralement)")},
                     {QStringLiteral("credit"), QStringLiteral("Crédit (paiement partiel)")},
                     {QStringLiteral("compte_client"), QStringLiteral("Compte client (rien payé)")}}),
        choiceField(QStringLiteral("method"), QStringLiteral("Mode de paiement"), kMethods),
        amount,
        {QStringLiteral("notes"), QStringLiteral("Notes (optionnel)"), Kind::Text},
    };
    // Taken from the model, so that the form and the model start out equal; afterwards only
    // changes are copied. The keys must match those of the fields above.
    const Json values = {{"client", model->clientText().toStdString()}, {"phone", model->phoneField().toStdString()},
                         {"type", model->typeReglement.toStdString()},   {"method", model->paymentMethod.toStdString()},
                         {"amount", model->amountText.toStdString()},    {"notes", model->notes.toStdString()}};
    // Has no parent yet; openCartForm puts it in the form, under the total.
    auto* paid = new QLabel;
    paid->setObjectName(QStringLiteral("paidLine"));
    paid->setAlignment(Qt::AlignRight);
    openCartForm(
        screen, model,
        cartFormOptions(edit, QStringLiteral("commande"), QStringLiteral("commandeFormSheet")),
        std::move(fields), values, commandes::kTauxUsd, paid,
        [model](RecordForm* form, const QString& key) {
            // The phone goes through a setter while the other texts are assigned directly. A new
            // field needs its own branch here, or its changes never reach the model.
            const QString text = typed(form, key);
            if (key == QLatin1String("phone")) model->setPhoneText(text);
            else if (key == QLatin1String("type")) model->typeReglement = text;
            else if (key == QLatin1String("method")) model->paymentMethod = text;
            else if (key == QLatin1String("amount")) model->amountText = text;
            else if (key == QLatin1String("notes")) model->notes = text;
        },
        [model, paid](RecordForm* form) {
            // The settlement type decides what is asked: "comptant" shows the method without an
            // amount, "credit" shows both, "compte_client" shows neither. The phone is asked only
            // while no existing client is picked.
            const QString type = model->typeReglement;
            form->setFieldVisible(QStringLiteral("phone"), !model->hasPickedClient());
            form->setFieldVisible(QStringLiteral("method"), type != QLatin1String("compte_client"));
            form->setFieldVisible(QStringLiteral("amount"), type == QLatin1String("credit"));
            // No line means there is nothing to state, so the label is hidden rather than left
            // blank.
            const std::optional<QString> line = model->paidLine();
            paid->setText(line.value_or(QString()));
            paid->setVisible(line.has_value());
        },
        std::move(onSaved));
}

void openLivraisonForm(KesoruScreen* screen, std::optional<livraisons::LivraisonRow> delivery, double taux,
                       std::function<void(int64_t, bool)> onSaved) {
    const bool edit = delivery.has_value();
    auto model = std::make_shared<LivraisonForm>(edit ? std::optional(livraisons::editOf(*delivery)) : std::nullopt);
    RecordField livreur{QStringLiteral("livreur"), QStringLiteral("Nom du livreur"), Kind::Text, true};
    livreur.requiredText = LivraisonForm::kLivreurRequired;
    std::vector<RecordField> fields = {clientField(QStringLiteral("Client"), false, QStringLiteral("Nom, téléphone... (optionnel)")),
                                       livreur};
    const Json values = {{"client", model->clientText().toStdString()}, {"livreur", model->livreur.toStdString()}};
    // Nothing on this form depends on another field, but update() still calls `changed`, so an
    // empty lambda is passed: calling an empty std::function would throw.
    openCartForm(
        screen, model,
        cartFormOptions(edit, QStringLiteral("livraison"), QStringLiteral("deliveryFormSheet")),
        std::move(fields), values, taux, nullptr,
        [model](RecordForm* form, const QString& key) {
            if (key == QLatin1String("livreur")) model->livreur = typed(form, key);
        },
        [](RecordForm*) {}, std::move(onSaved));
}

void openCommandeSettlement(KesoruScreen* screen, const commandes::CommandeRow& order, std::function<void()> onSettled) {
    auto settle = std::make_shared<commandes::Settlement>(order.commande);
    // The amount and the method are shared strings: the field handler writes them, and the check
    // and the send read them when the button is pressed.
    auto amount = std::make_shared<QString>(settle->initialText());
    auto method = std::make_shared<QString>(QStringLiteral("cash"));
    PaymentForm f;
    f.options = paymentOptions(QStringLiteral("👛 Encaisser le reste"), QStringLiteral("settleSheet"), QStringLiteral("✓ Confirmer le règlement"));
    f.fields = {choiceField(QStringLiteral("method"), QStringLiteral("Mode de paiement"), kMethods), amountField(settle->fieldLabel())};
    f.values = {{"method", "cash"}, {"amount", amount->toStdString()}};
    f.check = [settle, amount]() -> FormErrors {
        if (const std::optional<QString> refused = settle->refusal(*amount)) return {{QStringLiteral("amount"), *refused}};
        return {};
    };
    // Converts the same text that the check has just accepted, so the amount recorded is the one
    // that was validated.
    f.send = [id = order.id, amount, method] { return recordOrderSettlement(id, commandes::Settlement::amountOf(*amount), *method); };
    f.done = [onSettled = std::move(onSettled)](const Outcome&) { onSettled(); };
    RecordForm* form = openPaymentForm(screen, std::move(f))->form();
    addSettleHead(form, QStringLiteral("Commande N° ") + order.commande.numeroCommande,
                  settle->format(settle->reste) + QLatin1Char(' ') + settle->suffix());
    QLabel* after = addAfterLine(form, settle->afterLine(*amount));
    auto* note = lineLabel(
        QStringLiteral("Enregistré immédiatement, y compris hors ligne - synchronisé automatiquement au retour de connexion."),
        QStringLiteral("settleNote"), form);
    note->setStyleSheet(styles::mutedText(false));
    form->addSection(note);
    QObject::connect(form, &RecordForm::valueChanged, form, [form, settle, amount, method, after](const QString& key) {
        // A new method doesn't change what remains, so it is stored and the handler leaves before
        // the line is recomputed.
        if (key == QLatin1String("method")) *method = typed(form, key);
        if (key != QLatin1String("amount")) return;
        *amount = typed(form, key);
        after->setText(settle->afterLine(*amount));
    });
}

// `op` is kept as a raw pointer by the callbacks and must outlive the sheet. The calculator holds
// the whole state of the payment; the widgets only feed it and display it.
void openDeliveryPayment(KesoruScreen* screen, ServerOperation* op, const livraisons::LivraisonRow& delivery, double taux,
                         std::function<void(int64_t)> onConfirmed) {
    auto calc = std::make_shared<livraisons::ConfirmCalculator>(delivery.montant, taux);
    PaymentForm f;
    f.options = paymentOptions(QStringLiteral("💳 Confirmer le paiement"), QStringLiteral("confirmPaymentSheet"), QStringLiteral("✓ Confirmer"));
    RecordField remise{QStringLiteral("remise"), QStringLiteral("Remise"), Kind::Money};
    // No fixed currency, because the neighbouring choice decides whether the discount is a
    // percentage or an amount in FC.
    remise.currency = QString();
    f.fields = {remise,
                choiceField(QStringLiteral("remiseType"), QStringLiteral("Type"),
                            {{QStringLiteral("percentage"), QStringLiteral("%")}, {QStringLiteral("fixed"), QStringLiteral("FC")}}),
                choiceField(QStringLiteral("status"), QStringLiteral("Statut de paiement"),
                            {{QStringLiteral("paid"), QStringLiteral("Payé intégralement")},
                             {QStringLiteral("partial"), QStringLiteral("Partiel")},
                             {QStringLiteral("credit"), QStringLiteral("En compte (crédit)")}}),
                choiceField(QStringLiteral("method"), QStringLiteral("Mode de paiement"), kMethods),
                choiceField(QStringLiteral("currency"), QStringLiteral("Devise de paiement"), kCurrencies),
                amountField(calc->amountLabel())};
    // The choices written here must match the calculator's starting state: the handler below
    // copies a choice only when it changes, so a mismatch would show one value and send another.
    f.values = {{"remise", calc->remiseText.toStdString()}, {"remiseType", "percentage"}, {"status", "paid"},
                {"method", "cash"},                         {"currency", "CDF"},          {"amount", calc->amountText.toStdString()}};
    f.check = [calc]() -> FormErrors {
        // Keyed to no field, unlike the settlements, so the message stands for the form as a
        // whole.
        if (const std::optional<QString> refused = calc->refusal()) return {{QString(), *refused}};
        return {};
    };
    f.send = [op, record = delivery.delivery, calc] { return livraisons::confirmPayment(*op, record, *calc); };
    f.operation = op;
    f.done = [id = delivery.id, onConfirmed = std::move(onConfirmed)](const Outcome&) { onConfirmed(id); };
    RecordForm* form = openPaymentForm(screen, std::move(f))->form();

    form->addHeader(lineLabel(calc->totalBrutLine(), QStringLiteral("totalBrut"), form));
    QLabel* total = lineLabel(QString(), QStringLiteral("totalAPayer"), form);
    total->setFont(kesoruFont(15, QFont::Bold));
    form->addHeader(total);
    QLabel* creditNote = lineLabel(
        QStringLiteral("Rien n'est encaissé maintenant : le montant total reste en dette client (\"en compte\")."),
        QStringLiteral("creditNote"), form);
    creditNote->setStyleSheet(QStringLiteral("QLabel { %1 }").arg(styles::toneBox(StatusTone::Warning, false)));
    form->addSection(creditNote);
    // Shared by pointer because setTone() isn't const, while what a lambda captures by value is.
    auto balance = std::make_shared<ToneBox>(
        toneBox(QStringLiteral("balanceBox"), QString(), QStringLiteral("balanceValue"), StatusTone::Warning, form));
    balance->label->setObjectName(QStringLiteral("balanceLabel"));
    balance->value->setFont(kesoruFont(15, QFont::Bold));
    form->addSection(balance->box);

    auto showBalance = [calc, balance] {
        balance->label->setText(calc->balanceLabel());
        balance->value->setText(calc->balanceValue());
        balance->setTone(calc->balanceOwed() ? StatusTone::Warning : StatusTone::Success);
    };
    // Redraws everything that depends on the calculator. On credit nothing is collected, so the
    // currency and the amount give way to the note.
    auto show = [form, calc, total, creditNote, showBalance] {
        total->setText(calc->totalLine());
        const bool credit = calc->status == QLatin1String("credit");
        form->setFieldVisible(QStringLiteral("currency"), !credit);
        form->setFieldVisible(QStringLiteral("amount"), !credit);
        creditNote->setVisible(credit);
        form->label(QStringLiteral("amount"))->setText(calc->amountLabel());
        showBalance();
    };
    QObject::connect(form, &RecordForm::valueChanged, form, [form, calc, show, showBalance](const QString& key) {
        const QString text = typed(form, key);
        // A typed amount refreshes the balance only. Going on to the refill below would overwrite
        // the text while the user is still typing it.
        if (key == QLatin1String("amount")) {
            calc->amountText = text;
            showBalance();
            return;
        }
        if (key == QLatin1String("method")) {
            calc->method = text;
            return;
        }
        if (key == QLatin1String("remise")) calc->remiseText = text;
        else if (key == QLatin1String("remiseType")) calc->remiseType = text;
        else if (key == QLatin1String("status")) calc->status = text;
        else if (key == QLatin1String("currency")) calc->currency = text;
        // A change of discount, discount type or currency refills the amount, whatever the status.
        // A change of status does so only for "paid": going from "paid" to "partial" keeps the
        // amount in the field as a starting point, and going back to "paid" computes it again.
        if (key != QLatin1String("status") || calc->status == QLatin1String("paid")) {
            // Must follow the assignments above, as the refill works from the new values; the
            // field then receives the result quietly and show() does the redraw.
            calc->refill();
            setQuietly(form, QStringLiteral("amount"), calc->amountText);
        }
        show();
    });
    show();
}

// Same rule for `op` as in openDeliveryPayment. This form starts from what is still owed on the
// delivery rather than from its full amount.
void openDeliverySettlement(KesoruScreen* screen, ServerOperation* op, const livraisons::LivraisonRow& delivery, double taux,
                            std::function<void(int64_t, double, QString, double)> onSettled) {
    auto calc = std::make_shared<livraisons::SettleCalculator>(delivery.montantDu, taux);
    PaymentForm f;
    f.options = paymentOptions(QStringLiteral("👛 Régler la dette"), QStringLiteral("settleDebtSheet"), QStringLiteral("✓ Confirmer le règlement"));
    f.fields = {choiceField(QStringLiteral("method"), QStringLiteral("Mode de paiement"), kMethods),
                choiceField(QStringLiteral("currency"), QStringLiteral("Devise de paiement"), kCurrencies),
                amountField(calc->amountLabel())};
    f.values = {{"method", "cash"}, {"currency", "CDF"}, {"amount", calc->amountText.toStdString()}};
    f.check = [calc]() -> FormErrors {
        if (const std::optional<QString> refused = calc->refusal()) return {{QStringLiteral("amount"), *refused}};
        return {};
    };
    f.send = [op, record = delivery.delivery, calc] { return livraisons::settleDebt(*op, record, *calc); };
    f.operation = op;
    // The amount and the method come from the calculator as they stood when the payment was sent;
    // the remaining debt comes from the payment's outcome, not from the calculator's own estimate.
    f.done = [id = delivery.id, calc, onSettled = std::move(onSettled)](const Outcome& out) {
        onSettled(id, calc->amount(), calc->method, out.reste);
    };
    RecordForm* form = openPaymentForm(screen, std::move(f))->form();
    addSettleHead(form, QStringLiteral("Livraison N° ") + delivery.delivery.numeroLivraison, calc->duText());
    QLabel* after = addAfterLine(form, calc->afterLine());
    QObject::connect(form, &RecordForm::valueChanged, form, [form, calc, after](const QString& key) {
        if (key == QLatin1String("method")) {
            calc->method = typed(form, key);
            return;
        }
        if (key == QLatin1String("currency")) {
            // The currency is set first because the label and the amount text are both read back
            // from the calculator afterwards.
            calc->setCurrency(typed(form, key));
            form->label(QStringLiteral("amount"))->setText(calc->amountLabel());
            setQuietly(form, QStringLiteral("amount"), calc->amountText);
        } else {
            // With the method and the currency handled above, the amount is the one field left.
            calc->amountText = typed(form, key);
        }
        after->setText(calc->afterLine());
    });
}

} // namespace kesoru
