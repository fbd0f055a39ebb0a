/*
 * Turns each consignor action into one HTTP call and returns its result. Creation and both status
 * changes build a form and pass through _postForm; list sends a bearer call without a form.
 */
#include "services/depositeur_service.h"

#include "services/server_client.h"

namespace kesoru {

namespace {
const QString kEndpoint = QStringLiteral("depositeurs.php");

// For "activate" and 12 the fields are action=activate, then id=12.
http::FormFields statusForm(const QString& action, int64_t id) {
    http::FormFields fields;
    fields.append({QStringLiteral("action"), action});
    fields.append({QStringLiteral("id"), QString::number(id)});
    return fields;
}
} // namespace

// Copies the values untouched: nothing is trimmed or checked here, and an empty value is still
// sent as a field.
http::FormFields DepositeurService::createForm(const Creation& d) {
    http::FormFields fields;
    fields.append({QStringLiteral("action"), QStringLiteral("create")});
    fields.append({QStringLiteral("nom"), d.nom});
    fields.append({QStringLiteral("prenom"), d.prenom});
    fields.append({QStringLiteral("email"), d.email});
    fields.append({QStringLiteral("telephone"), d.telephone});
    fields.append({QStringLiteral("mot_de_passe"), d.motDePasse});
    fields.append({QStringLiteral("code"), d.code});
    fields.append({QStringLiteral("status"), d.status});
    return fields;
}

// A plain function, not a coroutine: it reads `session` while building the call, before returning
// the task, so no frame of its own holds that reference across a suspension.
QCoro::Task<ServiceResult> DepositeurService::_postForm(http::FormFields fields, const sync::CallSession& session) {
    sync::Call call = bearerCall(kEndpoint, session, http::Method::Post);
    call.body = std::move(fields);
    return sync::sendForResult(std::move(call));
}

QCoro::Task<ServiceResult> DepositeurService::list(sync::CallSession session) {
    return sync::sendForResult(bearerCall(kEndpoint, session));
}

QCoro::Task<ServiceResult> DepositeurService::create(Creation depositeur, sync::CallSession session) {
    return _postForm(createForm(depositeur), session);
}

QCoro::Task<ServiceResult> DepositeurService::activate(int64_t id, sync::CallSession session) {
    return _postForm(statusForm(QStringLiteral("activate"), id), session);
}

QCoro::Task<ServiceResult> DepositeurService::deactivate(int64_t id, sync::CallSession session) {
    return _postForm(statusForm(QStringLiteral("deactivate"), id), session);
}

} // namespace kesoru
