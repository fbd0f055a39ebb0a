#pragma once

#include "core/clock.h"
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

// A patient's file at one branch of the hospital.
struct Patient {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    std::optional<QString> numeroDossier; // assigned by the server
    QString nom;
    std::optional<QString> postnom;
    std::optional<QString> prenom;
    std::optional<QString> sexe;
    std::optional<QString> dateNaissance; // yyyy-MM-dd
    std::optional<QString> lieuNaissance;
    std::optional<QString> adresse;
    std::optional<QString> telephone;
    std::optional<QString> contactUrgenceNom;
    std::optional<QString> contactUrgenceTelephone;
    std::optional<QString> contactUrgenceRelation;
    std::optional<QString> groupeSanguin;
    std::optional<QString> allergies;
    std::optional<QString> antecedents;
    std::optional<int64_t> clientId; // the commerce client whose sales the invoice payments settle
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<Patient>& declared();
    static Patient fromMap(const Json& map);
    static const fields::FieldTable<Patient>& rowTable(); // the columns fromMap reads
    Json toMap() const;
    // clientId: the local client already linked to the patient, resolved by the caller.
    static Patient fromJson(const Json& json, std::optional<int64_t> clientId);

    QString fullName() const;
    // The same rule for a name read without the rest of the file.
    static QString fullName(const QString& nom, const std::optional<QString>& postnom,
                            const std::optional<QString>& prenom);
};

} // namespace kesoru
