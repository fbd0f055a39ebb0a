#pragma once

#include "models/user.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kesoru {
class AuthService;
}

// The session every sector screen works in (school, hospital, rental, salon, tax collection):
// the company and the branch, the failure when one is missing, and the failed read's text.
namespace kesoru::sector {

inline const QString kSessionInvalide = QStringLiteral("Session invalide, reconnectez-vous.");
inline const QString kLectureLocale = QStringLiteral("Erreur de lecture locale : ");
// The key of a form's verdict that is a session failure (a red message, not an orange one).
inline const QString kSessionKey = QStringLiteral("session");

// A failed read: "Erreur de lecture locale : " + its text, as the error page shows it.
template <class F>
auto lectureLocale(F read) {
    try {
        return read();
    } catch (const std::exception& e) {
        throw std::runtime_error((kLectureLocale + QString::fromUtf8(e.what())).toStdString());
    }
}

struct Session {
    std::optional<int64_t> companyId;
    std::optional<int64_t> succursaleId;
    bool complete() const { return companyId && succursaleId; }
};
// The stored company and the branch chosen for this session.
Session lireSession(const AuthService& auth);
Session lireSession(); // through the process-wide session

// A load that finds no company (or no branch where the list needs one).
struct SessionInvalide : std::runtime_error {
    SessionInvalide() : std::runtime_error(kSessionInvalide.toStdString()) {}
};
int64_t societe(const Session& s);                                 // throws SessionInvalide
std::pair<int64_t, int64_t> societeEtSuccursale(const Session& s); // (company, branch); throws

// By `access_level` only; no stored user is no administrator.
bool estAdministrateur(const std::optional<User>& user);

} // namespace kesoru::sector
