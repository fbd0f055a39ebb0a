/*
 * Turns the creation form into a request, reads consignors out of server replies, and sends
 * creations and status changes through a `ServerOperation`. Both writes hand the operation two
 * functions: one sends the request, the other lists the consignors again to find out whether the
 * write took effect. That second one returns no value when the list cannot tell, which differs
 * from a `ReadBack` saying the write is absent.
 */
#include "viewmodels/depositeurs_viewmodel.h"

#include "core/readers.h"

namespace kesoru {

bool DepositeursViewModel::hasAccess(const std::optional<User>& user) { return user && user->isAdmin(); }

DepositeursViewModel::Figures DepositeursViewModel::figures(const std::vector<Depositeur>& depositeurs) {
    Figures f;
    f.total = int(depositeurs.size());
    for (const Depositeur& d : depositeurs)
        if (d.isActif()) ++f.actifs;
    // The remainder, so a consignor for whom `isActif` is false counts here whatever its status
    // text.
    f.inactifs = f.total - f.actifs;
    return f;
}

std::vector<Depositeur> DepositeursViewModel::lireListe(const ServiceResult& result) {
    std::vector<Depositeur> out;
    // Data that is not an array gives an empty list; items that are not objects are dropped, so
    // the list can be shorter than the array.
    if (!result.data.is_array()) return out;
    out.reserve(result.data.size());
    for (const Json& item : result.data)
        if (item.is_object()) out.push_back(Depositeur::fromJson(item));
    return out;
}

QString DepositeursViewModel::message(const ServiceResult& result, const QString& fallback) {
    return result.message.isEmpty() ? fallback : result.message;
}

DepositeurService::Creation DepositeursViewModel::depuisFormulaire(const Json& values) {
    const auto text = [&](const char* key) {
        const auto it = values.find(key);
        // A missing key and a value that is not a string both read as empty text, which `verifier`
        // then reports for the required fields.
        return it != values.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    DepositeurService::Creation c;
    c.nom = text("nom");
    c.prenom = text("prenom");
    c.email = text("email");
    c.telephone = text("telephone");
    c.motDePasse = text("mot_de_passe");
    c.code = text("code");
    c.status = text("status").isEmpty() ? QStringLiteral("actif") : text("status");
    return c;
}

DepositeurService::Creation DepositeursViewModel::normaliser(const DepositeurService::Creation& t) {
    // Starts from a full copy so that the password and status pass unchanged; spaces in a password
    // may be part of it.
    DepositeurService::Creation c = t;
    c.nom = t.nom.trimmed();
    c.prenom = t.prenom.trimmed();
    c.email = t.email.trimmed();
    c.telephone = t.telephone.trimmed();
    c.code = t.code.trimmed();
    return c;
}

FormErrors DepositeursViewModel::verifier(const DepositeurService::Creation& t) {
    FormErrors errors;
    const QString requis = QStringLiteral("Requis");
    // Trims for itself, so the result is the same before or after `normaliser`.
    if (t.nom.trimmed().isEmpty()) errors[QStringLiteral("nom")] = requis;
    if (t.prenom.trimmed().isEmpty()) errors[QStringLiteral("prenom")] = requis;
    if (t.email.trimmed().isEmpty()) errors[QStringLiteral("email")] = requis;
    // Counted as typed, spaces included, since that is what is sent: five characters fail, six
    // pass.
    if (t.motDePasse.size() < 6) errors[QStringLiteral("mot_de_passe")] = QStringLiteral("Au moins 6 caractères");
    return errors;
}

QString DepositeursViewModel::confirmationDesactivation(const Depositeur& d) {
    // The two names are substituted in a single pass, so a "%2" inside a first name is not
    // replaced in turn.
    return QStringLiteral("Désactiver le dépositeur \"%1 %2\" ? Son historique de ventes sera conservé.").arg(d.prenom, d.nom);
}

namespace {
// Parameters are taken by value: the coroutine keeps its own copies while suspended, when a
// referenced object could already be gone.
QCoro::Task<OperationAttempt> envoyerDepositeur(DepositeurService::Creation depositeur, ReadBackSession session) {
    QCoro::Task<ServiceResult> sending = DepositeurService::create(std::move(depositeur), std::move(session));
    co_return OperationAttempt::of(co_await sending);
}

QCoro::Task<std::optional<ReadBack>> retrouverDepositeur(QString email, std::set<int64_t> connus) {
    QCoro::Task<ServiceResult> listing = DepositeurService::list(readBackSession());
    const ServiceResult r = co_await listing;
    if (!r.success || !r.data.is_array()) co_return std::nullopt;
    ReadBack found;
    for (const Json& item : r.data) {
        if (!item.is_object()) continue;
        const Depositeur d = Depositeur::fromJson(item);
        // Skipping the ids known at the press keeps an older consignor with this e-mail from
        // passing for the new one. Case and outer spaces are ignored on the listed address;
        // `creer` has already trimmed the one searched for.
        if (connus.count(d.id) || !d.email || d.email->trimmed().compare(email, Qt::CaseInsensitive) != 0) continue;
        found.recorded = true;
        found.record = item;
        break;
    }
    co_return found;
}
QCoro::Task<OperationAttempt> envoyerStatut(int64_t id, bool activer, ReadBackSession session) {
    QCoro::Task<ServiceResult> sending =
        activer ? DepositeurService::activate(id, std::move(session)) : DepositeurService::deactivate(id, std::move(session));
    co_return OperationAttempt::of(co_await sending);
}

QCoro::Task<std::optional<ReadBack>> relireStatut(int64_t id, bool activer) {
    QCoro::Task<ServiceResult> listing = DepositeurService::list(readBackSession());
    const ServiceResult r = co_await listing;
    if (!r.success || !r.data.is_array()) co_return std::nullopt;
    for (const Json& item : r.data) {
        if (!item.is_object()) continue;
        const Depositeur d = Depositeur::fromJson(item);
        if (d.id != id) continue;
        ReadBack found;
        // Once the consignor is found there is always an answer: the status either matches the one
        // asked for or does not.
        found.recorded = d.isActif() == activer;
        found.record = item;
        co_return found;
    }
    // Unlike in a creation, absence from the list says nothing about the change, so no value is
    // returned.
    co_return std::nullopt;
}
} // namespace

QCoro::Task<OperationResult> DepositeursViewModel::changerStatut(ServerOperation& op, int64_t id, bool activer) {
    // Activating consignor 12 gives "statut:12:actif" and deactivating it "statut:12:inactif", so
    // the two requests carry different texts.
    return op.run(QString(), [id, activer](ReadBackSession session) { return envoyerStatut(id, activer, std::move(session)); }, [id, activer] { return relireStatut(id, activer); },
                  QStringLiteral("statut:%1:%2").arg(id).arg(activer ? QStringLiteral("actif") : QStringLiteral("inactif")));
}

QCoro::Task<OperationResult> DepositeursViewModel::creer(ServerOperation& op, DepositeurService::Creation depositeur,
                                                         std::set<int64_t> connus) {
    const QString email = depositeur.email.trimmed();
    // The captured form is copied on each call, so the function still holds it whole after a first
    // sending. The lower-case e-mail in the last text matches the case-blind comparison of the
    // read-back.
    return op.run(QString(), [depositeur](ReadBackSession session) { return envoyerDepositeur(depositeur, std::move(session)); },
                  [email, connus] { return retrouverDepositeur(email, connus); }, QStringLiteral("depositeur:") + email.toLower());
}

} // namespace kesoru
