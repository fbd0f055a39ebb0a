#pragma once

#include "core/conversion_error.h"
#include "core/date_time.h"
#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru::fields {
template <class R>
class FieldTable;
template <class R>
class RecordDeclaration;
}

namespace kesoru {

struct Employe {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString matricule;
    int64_t companyId = 0;
    QString firstName;
    QString lastName;
    QString sexe;
    std::optional<QString> telephone;
    std::optional<QString> email;
    std::optional<QString> adresse;
    std::optional<QString> numPiece;
    QString poste;
    std::optional<QString> departement;
    QString typeContrat;
    DateTime dateEmbauche;
    std::optional<DateTime> dateFinContrat;
    double salaireBase = 0;
    QString deviseSalaire;
    QString periodicite;
    QString statut;
    std::optional<QString> notes;
    std::optional<QString> photo;
    std::optional<QString> faceEmbedding; // JSON text of the face model's reals, kept verbatim
    int64_t createdBy = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt;

    static Employe fromMap(const Json& map);
    static const fields::FieldTable<Employe>& rowTable(); // the columns fromMap reads
    // Every column, declared once: the row, the server's record, the push and the key read it.
    static const fields::RecordDeclaration<Employe>& declared();
    static Employe fromJson(const Json& json);
    Json toMap() const;

    QString fullName() const;
};

} // namespace kesoru
