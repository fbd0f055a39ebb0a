#pragma once

#include "models/retrait_bon.h"
#include "services/sync/family.h"
#include "services/sync/push_protocol.h"

#include <QCoro/QCoroTask>

#include <QString>

namespace kesoru::sync {

// Withdrawal vouchers ("retrait_client.php"): the requests the vouchers screen could not send,
// replayed one voucher at a time, and the server's vouchers.
//
// The stored create request goes out as it was written. A voucher made while one of its products
// had no server id is stored with that line's product as "local_product_id" (the local id) in
// place of "id": it waits, and its request is completed with the server ids, stored, and sent once
// every such product has one.
class RetraitBonsSync {
public:
    static QCoro::Task<void> _syncRetraitBonsToServer();
    static QCoro::Task<void> _fetchRetraitBonsFromServer(FetchArgs args);

    // The stored request with every "local_product_id" replaced by the product's server id, in
    // place; none while a product still has none. The text unchanged when it names none.
    static std::optional<QString> completedCreatePayload(const QString& stored, int64_t companyId);

    // How the fetch finds vouchers whose create had no answer.
    static const Reconciler& reconciler();

private:
    // The request of the voucher's pending action; none (and no line) while it cannot be sent.
    static Prepared _request(const RetraitBon& bon);
    static Outcome _readReply(const RetraitBon& bon, const Reply& reply);
};

} // namespace kesoru::sync
