/*
 * Checks how depuisFormulaire merges a typed record into a stored one before a save. The result
 * starts from the stored record, or from a new one when there is none, and takes only the columns
 * the form edits. On the way texts are trimmed, empty choices become none or the column's default,
 * and numbers pass unchanged. A separate helper, jourSaisi, turns the day held by a form into the
 * moment to save.
 */
#include "viewmodels/form_record.h"

#include "models/hopital_lit.h"
#include "models/hopital_personnel.h"
#include "models/hopital_service.h"
#include "models/patient.h"
#include "models/teacher.h"

#include <gtest/gtest.h>

namespace kesoru::test {
namespace {

using sector::depuisFormulaire;

// The same typed value goes into a text column and a choice column to show that they differ. Three
// blanks become an empty text but stay three blanks as a choice, since only a truly empty choice
// becomes none. Trimming touches the ends only: the two blanks inside "Jean  Pierre" remain.
TEST(FormRecord, TextsAreTrimmedEmptyNotNoneAndAChoiceLeftEmptyIsNone) {
    const struct {
        std::optional<QString> typed;
        std::optional<QString> asText;   // a text column (postnom)
        std::optional<QString> asChoice; // a choice column (sexe)
    } cases[] = {
        {std::nullopt, QString(), std::nullopt},
        {QString(), QString(), std::nullopt},
        {QStringLiteral("   "), QString(), QStringLiteral("   ")},
        {QStringLiteral("  Jean  Pierre \t"), QStringLiteral("Jean  Pierre"), QStringLiteral("  Jean  Pierre \t")},
        {QStringLiteral("F"), QStringLiteral("F"), QStringLiteral("F")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.value_or(QStringLiteral("<none>")).toStdString());
        Patient typed;
        typed.nom = QStringLiteral("Kabila");
        typed.postnom = c.typed;
        typed.sexe = c.typed;
        const Patient p = depuisFormulaire<Patient>(std::nullopt, typed);
        EXPECT_EQ(p.postnom, c.asText);
        EXPECT_EQ(p.sexe, c.asChoice);
    }
}

// With TexteVide::Aucun the trim comes first, so a text of blanks and a tab is stored as none,
// just like an empty one. This can only apply to optional columns; nom is a plain string and has
// no none to hold.
TEST(FormRecord, AFormThatStoresNoneForBlankTextsKeepsTheRequiredTextEmpty) {
    const struct {
        std::optional<QString> typed;
        std::optional<QString> stored;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral(" \t "), std::nullopt},
        {QStringLiteral(" Licencié "), QStringLiteral("Licencié")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.value_or(QStringLiteral("<none>")).toStdString());
        Teacher typed;
        typed.qualification = c.typed;
        const Teacher t = depuisFormulaire<Teacher>(std::nullopt, typed, sector::TexteVide::Aucun);
        EXPECT_EQ(t.qualification, c.stored);
        EXPECT_EQ(t.nom, QString()); // a text that is never none stays an empty one
    }
}

// An edit writes the form's columns only: the server's id and file number, the linked client and
// the sync state stay the stored record's whatever the typed one holds.
TEST(FormRecord, TheStoredRecordKeepsWhatTheFormDoesNotEdit) {
    Patient stored;
    stored.id = 4;
    stored.syncId = QStringLiteral("90");
    stored.numeroDossier = QStringLiteral("D-0012");
    stored.nom = QStringLiteral("Kabila");
    stored.telephone = QStringLiteral("0810000000");
    stored.clientId = 7;
    stored.isSynced = 1;
    stored.companyId = 1;
    // The typed record leaves id, syncId, numeroDossier and the other kept columns at their
    // defaults. Copying it whole would therefore wipe the stored values checked below.
    Patient typed;
    typed.nom = QStringLiteral(" Mbuyi ");
    typed.telephone = QStringLiteral("0990000000");
    const Patient p = depuisFormulaire(std::optional<Patient>(stored), typed);
    EXPECT_EQ(p.nom, QStringLiteral("Mbuyi"));
    EXPECT_EQ(p.telephone, QStringLiteral("0990000000"));
    EXPECT_EQ(p.id, 4);
    EXPECT_EQ(p.syncId, QStringLiteral("90"));
    EXPECT_EQ(p.numeroDossier, QStringLiteral("D-0012"));
    EXPECT_EQ(p.clientId, 7);
    EXPECT_EQ(p.isSynced, 1);
    EXPECT_EQ(p.companyId, 1);

    HopitalLit bed;
    bed.id = 3;
    bed.chambreId = 1;
    bed.numero = QStringLiteral("2");
    bed.statut = QStringLiteral("occupe");
    // A fresh bed record carries its own default status, so this one would free an occupied bed if
    // the status were copied along with the room and number.
    HopitalLit moved;
    moved.chambreId = 5;
    moved.numero = QStringLiteral("2B ");
    const HopitalLit l = depuisFormulaire(std::optional<HopitalLit>(bed), moved);
    EXPECT_EQ(l.chambreId, 5);
    EXPECT_EQ(l.numero, QStringLiteral("2B"));
    EXPECT_EQ(l.statut, QStringLiteral("occupe")); // the typed record's "libre" is not the form's
    EXPECT_EQ(l.id, 3);
}

TEST(FormRecord, AChoiceLeftEmptyStoresTheColumnsDefaultAndNumbersStayAsTyped) {
    HopitalPersonnel stored;
    stored.nom = QStringLiteral("Mukendi");
    stored.fonction = QStringLiteral("infirmier");
    stored.status = QStringLiteral("inactif");
    // The typed record starts as a copy of the stored one, then both choices are emptied. The
    // results are the defaults "medecin" and "actif", not the stored "infirmier" and "inactif":
    // emptying a choice does not bring back the previous value.
    HopitalPersonnel typed = stored;
    typed.fonction = QString();
    typed.status = QString();
    const HopitalPersonnel m = depuisFormulaire(std::optional<HopitalPersonnel>(stored), typed);
    EXPECT_EQ(m.fonction, QStringLiteral("medecin"));
    EXPECT_EQ(m.status, QStringLiteral("actif"));

    HopitalService service;
    service.nom = QStringLiteral("Bloc");
    service.description = QStringLiteral("  ");
    // A negative price goes through as it is; the merge makes no range check on numbers.
    service.prix = -12.5;
    service.devise = QString();
    const HopitalService sv = depuisFormulaire<HopitalService>(std::nullopt, service);
    EXPECT_EQ(sv.prix, -12.5);
    EXPECT_EQ(sv.devise, QStringLiteral("CDF"));
    EXPECT_EQ(sv.description, QString());
}

// A day the form holds is its midnight; a form holding none (or what is no day) gives the moment
// the caller names, so a save never reads a day that was not chosen.
TEST(FormRecord, ADayHeldIsItsMidnightAndNoDayIsTheGivenMoment) {
    // The moment has a time of day on purpose: a fallback cut down to its midnight would not match
    // 10:15:30.
    const DateTime opened = DateTime::local(2025, 3, 7, 10, 15, 30);
    const struct {
        Json held;
        DateTime read;
    } cases[] = {
        {"2025-03-02", DateTime::local(2025, 3, 2)},
        {"", opened},
        {nullptr, opened},
        {"Non définie", opened},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held.dump());
        EXPECT_EQ(sector::jourSaisi(c.held, opened), Json(c.read.toIso()));
    }
}

} // namespace
} // namespace kesoru::test
