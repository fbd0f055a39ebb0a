#include "screens/sector/form_of.h"

#include "models/hopital_service.h"
#include "models/patient.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kesoru::test {
namespace {

TEST(FormOf, FieldsFollowTheFormsOrderWithTheDeclaredKinds) {
    const FormOf<Patient> form{
        {"telephone", QStringLiteral("Téléphone")},
        {"nom", QStringLiteral("Nom *"), {.hint = QStringLiteral("Ex: Kabila"), .besidePrevious = true}},
        {"allergies", QStringLiteral("Allergies")},
        {"sexe", QStringLiteral("Sexe"), {.choices = {{QStringLiteral("M"), QStringLiteral("Masculin")}}}},
    };
    const std::vector<RecordField> fields = form.fields();
    const struct {
        const char* key;
        const char* label;
        FieldKind kind;
    } expected[] = {{"telephone", "Téléphone", FieldKind::Text},
                    {"nom", "Nom *", FieldKind::Text},
                    {"allergies", "Allergies", FieldKind::MultiLine},
                    {"sexe", "Sexe", FieldKind::Choice}};
    ASSERT_EQ(fields.size(), std::size(expected));
    for (size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(fields[i].key, QString::fromLatin1(expected[i].key));
        EXPECT_EQ(fields[i].label, QString::fromUtf8(expected[i].label));
        EXPECT_EQ(fields[i].kind, expected[i].kind);
    }
    EXPECT_EQ(fields[1].hint, QStringLiteral("Ex: Kabila"));
    EXPECT_TRUE(fields[1].besidePrevious);
    ASSERT_EQ(fields[3].choices.size(), 1u);
    EXPECT_EQ(fields[3].choices[0].second, QStringLiteral("Masculin"));
}

TEST(FormOf, AColumnTheRecordDoesNotDeclareForAFormIsRefused) {
    // The local and server ids, a column the server fills, a link resolved by the fetch, a typo.
    for (const char* column : {"id", "sync_id", "numero_dossier", "client_id", "prenoms"}) {
        SCOPED_TRACE(column);
        EXPECT_THROW((FormOf<Patient>{{"nom", QStringLiteral("Nom")}, {column, QStringLiteral("?")}}), std::logic_error);
    }
}

TEST(FormOf, ValuesShowTheRecordAndReadWritesWhatWasTypedOverTheBase) {
    const FormOf<Patient> form{
        {"nom", QStringLiteral("Nom *")},
        {"postnom", QStringLiteral("Postnom")},
        {"date_naissance", QStringLiteral("Date de naissance"), {},
         [](const Patient& p) { return Json(p.dateNaissance ? *p.dateNaissance : QStringLiteral("Non définie")); }},
        {"sexe", QStringLiteral("Sexe")},
    };
    Patient shown;
    shown.nom = QStringLiteral("Kabila");
    EXPECT_EQ(form.values(shown).dump(),
              R"({"nom":"Kabila","postnom":"","date_naissance":"Non définie","sexe":""})");

    Patient base;
    base.id = 4;
    base.syncId = QStringLiteral("90");
    base.telephone = QStringLiteral("0810000000"); // not a column of this form
    base.postnom = QStringLiteral("Mwamba");
    const Patient typed = form.read(Json{{"nom", " Mbuyi "}, {"postnom", nullptr}, {"sexe", "F"}, {"adresse", "ignorée"}},
                                    base);
    EXPECT_EQ(typed.nom, QStringLiteral(" Mbuyi ")); // as typed: the view model tidies
    EXPECT_EQ(typed.postnom, std::nullopt);
    EXPECT_EQ(typed.dateNaissance, std::nullopt); // absent from what the form held
    EXPECT_EQ(typed.sexe, QStringLiteral("F"));
    EXPECT_EQ(typed.adresse, std::nullopt);
    EXPECT_EQ(typed.telephone, QStringLiteral("0810000000"));
    EXPECT_EQ(typed.id, 4);
    EXPECT_EQ(typed.syncId, QStringLiteral("90"));
}

// A field the screen knows by a name of its own: shown, read back and laid out under that name.
TEST(FormOf, AFieldNamedOtherwiseThanItsColumnIsShownAndReadUnderItsName) {
    const FormOf<Patient> form{{"nom", QStringLiteral("Nom *")},
                               {"sexe", QStringLiteral("Sexe"), {.key = QStringLiteral("genre")}}};
    EXPECT_EQ(form.fields()[1].key, QStringLiteral("genre"));
    EXPECT_EQ(form.fields()[1].kind, FieldKind::Choice);
    Patient shown;
    shown.nom = QStringLiteral("Kabila");
    shown.sexe = QStringLiteral("F");
    EXPECT_EQ(form.values(shown).dump(), R"({"nom":"Kabila","genre":"F"})");
    const Patient typed = form.read(Json{{"nom", "Mbuyi"}, {"genre", "M"}, {"sexe", "F"}});
    EXPECT_EQ(typed.sexe, QStringLiteral("M")); // the column's own name is not the field's
}

// A field the form holds otherwise than its column: a price typed as a text.
TEST(FormOf, ATypedReadingTurnsWhatTheFieldHoldsIntoTheColumnsValue) {
    const FormOf<HopitalService> form{
        {"nom", QStringLiteral("Nom *")},
        {"prix", QStringLiteral("Prix"), {},
         [](const HopitalService& s) { return Json(QString::number(s.prix, 'f', 2)); },
         [](const Json& held) { return Json(QString::fromStdString(held.get<std::string>()).replace(u',', u'.').toDouble()); }},
    };
    HopitalService s;
    s.prix = 12.5;
    EXPECT_EQ(form.values(s)["prix"], "12.50");
    EXPECT_EQ(form.read(Json{{"nom", "Bloc"}, {"prix", "7,25"}}).prix, 7.25);
    // Without the reading, a text is no price: the column's word refuses it under its name.
    const FormOf<HopitalService> plain{{"prix", QStringLiteral("Prix")}};
    try {
        plain.read(Json{{"prix", "7,25"}});
        FAIL() << "a text read as a price";
    } catch (const ConversionError& e) {
        EXPECT_EQ(e.key(), "prix");
    }
}

} // namespace
} // namespace kesoru::test
