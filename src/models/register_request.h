#pragma once

#include "core/conversion_error.h"
#include "core/json.h"

#include <QString>

#include <cstdint>

namespace kesoru {

// The sign-up of a new company account, sent as the body of the registration call.
struct RegisterRequest {
    QString companyName;
    QString firstName;
    QString lastName;
    QString email;
    QString phone;
    QString address;
    QString businessType;
    int64_t currencyId = 0;
    QString password;

    Json toJson() const;
};

} // namespace kesoru
