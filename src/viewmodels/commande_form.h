#pragma once

#include "core/json.h"
#include "viewmodels/cart.h"
#include "viewmodels/commandes_viewmodel.h"
#include "viewmodels/form_errors.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kesoru {

// The order form's content and its save: a client picked or typed (with a phone), the cart,
// the settlement type and payment mode, the amount paid now (credit only) and notes. Local only:
// the order is written with a pending action for the orders push; stock never moves here.
class CommandeForm {
public:
    // Edit mode when an order is given.
    explicit CommandeForm(std::optional<commandes::CommandeEdit> order = std::nullopt);

    bool isEdit() const { return _order.has_value(); }
    const std::optional<commandes::CommandeEdit>& order() const { return _order; }

    Cart cart;
    QString typeReglement = QStringLiteral("comptant");
    QString paymentMethod = QStringLiteral("cash");
    QString amountText;
    QString notes;

    // The client field changed: a picked client is dropped, the text is the new client's name.
    void setClientText(const QString& text);
    // The new client's phone field (a picked client brings its own phone).
    void setPhoneText(const QString& text) { _phoneField = text; }
    // A suggestion {id, first_name, last_name, phone} picked.
    void pickClient(const Json& suggestion);
    bool hasPickedClient() const { return _clientId.has_value(); }
    std::optional<int64_t> clientId() const { return _clientId; }
    QString clientText() const { return _clientText; }
    QString clientName() const { return _clientName; }
    QString phoneField() const { return _phoneField; }
    // The phone the order keeps: the picked client's, else the field's.
    QString phone() const { return _clientId ? _pickedPhone : _phoneField.trimmed(); }

    double total() const { return cart.total(); }
    double montantPaye() const;
    // "Payé maintenant : … FC · Reste : … FC" for credit and account; none for cash.
    std::optional<QString> paidLine() const;

    // The first refusal of the checks, in order, under its field ("client", "phone"; "" for the
    // cart); empty when the order may be saved.
    FormErrors errors() const;
    // Its message alone.
    std::optional<QString> validate() const;
    static inline const QString kCartEmpty = QStringLiteral("Ajoutez au moins un produit");
    static inline const QString kClientRequired = QStringLiteral("Sélectionnez ou renseignez un client");
    static inline const QString kPhoneRequired = QStringLiteral("Téléphone requis pour un nouveau client");
    // Writes the order and its lines in one transaction; the local id. Throws on a database
    // failure, a missing session ("Session invalide, reconnectez-vous.") or a missing edited order.
    int64_t save() const;

    // At most 10 clients of the company, newest first, whose first name, last name or phone
    // holds the text (any case); none for fewer than 2 characters.
    static std::vector<Json> searchClients(std::optional<int64_t> companyId, const QString& text);
    // The products whose name holds the search text (any case); all for a blank search.
    static std::vector<Json> filterProducts(const std::vector<Json>& products, const QString& search);

private:
    std::optional<commandes::CommandeEdit> _order;
    std::optional<int64_t> _clientId;
    QString _clientText;
    QString _clientName;
    QString _pickedPhone;
    QString _phoneField;
};

// The one message of a verdict that holds at most one; none when it is empty.
std::optional<QString> firstError(const FormErrors& errors);

// The session could not be read: the save stops before writing.
struct SessionInvalid : std::runtime_error {
    SessionInvalid() : std::runtime_error("Session invalide, reconnectez-vous.") {}
};

} // namespace kesoru
