/*
 * Pins the exact JSON text of a registration body, so renaming, dropping or reordering a key fails
 * the test.
 */
#include "models/register_request.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(RegisterRequest, BodyHasItsNineKeysInOrder) {
    const RegisterRequest r{
        .companyName = QStringLiteral("Crème & Pain SARL"),
        .firstName = QStringLiteral("Élodie"),
        .lastName = QStringLiteral("Tshibanda"),
        .email = QStringLiteral("elodie@kesoru.cd"),
        .phone = QStringLiteral("+243 99 123 4567"),
        .address = QStringLiteral("Av. Kasa-Vubu 5, Kinshasa"),
        .businessType = QStringLiteral("boulangerie"),
        .currencyId = 2,
        .password = QStringLiteral("s3cr\u00e8t \"quoted\""),
    };
    // The expected text is not parsed again, so spacing counts too: the dump is compact, accented
    // letters stay as UTF-8, and quotes inside the password are escaped.
    EXPECT_EQ(r.toJson().dump(),
              R"({"company_name":"Crème & Pain SARL","first_name":"Élodie","last_name":"Tshibanda",)"
              R"("email":"elodie@kesoru.cd","phone":"+243 99 123 4567","address":"Av. Kasa-Vubu 5, Kinshasa",)"
              R"("business_type":"boulangerie","currency_id":2,"password":"s3crèt \"quoted\""})");
}
