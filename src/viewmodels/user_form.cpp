/*
 * Fills and edits the state of a user form, turns it into a request, and reads user records into
 * rows for the list. openForm starts a form from nothing or from a server record, the state's
 * setters and applyRoleToPermissions change it, and toRequest produces what is sent. Saving,
 * deleting and changing status each go through a ServerOperation with a send step and a check that
 * reads the user list again. Those checks depend on readUsers and userRow, so a change in how a
 * row is read also changes how an uncertain outcome is settled.
 */
#include "viewmodels/user_form.h"

#include "core/fields.h"
#include "viewmodels/admin_values.h"

#include <functional>
#include <utility>

namespace kesoru::users {

// The keys are the values stored in a user's role, and isRole and roleLabel both search this list.
// Removing an entry makes openForm replace that role by "cashier" when such a user is edited.
const QList<Role>& roles() {
    static const QList<Role> list = {
        {QStringLiteral("admin"), QStringLiteral("Administrateur")},
        {QStringLiteral("manager"), QStringLiteral("Gérant")},
        {QStringLiteral("stock_manager"), QStringLiteral("Gestionnaire de stock")},
        {QStringLiteral("cashier"), QStringLiteral("Caissier")},
        {QStringLiteral("viewer"), QStringLiteral("Consultant")},
        {QStringLiteral("receptionist"), QStringLiteral("Réceptionniste")},
        {QStringLiteral("cuisine"), QStringLiteral("Cuisinier")},
        {QStringLiteral("serveur"), QStringLiteral("Serveur")},
        {QStringLiteral("depositeur"), QStringLiteral("Dépositeur")},
    };
    return list;
}

bool isRole(const QString& key) {
    for (const Role& r : roles())
        if (r.key == key) return true;
    return false;
}

// A key outside the list is shown as it stands.
QString roleLabel(const QString& key) {
    for (const Role& r : roles())
        if (r.key == key) return r.label;
    return key;
}

bool UserFormState::granted(const QString& key) const {
    for (const auto& [k, on] : permissions)
        if (k == key) return on;
    return false;
}

// Changes existing entries and adds none, so a key absent from the list openForm built is ignored.
void UserFormState::setGranted(const QString& key, bool on) {
    for (auto& entry : permissions)
        if (entry.first == key) entry.second = on;
}

// The membership test keeps each id once even when a record repeats it: 3, 3, 5 loads as 3, 5.
void UserFormState::setAccessible(int64_t id, bool on) {
    if (on && !accessibles.contains(id)) accessibles.append(id);
    if (!on) accessibles.removeAll(id);
}

// Both paths give permissions one entry for each key of the service, in its order, which
// setGranted relies on. A new user starts with two permissions on; an existing one is read field
// by field from its record.
UserFormState openForm(const std::optional<Json>& existant) {
    UserFormState s;
    const QStringList keys = UserManagementService::allPermissionKeys();
    s.permissions.reserve(keys.size());
    if (!existant) {
        for (const QString& key : keys)
            s.permissions.append({key, key == QLatin1String("allow_sale") || key == QLatin1String("view_cash_report")});
        return s;
    }
    const Json& r = *existant;
    s.editing = true;
    s.userId = admin::wholeOf(r, "id").value_or(0);
    s.email = admin::textOf(r, "email");
    s.firstName = admin::textOf(r, "first_name");
    s.lastName = admin::textOf(r, "last_name");
    s.phone = admin::textOf(r, "phone");
    // A record without a role keeps the state's default. One with an unlisted role opens as
    // "cashier", and saving the form then sends that value.
    if (lookup(r, "role")) {
        const QString role = admin::textOf(r, "role");
        s.role = isRole(role) ? role : QStringLiteral("cashier");
    }
    if (lookup(r, "status")) s.status = admin::textOf(r, "status");
    s.succursaleId = admin::wholeOf(r, "succursale_id");
    if (const Json* list = lookup(r, "succursales_accessibles"); list && list->is_array())
        for (const Json& v : *list)
            if (const std::optional<int64_t> id = admin::wholeOf(&v)) s.setAccessible(*id, true);
    // Only "1" (or 1) grants: a JSON true reads "true" and does not.
    for (const QString& key : keys) s.permissions.append({key, admin::textOf(r, toStd(key)) == QLatin1String("1")});
    return s;
}

// Resets every permission to suit the role, so boxes ticked by hand before the change are lost.
// "admin" turns all on, "cuisine" leaves manage_kitchen alone on, and other roles turn all off.
// The kitchen grant has to follow the loop, which would otherwise clear it.
void applyRoleToPermissions(UserFormState& state, const QString& role) {
    state.role = role;
    const bool all = role == QLatin1String("admin");
    for (auto& [key, on] : state.permissions) on = all;
    if (role == QLatin1String("cuisine")) state.setGranted(QStringLiteral("manage_kitchen"), true);
}

// Trims the identity fields but leaves the password exactly as typed, since spaces can belong to
// it. Status and id are filled for an edit alone; a creation keeps the request's defaults.
UserManagementService::UserForm toRequest(const UserFormState& state) {
    UserManagementService::UserForm f;
    f.email = state.email.trimmed();
    f.firstName = state.firstName.trimmed();
    f.lastName = state.lastName.trimmed();
    f.phone = state.phone.trimmed();
    f.password = state.password;
    f.permissions = state.permissions;
    f.role = state.role;
    f.succursaleId = state.succursaleId;
    f.succursaleIds = state.accessibles;
    if (state.editing) {
        f.status = state.status;
        f.userId = state.userId;
    }
    return f;
}

// The request must be built before the password is cleared, or an empty one would be sent. The
// editing flag then chooses between update and creation.
QCoro::Task<ServiceResult> enregistrer(UserFormState state, sync::CallSession session) {
    UserManagementService::UserForm request = toRequest(state);
    // The password leaves the state at once: only the request carries it.
    state.password.clear();
    auto sending = state.editing ? UserManagementService::updateUser(std::move(request), std::move(session))
                                 : UserManagementService::addUser(std::move(request), std::move(session));
    co_return co_await sending;
}

namespace {
QCoro::Task<OperationAttempt> envoyer(UserFormState state, ReadBackSession session) {
    QCoro::Task<ServiceResult> sending = enregistrer(std::move(state), std::move(session));
    co_return OperationAttempt::of(co_await sending);
}

// What the read-back compares: the identity as sent, never the password.
struct Attendu {
    // Chooses how retrouver finds the user: by userId for an edit, by email for a creation, which
    // has no id yet.
    bool editing = false;
    int64_t userId = 0;
    QString email, firstName, lastName, phone, role, status;
};

// None leaves the outcome open, as when the list cannot be read. For an edit, the user found is
// compared with what was sent; for a creation, finding a new user with the email is enough, and a
// list without one returns a ReadBack with nothing filled in.
QCoro::Task<std::optional<ReadBack>> retrouver(Attendu attendu, std::set<int64_t> connus) {
    QCoro::Task<ServiceResult> listing = UserManagementService::listUsers(readBackSession());
    const UsersLoad load = readUsers(co_await listing);
    if (!load.ok) co_return std::nullopt;
    ReadBack found;
    for (const UserRow& u : load.rows) {
        if (attendu.editing) {
            if (u.id != attendu.userId) continue;
            const Json& r = u.record;
            found.record = r;
            // One differing field makes recorded false. Status is compared as active or not, so
            // "inactive" sent and any other text than "active" listed agree.
            found.recorded = u.email == attendu.email && admin::textOf(r, "first_name") == attendu.firstName &&
                             admin::textOf(r, "last_name") == attendu.lastName && u.phone == attendu.phone &&
                             u.role == attendu.role && (u.active == (attendu.status == QLatin1String("active")));
            co_return found;
        }
        // An account known before the press is not the one being created, even with the same
        // email. Case is ignored, in line with the lowercased email in the operation's subject.
        if (connus.count(u.id) || u.email.compare(attendu.email, Qt::CaseInsensitive) != 0) continue;
        found.recorded = true;
        found.record = u.record;
        co_return found;
    }
    if (attendu.editing) co_return std::nullopt; // the user is no longer listed: nothing tells
    co_return found;
}
} // namespace

// The expected values and the subject are taken before state is moved into the send step; read
// afterwards, they would come from an emptied form. They come from the trimmed request, so spaces
// typed around a name do not look like a difference.
QCoro::Task<OperationResult> enregistrer(ServerOperation& op, UserFormState state, std::set<int64_t> connus) {
    const UserManagementService::UserForm sent = toRequest(state);
    // The values follow the order of Attendu's fields. Status is taken from the state because
    // toRequest does not copy it for a new user.
    Attendu attendu{state.editing, state.userId, sent.email, sent.firstName, sent.lastName, sent.phone, sent.role, state.status};
    const QString subject = state.editing ? QStringLiteral("user:%1").arg(state.userId)
                                          : QStringLiteral("user:new:") + sent.email.toLower();
    ServerOperation::Send send = [state = std::move(state)](ReadBackSession session) mutable {
        // Sent once: the password leaves with the request.
        return envoyer(std::exchange(state, UserFormState{}), std::move(session));
    };
    ServerOperation::Verify verify = [attendu, connus] { return retrouver(attendu, connus); };
    return op.run(QString(), std::move(send), std::move(verify), subject);
}

namespace {
// Holding call by value keeps its captures alive until the reply has been awaited.
QCoro::Task<OperationAttempt> agir(ReadBackSession session, std::function<QCoro::Task<ServiceResult>(ReadBackSession)> call) {
    QCoro::Task<ServiceResult> sending = call(std::move(session));
    co_return OperationAttempt::of(co_await sending);
}

// The listed user `userId` as `holds` finds it; none when the list cannot be read, or when
// `absentTells` is false and the user is not listed.
QCoro::Task<std::optional<ReadBack>> relire(int64_t userId, std::function<bool(const UserRow*)> holds, bool absentTells) {
    QCoro::Task<ServiceResult> listing = UserManagementService::listUsers(readBackSession());
    const UsersLoad load = readUsers(co_await listing);
    if (!load.ok) co_return std::nullopt;
    // Points into load.rows, so load has to outlive the copy of the record below. It stays null
    // when the user is not listed, and holds must then accept a null pointer.
    const UserRow* listed = nullptr;
    for (const UserRow& u : load.rows)
        if (u.id == userId) listed = &u;
    if (!listed && !absentTells) co_return std::nullopt;
    ReadBack found;
    found.recorded = holds(listed);
    if (listed) found.record = listed->record;
    co_return found;
}
} // namespace

// Here absence is the proof: the check holds when the user is no longer listed, hence absentTells
// is true. A user still listed gives recorded false.
QCoro::Task<OperationResult> supprimer(ServerOperation& op, int64_t userId) {
    ServerOperation::Send send = [userId](ReadBackSession session) {
        return agir(std::move(session), [userId](ReadBackSession s) { return UserManagementService::deleteUser(userId, std::move(s)); });
    };
    ServerOperation::Verify verify = [userId] {
        return relire(userId, [](const UserRow* listed) { return listed == nullptr; }, true);
    };
    return op.run(QString(), std::move(send), std::move(verify), QStringLiteral("user:%1:delete").arg(userId));
}

// Unlike a deletion, a missing user says nothing about the status asked for, so absentTells is
// false and the outcome stays open.
QCoro::Task<OperationResult> changerStatut(ServerOperation& op, int64_t userId, bool activer) {
    ServerOperation::Send send = [userId, activer](ReadBackSession session) {
        return agir(std::move(session), [userId, activer](ReadBackSession s) {
            return activer ? UserManagementService::activateUser(userId, std::move(s))
                           : UserManagementService::deactivateUser(userId, std::move(s));
        });
    };
    ServerOperation::Verify verify = [userId, activer] {
        return relire(userId, [activer](const UserRow* listed) { return listed && listed->active == activer; }, false);
    };
    // The target state is part of the subject, so "user:7:status:active" and
    // "user:7:status:inactive" remain separate requests.
    const QString subject = QStringLiteral("user:%1:status:%2").arg(userId).arg(activer ? QStringLiteral("active") : QStringLiteral("inactive"));
    return op.run(QString(), std::move(send), std::move(verify), subject);
}

// A missing role reads as "cashier" and a missing status as active. An unlisted role is kept as
// sent, unlike in openForm, so the list shows what the server holds. The header falls back to the
// username when both names are empty.
UserRow userRow(const Json& record) {
    UserRow u;
    u.id = admin::wholeOf(record, "id").value_or(0);
    u.role = lookup(record, "role") ? admin::textOf(record, "role") : QStringLiteral("cashier");
    u.active = !lookup(record, "status") || admin::textOf(record, "status") == QLatin1String("active");
    u.name = fields::joinedNames(record, "first_name", "last_name");
    u.header = u.name.isEmpty() ? admin::textOf(record, "username") : u.name;
    u.email = admin::textOf(record, "email");
    u.phone = admin::textOf(record, "phone");
    u.succursaleId = admin::wholeOf(record, "succursale_id");
    u.record = record;
    return u;
}

// Entries that are not objects are dropped, so a row's position may differ from its position in
// the data.
std::vector<UserRow> userRows(const Json& data) {
    std::vector<UserRow> rows;
    if (!data.is_array()) return rows;
    rows.reserve(data.size());
    for (const Json& record : data)
        if (record.is_object()) rows.push_back(userRow(record));
    return rows;
}

// No id and an id absent from the branches give the same text, so the result cannot tell the two
// apart.
QString succursaleNom(const std::vector<Succursale>& branches, std::optional<int64_t> id) {
    if (id)
        for (const Succursale& b : branches)
            if (b.id == id) return b.nom;
    return QStringLiteral("Toutes les succursales");
}

// ok is set on success alone, and retrouver and relire draw no conclusion without it. A failure
// without a message gets a general one, so the screen has something to show.
UsersLoad readUsers(const ServiceResult& result) {
    UsersLoad load;
    if (!result.success) {
        load.message = result.message.isEmpty() ? QStringLiteral("Erreur de chargement") : result.message;
        return load;
    }
    load.ok = true;
    load.rows = userRows(result.data);
    return load;
}

} // namespace kesoru::users
