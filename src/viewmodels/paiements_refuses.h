#pragma once

#include <QString>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kesoru {

// The rows the server refused, by local id, with its message (SyncKeys::refusalsOf).
using Refus = std::unordered_map<int64_t, QString>;

// A payment the server refused is no money taken: its row stays listed with the refusal, and every
// figure of money taken leaves it out until the server accepts it.
template <class Paiement>
bool paiementRefuse(const Paiement& p, const Refus& refus) {
    return p.id && refus.count(*p.id);
}

// The payments that count as money taken.
template <class Paiement>
std::vector<Paiement> argentRecu(std::vector<Paiement> paiements, const Refus& refus) {
    if (!refus.empty()) std::erase_if(paiements, [&](const Paiement& p) { return paiementRefuse(p, refus); });
    return paiements;
}

} // namespace kesoru
