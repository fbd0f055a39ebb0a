/*
 * Converts patient files between the local row, the server's record and the struct, and builds the
 * patient's display name. The conversions share one column list: its row side serves fromMap and
 * toMap, its server side fromJson. The link to a commerce client does not come from the server's
 * record directly, so the caller looks it up first and passes it in.
 */
#include "models/patient.h"

#include "core/record_declaration.h"

#include <QStringList>

namespace kesoru {
using namespace fields;

namespace {
using R = Patient;

// Patients are looked for on the server by their names and phone; the form edits, and the push
// sends, every text of the file.
const RecordDeclaration<R>& declaration() {
    // A row that lacks is_synced counts as 0, not yet synced, while a record read from the server
    // is marked 1. created_at is likewise not taken from the server's record. numero_dossier has
    // neither a push nor a form part, so a number typed locally has no way to the server through
    // this list.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("numero_dossier", &R::numeroDossier, asIs).server(), // assigned by the server
        column("nom", &R::nom, withDefault("")).server().pushed().key(Key::Text).form(),
        column("postnom", &R::postnom, asIs).server().pushed().form(),
        column("prenom", &R::prenom, asIs).server().pushed().key(Key::Text).form(),
        column("sexe", &R::sexe, asIs).server().pushed().form(FieldKind::Choice),
        column("date_naissance", &R::dateNaissance, asIs).server().pushed().form(), // a text the form turns into a day
        column("lieu_naissance", &R::lieuNaissance, asIs).server().pushed().form(),
        column("adresse", &R::adresse, asIs).server().pushed().form(),
        column("telephone", &R::telephone, asIs).server().pushed().key(Key::Text).form(),
        column("contact_urgence_nom", &R::contactUrgenceNom, asIs).server().pushed().form(),
        column("contact_urgence_telephone", &R::contactUrgenceTelephone, asIs).server().pushed().form(),
        column("contact_urgence_relation", &R::contactUrgenceRelation, asIs).server().pushed().form(),
        column("groupe_sanguin", &R::groupeSanguin, asIs).server().pushed().form(FieldKind::Choice),
        column("allergies", &R::allergies, asIs).server().pushed().form(FieldKind::MultiLine),
        column("antecedents", &R::antecedents, asIs).server().pushed().form(FieldKind::MultiLine),
        column("client_id", &R::clientId, asIs), // resolved from the server's client by the fetch
        column("succursale_id", &R::succursaleId, asIs).server(intOrNumericText).role(Role::Scope),
        column("company_id", &R::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead(int64_t(1))).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<Patient>& Patient::declared() { return declaration(); }

Patient Patient::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<Patient>& Patient::rowTable() { return declaration().row(); }

Json Patient::toMap() const { return declaration().row().write(*this); }

Patient Patient::fromJson(const Json& json, std::optional<int64_t> clientId) {
    Patient p = declaration().server().read(json);
    // The server side of the list has no client_id, so the read leaves it unset; passing none
    // means that no local client is linked yet.
    p.clientId = clientId;
    return p;
}

// Delegates to the static overload so that a full file and a name read on its own are formatted
// alike.
QString Patient::fullName() const { return fullName(nom, postnom, prenom); }

// Joins the present parts with single spaces, in the order nom, postnom, prenom. A missing
// optional becomes an empty string and is dropped like one, so "Ilunga", none and "Marie" give
// "Ilunga Marie" without a double space. When all three are empty the result is an empty string.
QString Patient::fullName(const QString& nom, const std::optional<QString>& postnom, const std::optional<QString>& prenom) {
    QStringList parts;
    // Only empty parts are dropped: a part of blanks is the user's own text.
    for (const QString& part : {nom, postnom.value_or(QString()), prenom.value_or(QString())})
        if (!part.isEmpty()) parts << part;
    return parts.join(u' ');
}

} // namespace kesoru
