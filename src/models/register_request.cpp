/*
 * Turns a sign-up request into the JSON body of the registration call, through a table of
 * write-only fields built on first use.
 */
#include "models/register_request.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
const FieldTable<RegisterRequest>& bodyFields() {
    // A member added to the struct reaches the body only once it has an entry here under the
    // server's key.
    static const FieldTable<RegisterRequest> table{
        writeOnly("company_name", &RegisterRequest::companyName),
        writeOnly("first_name", &RegisterRequest::firstName),
        writeOnly("last_name", &RegisterRequest::lastName),
        writeOnly("email", &RegisterRequest::email),
        writeOnly("phone", &RegisterRequest::phone),
        writeOnly("address", &RegisterRequest::address),
        writeOnly("business_type", &RegisterRequest::businessType),
        writeOnly("currency_id", &RegisterRequest::currencyId),
        writeOnly("password", &RegisterRequest::password),
    };
    return table;
}
} // namespace

Json RegisterRequest::toJson() const { return bodyFields().write(*this); }

} // namespace kesoru
