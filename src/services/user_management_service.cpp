/*
 * Turns user administration requests into HTTP calls to one endpoint and their replies into
 * ServiceResults. The list goes out as a GET; the operations that change an account build form
 * fields and pass through _postForm. Both paths take a bearer-token call from usersCall and meet
 * in _send, which awaits the exchange and hands the reply to _decode. The public operations are
 * plain functions returning a task, so the request and its time limit are fixed before that task
 * is awaited. The permission catalogue is separate static data: the granted keys that are sent
 * come from the caller's form.
 */
#include "services/user_management_service.h"

#include "core/log.h"
#include "services/company_settings_service.h"
#include "services/sync/call_session.h"

#include <atomic>

namespace kesoru {
namespace {

using namespace std::chrono_literals;
// Holds a plain count of milliseconds. Being atomic, it can be changed from one thread while
// another builds a call, without a data race.
std::atomic<std::chrono::milliseconds::rep> timeoutMs{30000};

std::chrono::milliseconds requestTimeout() { return std::chrono::milliseconds(timeoutMs.load()); }

// The ids 3 and 7 become "3,7", in the order given and with duplicates kept. An empty list gives
// an empty string, and the callers still send the field.
QString joinIds(const QList<int64_t>& ids) {
    QStringList parts;
    for (int64_t id : ids) parts.append(QString::number(id));
    return parts.join(QLatin1Char(','));
}

// A granted permission becomes a field of its own with the value "1"; one that is not granted is
// left out rather than sent as "0". With allow_sale true and delete_sale false, the form gains
// allow_sale=1 and nothing about delete_sale.
void appendGranted(http::FormFields& fields, const UserManagementService::Permissions& permissions) {
    for (const auto& [key, granted] : permissions)
        if (granted) fields.append({key, QStringLiteral("1")});
}

} // namespace

// usersCall reads the limit while building a request, so a new value applies to later calls and
// leaves those already built as they are.
void UserManagementService::setTimeout(std::chrono::milliseconds timeout) { timeoutMs = timeout.count(); }
// Must stay equal to the starting value of timeoutMs, which is written out separately above.
void UserManagementService::resetTimeout() { timeoutMs = 30000; }

// The action serves the log line alone and does not affect the result. What is logged is a missing
// reply or one that is not an object; a refusal that arrives as a proper object goes back to the
// caller without a log line.
ServiceResult UserManagementService::_decode(const sync::Reply& reply, const QString& action) {
    ServiceResult result = sync::toServiceResult(reply);
    if (!reply.replied() || !reply.isObject())
        log(QStringLiteral("❌ users.php (%1): %2").arg(action, result.message));
    return result;
}

// Both parameters are taken by value because this is a coroutine: its frame then owns them, and
// the action is still there for _decode after the caller's own variables are gone.
QCoro::Task<ServiceResult> UserManagementService::_send(sync::Call call, QString action) {
    // The task is made in its own statement: no temporary may span the suspension.
    auto exchange = sync::send(std::move(call));
    // Execution may leave here and resume much later, so anything used below must be owned by this
    // frame.
    const sync::Reply reply = co_await exchange;
    co_return _decode(reply, action);
}

namespace {
// users.php takes its token only in the bearer header, sent even when there is none (nothing
// after "Bearer ").
sync::Call usersCall(http::Method method, const sync::CallSession& session) {
    // The placement is set to Bearer after tokenCall returns, and it must be in place before the
    // call is handed to _send.
    sync::Call call = sync::tokenCall(QStringLiteral("users.php"), session, requestTimeout());
    call.method = method;
    call.token = sync::TokenPlacement::Bearer;
    return call;
}
} // namespace

// The public operations only build their request: braced lists stay out of coroutine frames.
QCoro::Task<ServiceResult> UserManagementService::_postForm(http::FormFields fields, const sync::CallSession& session) {
    // The first field's value names the operation in the log, so callers put "action" first. It is
    // copied before fields is moved into the body below; reading it after the move would not be
    // reliable.
    const QString action = fields.isEmpty() ? QString() : fields.first().second;
    // The session is a reference, which is fine because this function is not a coroutine: the
    // session is read here, before returning, and the task receives the finished call instead.
    sync::Call call = usersCall(http::Method::Post, session);
    call.body = std::move(fields);
    return _send(std::move(call), action);
}

QCoro::Task<ServiceResult> UserManagementService::listUsers(sync::CallSession session) {
    sync::Call call = usersCall(http::Method::Get, session);
    call.jsonContentType = true;
    // There is no form to take a name from, so "list" is given for the log; it is not sent to the
    // server.
    return _send(std::move(call), QStringLiteral("list"));
}

QCoro::Task<ServiceResult> UserManagementService::addUser(UserForm user, sync::CallSession session) {
    // User id and status are not sent for a new account. Without a main branch, succursale_id goes
    // out as "0" rather than being left out, so the field is present in both cases.
    http::FormFields fields{
        {QStringLiteral("action"), QStringLiteral("add")},
        {QStringLiteral("email"), user.email},
        {QStringLiteral("password"), user.password},
        {QStringLiteral("role"), user.role},
        {QStringLiteral("first_name"), user.firstName},
        {QStringLiteral("last_name"), user.lastName},
        {QStringLiteral("phone"), user.phone},
        {QStringLiteral("succursale_id"), QString::number(user.succursaleId.value_or(0))},
        {QStringLiteral("succursale_ids"), joinIds(user.succursaleIds)},
    };
    // Permission fields follow the fixed ones, which keeps "action" first for _postForm.
    appendGranted(fields, user.permissions);
    return _postForm(std::move(fields), session);
}

// Sends the whole form again, not just what changed, so the caller must fill in the fields it
// wants kept. An unset branch goes out as "0" and an empty branch list as an empty string; the
// password alone is left out when empty.
QCoro::Task<ServiceResult> UserManagementService::updateUser(UserForm user, sync::CallSession session) {
    http::FormFields fields{
        {QStringLiteral("action"), QStringLiteral("update")},
        {QStringLiteral("user_id"), QString::number(user.userId)},
        {QStringLiteral("email"), user.email},
        {QStringLiteral("role"), user.role},
        {QStringLiteral("status"), user.status},
        {QStringLiteral("first_name"), user.firstName},
        {QStringLiteral("last_name"), user.lastName},
        {QStringLiteral("phone"), user.phone},
        {QStringLiteral("succursale_id"), QString::number(user.succursaleId.value_or(0))},
        {QStringLiteral("succursale_ids"), joinIds(user.succursaleIds)},
    };
    // An empty password keeps the current one; a blank one is a password like any other.
    if (!user.password.isEmpty()) fields.append({QStringLiteral("password"), user.password});
    // Permissions that are no longer granted are simply absent from the form, as on creation, so
    // the caller must pass the full set and not just the new grants.
    appendGranted(fields, user.permissions);
    return _postForm(std::move(fields), session);
}

QCoro::Task<ServiceResult> UserManagementService::deleteUser(int64_t userId, sync::CallSession session) {
    // For user 42 the form is action=delete and user_id=42, in that order.
    return _postForm(
        {{QStringLiteral("action"), QStringLiteral("delete")}, {QStringLiteral("user_id"), QString::number(userId)}}, session);
}

// Carries the id alone, so an account can be switched on without resending its other fields as
// updateUser does.
QCoro::Task<ServiceResult> UserManagementService::activateUser(int64_t userId, sync::CallSession session) {
    return _postForm(
        {{QStringLiteral("action"), QStringLiteral("activate")}, {QStringLiteral("user_id"), QString::number(userId)}}, session);
}

QCoro::Task<ServiceResult> UserManagementService::deactivateUser(int64_t userId, sync::CallSession session) {
    return _postForm(
        {{QStringLiteral("action"), QStringLiteral("deactivate")}, {QStringLiteral("user_id"), QString::number(userId)}}, session);
}

// Built on the first call and shared from then on, so the returned reference stays valid and
// callers must not expect a fresh copy. The order of groups and entries matters, since
// allPermissionKeys follows it. A key is the text that becomes a form field name once a caller
// grants it, while titles and labels are display text, so rewording a label does not change a
// request and renaming a key does.
const QList<UserManagementService::PermissionGroup>& UserManagementService::permissionGroups() {
    static const QList<PermissionGroup> groups = {
        {QStringLiteral("Ventes"),
         {{QStringLiteral("allow_sale"), QStringLiteral("Vente (point de vente)")},
          {QStringLiteral("delete_sale"), QStringLiteral("Supprimer une vente")},
          {QStringLiteral("allow_return"), QStringLiteral("Gestion des retours produits")},
          {QStringLiteral("allow_contre_valeur"), QStringLiteral("Contre-valeur (échanges)")},
          {QStringLiteral("allow_livraison"), QStringLiteral("Livraison")},
          {QStringLiteral("allow_commande"), QStringLiteral("Commandes clients")},
          {QStringLiteral("allow_production"), QStringLiteral("Stock de production (sorties)")},
          {QStringLiteral("manage_production_recettes"), QStringLiteral("Gestion des recettes de production")},
          {QStringLiteral("allow_produit_retirer"), QStringLiteral("Produit à retirer")},
          {QStringLiteral("allow_sell_by_amount"),
           QStringLiteral("Vente au montant (déduit le stock depuis un montant saisi)")},
          {QStringLiteral("manage_fidelite"), QStringLiteral("Clients fidèles")},
          {QStringLiteral("manage_clients"), QStringLiteral("Accès aux fiches clients")}}},
        {QStringLiteral("Finances"),
         {{QStringLiteral("manage_expense"), QStringLiteral("Gérer les dépenses")},
          {QStringLiteral("view_cash_report"), QStringLiteral("Rapport de caisse")},
          {QStringLiteral("manage_plan_comptable"), QStringLiteral("Plan comptable")},
          {QStringLiteral("pay_client_cumul"), QStringLiteral("Payer les cumuls clients (boulangerie)")}}},
        {QStringLiteral("Ressources humaines"),
         {{QStringLiteral("manage_hr"), QStringLiteral("Gestion RH (employés, salaires)")},
          {QStringLiteral("allow_employes"), QStringLiteral("Accès aux fiches employés")},
          {QStringLiteral("allow_presence"), QStringLiteral("Pointage de présence (mobile)")}}},
        {QStringLiteral("Produits & Stock"),
         {{QStringLiteral("add_edit_product"), QStringLiteral("Ajouter/modifier produits et catégories")},
          {QStringLiteral("manage_stock_in_out"), QStringLiteral("Gestion des entrées/sorties de stock")},
          {QStringLiteral("transfer_stock"), QStringLiteral("Transfert de stock")}}},
        {QStringLiteral("Hôtel"),
         {{QStringLiteral("manage_room_reception"), QStringLiteral("Réception chambre")},
          {QStringLiteral("manage_room_category"), QStringLiteral("Catégorie de chambre")},
          {QStringLiteral("manage_room_booking"), QStringLiteral("Réservation")},
          {QStringLiteral("manage_rooms"), QStringLiteral("Gestion des chambres")},
          {QStringLiteral("gestion_locataires"), QStringLiteral("Gestion locataires")}}},
        {QStringLiteral("Location de matériel"),
         {{QStringLiteral("manage_location_catalogue"), QStringLiteral("Gestion catalogue location (matériel/salles)")},
          {QStringLiteral("allow_location_reservation"), QStringLiteral("Réservations location")},
          {QStringLiteral("allow_location_retour"), QStringLiteral("Retours location")}}},
        {QStringLiteral("Salon de beauté"),
         {{QStringLiteral("manage_coiffeurs"), QStringLiteral("Gestion coiffeurs et tables")},
          {QStringLiteral("manage_service_coiffure"), QStringLiteral("Gestion des services coiffure")},
          {QStringLiteral("allow_service_coiffure"), QStringLiteral("Enregistrer un service coiffure")},
          {QStringLiteral("view_revenu_coiffure"), QStringLiteral("Voir le revenu coiffure")},
          {QStringLiteral("pay_coiffeur_commission"), QStringLiteral("Payer la commission des coiffeurs")}}},
        {QStringLiteral("Cuisine"),
         {{QStringLiteral("manage_kitchen"), QStringLiteral("Accès à la cuisine (commandes à préparer)")}}},
        {QStringLiteral("Hôpital"),
         {{QStringLiteral("manage_hopital_patients"), QStringLiteral("Hôpital : gestion des patients")},
          {QStringLiteral("manage_hopital_consultations"),
           QStringLiteral("Hôpital : fiches de consultation + consultations")},
          {QStringLiteral("manage_hopital_hospitalisations"), QStringLiteral("Hôpital : hospitalisations")},
          {QStringLiteral("manage_hopital_laboratoire"), QStringLiteral("Hôpital : laboratoire")},
          {QStringLiteral("manage_hopital_imagerie"), QStringLiteral("Hôpital : imagerie")},
          {QStringLiteral("manage_hopital_facturation"), QStringLiteral("Hôpital : facturation")}}},
        {QStringLiteral("École"),
         {{QStringLiteral("manage_ecole_bulletins"), QStringLiteral("École : bulletins (config + génération)")},
          {QStringLiteral("manage_ecole_frais"), QStringLiteral("École : frais scolaires (configuration)")},
          {QStringLiteral("manage_ecole_reception"), QStringLiteral("École : réception des paiements")},
          {QStringLiteral("manage_ecole_recouvrement"), QStringLiteral("École : recouvrement des frais")},
          {QStringLiteral("manage_ecole_eleves"), QStringLiteral("École : gestion des élèves")}}},
        {QStringLiteral("Collecte des Taxes"),
         {{QStringLiteral("manage_tax_collection"), QStringLiteral("Taxes : contribuables + encaissement")},
          {QStringLiteral("manage_tax_config"), QStringLiteral("Taxes : types/tarifs/zones")},
          {QStringLiteral("view_tax_reports"), QStringLiteral("Taxes : rapports")}}},
    };
    return groups;
}

// Flattens the catalogue group by group and drops the titles and labels. The twelve sales keys
// take positions 0 to 11, so manage_expense, first of the next group, is at 12. Nothing removes
// duplicates: a key listed in two groups would appear twice. The list is built anew on each call,
// so the caller may change its copy.
QStringList UserManagementService::allPermissionKeys() {
    QStringList keys;
    for (const PermissionGroup& group : permissionGroups())
        for (const PermissionEntry& entry : group.permissions) keys.append(entry.key);
    return keys;
}

} // namespace kesoru
