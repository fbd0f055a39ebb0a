#pragma once

#include "core/http.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru::ventes_service {

// How the server answered the deletion of one line of a sale it holds.
struct SuppressionLigne {
    ServiceResult outcome;        // refused: the reply's message (may be empty); failed: the whole text to show
    bool venteCancelled = false;  // the server cancelled the whole sale
    double newTotalHt = 0;        // the sale's totals after the deletion, when not cancelled
    double newTva = 0;
    double newTotalTtc = 0;
};

// POSTs `delete_line` to "ventes.php" with the token in the body. A success whose new totals are
// missing (and the sale not cancelled) fails: nothing local may change on a half reply.
QCoro::Task<SuppressionLigne> supprimerLigne(QString token, int64_t venteServerId, int64_t productServerId);

} // namespace kesoru::ventes_service
