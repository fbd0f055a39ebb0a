#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "viewmodels/ecole_historique.h"
#include "viewmodels/ecole_reception.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>

#include <optional>

namespace kesoru::ecole {

// The provisional receipt of a queued batch on 58 mm paper: CP1252 first, 32 columns, each amount
// paid with what remains of it, the totals per currency.
QByteArray _buildRecuTicketBytes(const RecuPaiement& recu, const std::optional<Json>& company,
                                 const std::optional<QString>& caissier, const DateTime& now);

// Prints it on the saved printer when Bluetooth is on; says nothing whatever happens: the
// payment is queued already and its receipt stays in the history.
QCoro::Task<void> _imprimerRecuBluetooth(RecuPaiement recu, int64_t companyId);

// A receipt of the history on one A4 page, 32-point margins.
QCoro::Task<QByteArray> _buildReceiptPdfBytes(Recu recu, std::optional<Json> company);

} // namespace kesoru::ecole
