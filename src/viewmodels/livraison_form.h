#pragma once

#include "core/json.h"
#include "viewmodels/cart.h"
#include "viewmodels/form_errors.h"
#include "viewmodels/livraisons_viewmodel.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru {

// The delivery form's content and its save: an optional client (picked or typed), the delivery
// person and the cart. Saving takes the goods out of stock; an edit first gives back what the
// stored lines took. Local only: the delivery is left pending for the deliveries push.
class LivraisonForm {
public:
    // Edit mode when a delivery is given.
    explicit LivraisonForm(std::optional<livraisons::LivraisonEdit> delivery = std::nullopt);

    bool isEdit() const { return _delivery.has_value(); }

    Cart cart;
    QString livreur;

    // The client field changed: a picked client is dropped, the text is the client's name.
    void setClientText(const QString& text);
    // A suggestion {id, first_name, last_name, phone} picked.
    void pickClient(const Json& suggestion);
    bool hasPickedClient() const { return _clientId.has_value(); }
    std::optional<int64_t> clientId() const { return _clientId; }
    QString clientText() const { return _clientText; }

    double total() const { return cart.total(); }

    // The first refusal of the checks, in order, under its field ("livreur"; "" for the cart);
    // empty when the delivery may be saved.
    FormErrors errors() const;
    // Its message alone.
    std::optional<QString> validate() const;
    static inline const QString kLivreurRequired = QStringLiteral("Nom du livreur requis");
    // Writes the delivery, its lines and the stock moves in one transaction (for an edit, the
    // stock given back too); the local id. Throws on a database failure, a missing session
    // (`SessionInvalid`) or a missing edited delivery.
    int64_t save() const;

private:
    std::optional<livraisons::LivraisonEdit> _delivery;
    std::optional<int64_t> _clientId;
    QString _clientText;
    QString _clientName;
    QString _phone; // the picked client's, or the edited delivery's stored phone
};

} // namespace kesoru
