#pragma once

#include "core/json.h"
#include "models/echange_contrevaleur.h"
#include "services/sync/family.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>

namespace kesoru::sync {

struct Reconciler;

// Counter-value exchanges: created once on the server when both products are known there, and
// copied back only when not yet local. Every request carries the token twice.
class EchangesSync {
public:
    static QCoro::Task<void> _syncEchangesContrevaleurToServer();
    static QCoro::Task<void> _fetchEchangesContrevaleurFromServer(FetchArgs args);

    // Every value as text; `clientId`, `ancienId`, `nouveauId` are the server's ids.
    static Json echangeBody(const EchangeContrevaleur& e, const std::optional<QString>& clientId,
                            const std::optional<QString>& ancienId, const QString& nouveauId);
    // Finds the exchanges whose create had no answer among the fetched ones.
    static const Reconciler& reconciler();
};

} // namespace kesoru::sync
