/*
 * Checks that PendingTaxReversement rows pass through fromMap, toMap and SQLite without change,
 * and that gaps are filled or refused. The agent and the company are required. The period's bounds
 * are kept as text, so unlike created_at they come back in the form they were given.
 */
#include "models/pending_tax_reversement.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(PendingTaxReversement, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(
        R"({"id":null,"local_batch_id":"REV-1714568587120045","agent_user_id":12,"agent_nom_cache":"Agent K",)"
        R"("date_debut":"2024-03-01","date_fin":"2024-03-31","devise":"USD","montant_reverse":95.5,"note":null,)"
        R"("company_id":3,"created_at":"2024-05-01T14:03:07.000"})");
    const PendingTaxReversement r = PendingTaxReversement::fromMap(row);
    // The null id must be read as no id, not as 0, and be written back as null.
    EXPECT_FALSE(r.id.has_value());
    EXPECT_EQ(r.toMap().dump(), row.dump());
    EXPECT_EQ(PendingTaxReversement::fromMap(test::sqliteRoundTrip(r.toMap())).toMap().dump(), row.dump());
}

TEST(PendingTaxReversement, RowDefaultsAndFailures) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    const PendingTaxReversement r =
        PendingTaxReversement::fromMap(Json::parse(R"({"agent_user_id":12,"company_id":3,"montant_reverse":100})"));
    EXPECT_EQ(r.devise, QStringLiteral("CDF"));
    EXPECT_EQ(r.agentNomCache, QString());
    EXPECT_EQ(r.dateDebut, QString());
    EXPECT_EQ(r.montantReverse, 100.0);
    EXPECT_EQ(r.createdAt, DateTime::local(2024, 5, 1, 8));

    // Two rows lack a required id and the third has one as text. The rest keep both ids valid and
    // spoil a single other column.
    for (const char* row : {R"({"company_id":3})", R"({"agent_user_id":12})", R"({"agent_user_id":"12","company_id":3})",
                            R"({"agent_user_id":12,"company_id":3,"montant_reverse":"100"})",
                            R"({"agent_user_id":12,"company_id":3,"note":1})",
                            R"({"agent_user_id":12,"company_id":3,"created_at":"hier"})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(PendingTaxReversement::fromMap(Json::parse(row)), ConversionError);
    }
}
