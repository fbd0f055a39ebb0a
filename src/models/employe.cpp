/*
 * Converts an employee between the local row, the server's JSON and the struct through one list of
 * column declarations, and builds the full name. Calls chained on a column say where it takes
 * part: server() for the payload, pushed() or pushedAs() for sending, key() and form() for the
 * other two uses. The conversion methods hold no field logic of their own; they pick the row or
 * the server side of the same shared object.
 */
#include "models/employe.h"

#include "core/record_declaration.h"
#include "core/sent_forms.h"

#include <QStringList>

namespace kesoru {
using namespace fields;

namespace {
// Built on the first call and kept until the program ends, so the references handed out by
// declared() and rowTable() stay valid.
const RecordDeclaration<Employe>& declaration() {
    using R = Employe;
    // The payload's "id" goes to syncId, and the local id has no server() call, so the two
    // identifiers stay apart. The key is marked on first_name and last_name, not on matricule.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("matricule", &R::matricule, withDefault("")).server(),
        column("company_id", &R::companyId, asIs).server(toInt).role(Role::Scope),
        column("first_name", &R::firstName, withDefault("")).server().pushed().key(Key::Text).form(),
        column("last_name", &R::lastName, withDefault("")).server().pushed().key(Key::Text).form(),
        column("sexe", &R::sexe, withDefault("M")).server().pushed().form(FieldKind::Choice),
        column("telephone", &R::telephone, asIs).server().pushedAs(textOrEmpty).form(),
        column("email", &R::email, asIs).server().pushedAs(textOrEmpty),
        column("adresse", &R::adresse, asIs).server().pushedAs(textOrEmpty),
        column("num_piece", &R::numPiece, asIs).server().pushedAs(textOrEmpty),
        column("poste", &R::poste, withDefault("")).server().pushed().form(),
        column("departement", &R::departement, asIs).server().pushedAs(textOrEmpty).form(),
        column("type_contrat", &R::typeContrat, withDefault("CDI")).server().pushed().form(FieldKind::Choice),
        column("date_embauche", &R::dateEmbauche, nowWhenAbsent).server().pushedAs(dayOf).form(FieldKind::Date),
        column("date_fin_contrat", &R::dateFinContrat, isoDateTime).server(),
        column("salaire_base", &R::salaireBase, numberToReal).server(toDouble).pushed().form(),
        column("devise_salaire", &R::deviseSalaire, withDefault("CDF")).server().pushed().form(FieldKind::Choice),
        column("periodicite", &R::periodicite, withDefault("mensuel")).server().pushed(),
        column("statut", &R::statut, withDefault("actif")).server().pushed(),
        column("notes", &R::notes, asIs).server().pushedAs(textOrEmpty),
        column("photo", &R::photo, asIs).server(),
        column("face_embedding", &R::faceEmbedding, asIs).server(),
        column("created_by", &R::createdBy, withDefault<int64_t>(0)).server(toInt),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<Employe>& Employe::declared() { return declaration(); }

Employe Employe::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<Employe>& Employe::rowTable() { return declaration().row(); }

Employe Employe::fromJson(const Json& json) { return declaration().server().read(json); }

Json Employe::toMap() const { return declaration().row().write(*this); }

// Blank parts are dropped before joining: "Awa" with a last name made of spaces gives "Awa" with
// no trailing separator, and two blank names give an empty string. Trimming serves only the test,
// so a kept part goes in with its own spaces.
QString Employe::fullName() const {
    QStringList parts;
    // Pointers let the loop visit both members without copying the strings.
    for (const QString* part : {&firstName, &lastName})
        if (!part->trimmed().isEmpty()) parts << *part;
    return parts.join(QLatin1Char(' '));
}

} // namespace kesoru
