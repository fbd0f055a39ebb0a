/*
 * Makes and checks password verifiers with libsodium. The atomic cost feeds make() alone; verify()
 * works from the cost written in the stored text, so changing it leaves old verifiers usable.
 */
#include "services/password_verifier.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kesoru {

namespace {
// Interactive cost: about a tenth of a second and 64 MiB per sign-in on a counter workstation.
constexpr PasswordVerifier::Cost kDefaultCost{crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};

std::atomic<unsigned long long> gOps{kDefaultCost.opslimit};
std::atomic<size_t> gMem{kDefaultCost.memlimit};

bool sodiumReady() {
    // The library is set up once, on first use, and the result is kept. sodium_init returns 1 when
    // it was already set up, hence the test for 0 or more.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Both make() and verify() go through here; trimming or encoding differently in one would make
// correct passwords fail.
QByteArray secretOf(const QString& password) { return password.trimmed().toUtf8(); }
} // namespace

QString PasswordVerifier::make(const QString& password) {
    if (!sodiumReady()) return {};
    const QByteArray secret = secretOf(password);
    char out[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str(out, secret.constData(), size_t(secret.size()), gOps.load(), gMem.load()) != 0) return {};
    return QString::fromLatin1(out);
}

bool PasswordVerifier::looksLikeVerifier(const QString& text) {
    // Strictly shorter than the buffer, which leaves room for the final zero and bounds the copy
    // in verify().
    return text.startsWith(QLatin1String(crypto_pwhash_STRPREFIX)) && text.size() < crypto_pwhash_STRBYTES;
}

bool PasswordVerifier::verify(const QString& verifier, const QString& password) {
    if (!sodiumReady() || !looksLikeVerifier(verifier)) return false;
    // The library wants its own fixed-size, zero-terminated buffer.
    char stored[crypto_pwhash_STRBYTES] = {};
    const QByteArray latin = verifier.toLatin1();
    std::memcpy(stored, latin.constData(), size_t(latin.size()));
    const QByteArray secret = secretOf(password);
    return crypto_pwhash_str_verify(stored, secret.constData(), size_t(secret.size())) == 0;
}

PasswordVerifier::Cost PasswordVerifier::cost() { return {gOps.load(), gMem.load()}; }

void PasswordVerifier::setCost(Cost cost) {
    // Raised to the library's minimum, below which hashing would fail.
    gOps = std::max<unsigned long long>(cost.opslimit, crypto_pwhash_OPSLIMIT_MIN);
    gMem = std::max<size_t>(cost.memlimit, crypto_pwhash_MEMLIMIT_MIN);
}

void PasswordVerifier::resetCost() { setCost(kDefaultCost); }

} // namespace kesoru
