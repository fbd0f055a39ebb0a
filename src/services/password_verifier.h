#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace kesoru {

// What the session keeps to check a password offline: an Argon2id verifier (salt, cost and
// digest in one text), never the password. Passwords are trimmed of surrounding blanks first,
// as the login form passes them.
class PasswordVerifier {
public:
    struct Cost {
        unsigned long long opslimit;
        size_t memlimit;
    };

    // A fresh verifier (new random salt each time); empty when hashing failed (out of memory).
    static QString make(const QString& password);
    // In constant time; anything that is not a verifier (an empty text, a password kept in clear
    // by an older version) matches no password.
    static bool verify(const QString& verifier, const QString& password);
    // Whether the text has the form of a verifier, without checking any password.
    static bool looksLikeVerifier(const QString& text);

    // The cost of new verifiers; existing ones keep the cost they were made with. Tests lower it.
    static Cost cost();
    static void setCost(Cost cost);
    static void resetCost();
};

} // namespace kesoru
