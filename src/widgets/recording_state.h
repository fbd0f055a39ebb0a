#pragma once

#include "models/user.h"
#include "services/auth_service.h"

#include <cstdint>
#include <optional>

namespace kesoru {

// What a screen that records a movement for the signed-in user (a return, an exchange) holds
// between its load and its save: the session read at the load, whether the user may record, and
// whether the load or a save is running.
class RecordingState {
public:
    bool isLoading() const { return _loading; }
    bool hasAccess() const { return _access; }
    bool isSaving() const { return _saving; }

protected:
    AuthService _auth;
    bool _loading = true;
    bool _access = false;
    bool _saving = false;
    std::optional<User> _user;
    std::optional<int64_t> _companyId;
};

} // namespace kesoru
