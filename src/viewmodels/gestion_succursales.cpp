/*
 * Turns the server's branch listing into rows and form values, and runs the saving, deleting and
 * activating of a branch. A form goes from formValues() through validate() to input(), whose
 * result enregistrer() sends. The three actions share one shape: a send step, a verify step that
 * lists the branches again to see whether the change took hold, and a subject naming the action
 * for ServerOperation. In the verify steps no value means the listing could not tell, which
 * differs from recorded being false. Two sector choices exist in the form alone and are mapped to
 * real sectors before saving.
 */
#include "viewmodels/gestion_succursales.h"

#include "services/auth_service.h"
#include "viewmodels/admin_values.h"

#include <functional>

namespace kesoru::succursales {

Access accessOf(const std::optional<User>& user) {
    Access a;
    if (!user) return a;
    a.admin = user->isAdmin();
    // An administrator manages branches whatever the other flag says; a user with access to all
    // branches manages them without being an administrator.
    a.mayManage = a.admin || user->hasAllSuccursalesAccess;
    return a;
}

// The id is kept both as text and as a number: relireSuppression() compares the text, while
// editing and the check after a save need the number, which may be absent.
BranchRow branchRow(const Json& map) {
    BranchRow b;
    b.idText = admin::textOf(map, "id");
    b.id = admin::wholeOf(map, "id");
    b.nom = admin::textOf(map, "nom");
    b.code = admin::textOf(map, "code");
    b.adresse = admin::textOf(map, "adresse");
    b.telephone = admin::textOf(map, "telephone");
    b.email = admin::textOf(map, "email");
    b.responsable = admin::textOf(map, "responsable");
    b.secteurId = admin::wholeOf(map, "secteur_id");
    b.secteurNom = admin::textOf(map, "secteur_nom");
    b.status = admin::textOf(map, "status");
    return b;
}

std::vector<BranchRow> branchRows(const Json& list) {
    std::vector<BranchRow> rows;
    if (!list.is_array()) return rows;
    rows.reserve(list.size());
    for (const Json& m : list)
        if (m.is_object()) rows.push_back(branchRow(m));
    return rows;
}

QString secteurIcon(const QString& secteurNom) {
    static const QList<std::pair<QString, QString>> icons = {
        {QStringLiteral("hotel"), QStringLiteral("hotel")},
        {QStringLiteral("vente_gros"), QStringLiteral("local_shipping")},
        {QStringLiteral("restaurant"), QStringLiteral("restaurant")},
        {QStringLiteral("pharmacie"), QStringLiteral("medication")},
        {QStringLiteral("bar_terrasse"), QStringLiteral("local_bar")},
        {QStringLiteral("boulangerie"), QStringLiteral("bakery_dining")},
        {QStringLiteral("alimentaire"), QStringLiteral("eco")},
        {QStringLiteral("chambre_froide"), QStringLiteral("ac_unit")},
        {QStringLiteral("imprimerie"), QStringLiteral("print")},
        {QStringLiteral("location_materiel"), QStringLiteral("chair")},
    };
    for (const auto& [word, icon] : icons)
        if (word == secteurNom) return icon;
    // Sectors without an icon of their own, such as "appartement" or "ecole", share this one.
    return QStringLiteral("storefront");
}

QString secteurLabel(const QString& secteurNom) {
    static const QList<std::pair<QString, QString>> labels = {
        {QStringLiteral("hotel"), QStringLiteral("Hôtel")},
        {QStringLiteral("appartement"), QStringLiteral("Appartement")},
        {QStringLiteral("restaurant"), QStringLiteral("Restaurant")},
        {QStringLiteral("pharmacie"), QStringLiteral("Pharmacie")},
        {QStringLiteral("bar_terrasse"), QStringLiteral("Bar/Terrasse")},
        {QStringLiteral("boulangerie"), QStringLiteral("Boulangerie")},
        {QStringLiteral("alimentaire"), QStringLiteral("Alimentaire")},
        {QStringLiteral("chambre_froide"), QStringLiteral("Chambre froide")},
        {QStringLiteral("imprimerie"), QStringLiteral("Imprimerie")},
        {QStringLiteral("supermarket"), QStringLiteral("Vente en gros")},
        {QStringLiteral("vente_gros"), QStringLiteral("Vente en gros")},
        {QStringLiteral("salon_beaute"), QStringLiteral("Salon de beauté")},
        {QStringLiteral("location_materiel"), QStringLiteral("Location de matériel")},
        {QStringLiteral("ecole"), QStringLiteral("École")},
        {QStringLiteral("hopital"), QStringLiteral("Hôpital")},
        {QStringLiteral("collecte_taxes"), QStringLiteral("Collecte des Taxes")},
    };
    for (const auto& [word, label] : labels)
        if (word == secteurNom) return label;
    // An unknown sector shows its raw name, so a new one on the server remains readable here.
    return secteurNom;
}

std::vector<Secteur> secteurs(const Json& list) {
    std::vector<Secteur> out;
    if (!list.is_array()) return out;
    for (const Json& m : list)
        if (m.is_object()) out.push_back({admin::wholeOf(m, "id"), admin::textOf(m, "nom")});
    return out;
}

// A missing key leaves its list empty, so callers handle a partial reply like one without branches
// or sectors.
Listing readListing(const Json& reply) {
    Listing l;
    if (const Json* b = lookup(reply, "all_succursales")) l.branches = branchRows(*b);
    if (const Json* s = lookup(reply, "secteurs")) l.secteurs = secteurs(*s);
    return l;
}

// Builds the choices of the sector field. Besides the server's sectors it may add "appartement"
// and "salon_beaute", which have no id from the server and carry the constants kAppartement and
// kSalonBeaute instead.
std::vector<std::pair<int64_t, QString>> secteurItems(const std::vector<Secteur>& list) {
    std::vector<std::pair<int64_t, QString>> items;
    bool hotel = false;
    bool venteGros = false;
    for (const Secteur& s : list) {
        // A sector whose id does not read as a number cannot be saved: it is not offered.
        if (s.id) items.emplace_back(*s.id, s.nom);
        hotel = hotel || s.nom == QLatin1String("hotel");
        venteGros = venteGros || s.nom == QLatin1String("vente_gros");
    }
    // Offered when the list has "hotel", because savedSecteurId() stores this choice under that
    // sector's id. "salon_beaute" depends on "vente_gros" in the same way.
    if (hotel) items.emplace_back(kAppartement, QStringLiteral("appartement"));
    if (venteGros) items.emplace_back(kSalonBeaute, QStringLiteral("salon_beaute"));
    return items;
}

// The first sector of that name decides; if its id did not read as a number, the result is none
// even when a later one has the same name.
std::optional<int64_t> resolveSecteurAlias(const std::vector<Secteur>& list, const QString& word) {
    for (const Secteur& s : list)
        if (s.nom == word) return s.id;
    return std::nullopt;
}

// Undoes the additions of secteurItems(): if "hotel" has id 3, picking kAppartement saves 3. An
// ordinary item such as 7 is returned unchanged.
int64_t savedSecteurId(const std::vector<Secteur>& list, int64_t item) {
    if (item == kAppartement) return resolveSecteurAlias(list, QStringLiteral("hotel")).value_or(kAppartement);
    if (item == kSalonBeaute) return resolveSecteurAlias(list, QStringLiteral("vente_gros")).value_or(kSalonBeaute);
    return item;
}

Json formValues(const std::optional<BranchRow>& branch, const std::vector<Secteur>& list) {
    const std::optional<int64_t> first = list.empty() ? std::nullopt : list.front().id;
    // An edited branch keeps its stored sector even when the list lacks it; a new branch, or one
    // without a sector, starts on the first of the list.
    const std::optional<int64_t> secteur = branch && branch->secteurId ? branch->secteurId : first;
    Json v = Json::object();
    v["nom"] = toStd(branch ? branch->nom : QString());
    v["code"] = toStd(branch ? branch->code : QString());
    v["adresse"] = toStd(branch ? branch->adresse : QString());
    v["telephone"] = toStd(branch ? branch->telephone : QString());
    v["email"] = toStd(branch ? branch->email : QString());
    v["responsable"] = toStd(branch ? branch->responsable : QString());
    // The id travels as text, and input() reads it back as a number. With no sector at all the
    // field starts empty.
    v["secteur"] = secteur ? toStd(QString::number(*secteur)) : std::string();
    v["status"] = toStd(branch && !branch->status.isEmpty() ? branch->status : QStringLiteral("actif"));
    return v;
}

namespace {
// A missing key and a value that is not a text both read as empty, so validate() treats them as
// not filled in.
QString trimmedText(const Json& values, std::string_view key) {
    const Json* v = lookup(values, key);
    return v && v->is_string() ? toQString(v->get<std::string>()).trimmed() : QString();
}
} // namespace

// Texts are trimmed before the test, so a name made of spaces is refused like an empty one. The
// keys are those of formValues(), which ties each message to its field.
FormErrors validate(const Json& values) {
    FormErrors e;
    if (trimmedText(values, "nom").isEmpty()) e[QStringLiteral("nom")] = QStringLiteral("Nom requis");
    if (trimmedText(values, "code").isEmpty()) e[QStringLiteral("code")] = QStringLiteral("Code requis");
    return e;
}

// Expects values that passed validate(), as it checks neither the name nor the code itself. The
// branch's id is what marks the result as an edit; without it enregistrer() treats it as a
// creation.
SuccursaleInput input(const std::optional<BranchRow>& branch, const std::vector<Secteur>& list, const Json& values) {
    SuccursaleInput in;
    if (branch) in.id = branch->id;
    // No item shown (a stored sector the list lacks): the stored one goes back.
    const std::optional<int64_t> picked = admin::wholeOf(values, "secteur");
    // Falls back in order: the picked item with its alias resolved, the branch's stored sector,
    // then 0. A stored sector 12 that the list lacks is thus sent back as 12 instead of being
    // lost.
    in.secteurId = picked ? savedSecteurId(list, *picked) : (branch ? branch->secteurId.value_or(0) : 0);
    in.nom = trimmedText(values, "nom");
    in.code = trimmedText(values, "code");
    in.adresse = trimmedText(values, "adresse");
    in.telephone = trimmedText(values, "telephone");
    in.email = trimmedText(values, "email");
    in.responsable = trimmedText(values, "responsable");
    in.status = trimmedText(values, "status");
    // An empty status keeps the branch's current one, so saving other fields does not change it;
    // "actif" is for a branch that has none.
    if (in.status.isEmpty()) in.status = branch && !branch->status.isEmpty() ? branch->status : QStringLiteral("actif");
    return in;
}

namespace {
QCoro::Task<OperationAttempt> envoyer(SuccursaleInput input, ReadBackSession session) {
    QCoro::Task<ServiceResult> saving = SuccursaleAdminService::save(std::move(input), std::move(session));
    co_return OperationAttempt::of(co_await saving);
}

// Looks for the effect of a save in a fresh listing. An edit is found by its id and counts as
// recorded when all the sent fields match. A creation has no id yet, so it is recognised by its
// code on a branch outside connus.
QCoro::Task<std::optional<ReadBack>> retrouver(SuccursaleInput sent, std::set<int64_t> connus) {
    QCoro::Task<ServiceResult> listing = SuccursaleAdminService::list(readBackSession());
    const ServiceResult r = co_await listing;
    if (!r.success) co_return std::nullopt;
    ReadBack found;
    for (const BranchRow& b : readListing(r.reply).branches) {
        if (sent.id) {
            if (b.id != sent.id) continue;
            // All the fields must agree: the branch existed before the save, so finding its id
            // proves nothing about the new values.
            found.recorded = b.nom == sent.nom && b.code == sent.code && b.adresse == sent.adresse &&
                             b.telephone == sent.telephone && b.email == sent.email && b.responsable == sent.responsable &&
                             b.secteurId == sent.secteurId && b.status == sent.status;
            co_return found;
        }
        // With connus {4, 7} and the code "B2", branch 7 is passed over even if its code is "B2",
        // while branch 9 with that code is taken as the new one.
        if ((b.id && connus.count(*b.id)) || b.code != sent.code) continue;
        found.recorded = true;
        co_return found;
    }
    if (sent.id) co_return std::nullopt; // the branch is no longer listed: nothing tells
    // For a creation, a complete listing without a match is an answer in itself, so a value is
    // returned rather than none.
    co_return found;
}
} // namespace

// Both lambdas hold copies of the input, so the check compares against what was sent even if the
// form has changed or closed since.
QCoro::Task<OperationResult> enregistrer(ServerOperation& op, SuccursaleInput input, std::set<int64_t> connus) {
    const QString subject =
        input.id ? QStringLiteral("succursale:%1").arg(*input.id) : QStringLiteral("succursale:new:") + input.code;
    ServerOperation::Send send = [input](ReadBackSession session) { return envoyer(input, std::move(session)); };
    ServerOperation::Verify verify = [input, connus] { return retrouver(input, connus); };
    // An edit of branch 7 has the subject "succursale:7" and a creation with code "B2" has
    // "succursale:new:B2", the code standing in for the id that does not exist yet.
    return op.run(QString(), std::move(send), std::move(verify), subject);
}

namespace {
// Common send step of supprimer() and activer(): it tests the token, then passes the session on to
// the service call it was given.
QCoro::Task<OperationAttempt> agir(ReadBackSession session, std::function<QCoro::Task<ServiceResult>(ReadBackSession)> call) {
    // Without a session nothing goes: the refusal says why.
    if (!session.usableToken()) {
        OperationAttempt refused;
        refused.outcome = OperationAttempt::Outcome::Refused;
        refused.message = SuccursaleAdminService::noSessionMessage();
        co_return refused;
    }
    QCoro::Task<ServiceResult> sending = call(std::move(session));
    co_return OperationAttempt::of(co_await sending);
}

QCoro::Task<std::optional<ReadBack>> relireSuppression(QString id) {
    QCoro::Task<ServiceResult> listing = SuccursaleAdminService::list(readBackSession());
    const ServiceResult r = co_await listing;
    if (!r.success) co_return std::nullopt;
    ReadBack found;
    // Deletion is proved by absence, so the answer starts as true and one branch still carrying
    // the id turns it false.
    found.recorded = true;
    for (const BranchRow& b : readListing(r.reply).branches)
        if (b.idText == id) found.recorded = false;
    co_return found;
}

// Another active branch means the change was not recorded; a reply that names no active branch
// settles nothing and gives none.
QCoro::Task<std::optional<ReadBack>> relireActive(int64_t id) {
    QCoro::Task<ServiceResult> listing = SuccursaleAdminService::list(readBackSession());
    const ServiceResult r = co_await listing;
    if (!r.success) co_return std::nullopt;
    const std::optional<int64_t> active = brancheActive(r.reply);
    if (!active) co_return std::nullopt;
    ReadBack found;
    found.recorded = *active == id;
    co_return found;
}

QCoro::Task<OperationResult> activerPuisSuivre(QCoro::Task<OperationResult> running, std::optional<QString> pressedBy,
                                               int64_t id, QString nom, int64_t secteurId) {
    // The session is left untouched until the operation has ended, so a refused or unverified
    // activation does not move the user to the branch locally.
    OperationResult r = co_await running;
    // The branch becomes the session's only while the session is still the press's: another user
    // signed in meanwhile keeps their own.
    if (r.done() && ReadBackSession::current().token == pressedBy) AuthService::instance().setCurrentSuccursale(id, nom, secteurId);
    co_return r;
}
} // namespace

// "succursale_id" takes precedence: {"succursale_id": 4, "id": 9} gives 4. "id" is tried when the
// first does not read as a number, not when it is 0 or negative, which gives none.
std::optional<int64_t> brancheActive(const Json& reply) {
    const Json* current = lookup(reply, "current");
    if (!current || !current->is_object()) return std::nullopt;
    std::optional<int64_t> id = admin::wholeOf(*current, "succursale_id");
    if (!id) id = admin::wholeOf(*current, "id");
    if (!id || *id <= 0) return std::nullopt;
    return id;
}

// The id stays a text throughout, from the request to the comparison, so no conversion can alter
// it.
QCoro::Task<OperationResult> supprimer(ServerOperation& op, QString id) {
    ServerOperation::Send send = [id](ReadBackSession session) {
        return agir(std::move(session), [id](ReadBackSession s) { return SuccursaleAdminService::remove(id, std::move(s)); });
    };
    ServerOperation::Verify verify = [id] { return relireSuppression(id); };
    // The suffix gives a deletion its own subject, apart from an edit ("succursale:7") or an
    // activation ("succursale:7:current") of the same branch.
    return op.run(QString(), std::move(send), std::move(verify), QStringLiteral("succursale:%1:delete").arg(id));
}

// The server is sent the id alone; the name and sector serve to update the local session once the
// operation is done.
QCoro::Task<OperationResult> activer(ServerOperation& op, int64_t id, QString nom, int64_t secteurId) {
    ServerOperation::Send send = [id](ReadBackSession session) {
        return agir(std::move(session), [id](ReadBackSession s) { return SuccursaleAdminService::makeCurrent(id, std::move(s)); });
    };
    ServerOperation::Verify verify = [id] { return relireActive(id); };
    // Taken before the operation starts, so it identifies the session of the press. Read
    // afterwards, it could already be another user's and the comparison would prove nothing.
    std::optional<QString> pressedBy = ReadBackSession::current().token;
    QCoro::Task<OperationResult> running = op.run(QString(), std::move(send), std::move(verify), QStringLiteral("succursale:%1:current").arg(id));
    return activerPuisSuivre(std::move(running), std::move(pressedBy), id, std::move(nom), secteurId);
}

} // namespace kesoru::succursales
