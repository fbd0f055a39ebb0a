#include "viewmodels/cumul_clients_viewmodel.h"

#include "core/readers.h"
#include "utils/money_format.h"

#include <cmath>

namespace kesoru {

bool CumulClientsViewModel::hasAccess(const std::optional<User>& user) {
    return user && (user->isAdmin() || user->canPayClientCumul());
}

QString CumulClientsViewModel::fmt(double amount) {
    const QString digits = money::fixe(amount, 0);
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    for (int i = 0; i < digits.size(); ++i) {
        const int fromEnd = int(digits.size()) - i;
        if (i > 0 && digits.at(i).isDigit() && fromEnd % 3 == 0) out.append(QLatin1Char(' '));
        out.append(digits.at(i));
    }
    return out;
}

double CumulClientsViewModel::nombre(const Json& row, std::string_view key) {
    const Json* v = lookup(row, key);
    if (!v || v->is_null()) return 0;
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) {
        bool ok = false;
        const double d = toQString(v->get<std::string>()).trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? d : 0;
    }
    return 0;
}

QString CumulClientsViewModel::texte(const Json& row, std::string_view key) {
    const Json* v = lookup(row, key);
    if (!v || v->is_null()) return {};
    return v->is_string() ? toQString(v->get<std::string>()) : toQString(v->dump());
}

QString CumulClientsViewModel::nom(const Json& row) {
    return (texte(row, "first_name") + QLatin1Char(' ') + texte(row, "last_name")).trimmed();
}

CumulClientsListe CumulClientsViewModel::lireListe(const ServiceResult& result) {
    CumulClientsListe l;
    const Json& reply = result.reply;
    if (const Json* c = lookup(reply, "clients"); c && c->is_array()) l.clients = *c;
    if (const Json* h = lookup(reply, "historique"); h && h->is_array()) l.historique = *h;
    if (const Json* p = lookup(reply, "pourcentage_defaut"); p && !p->is_null()) l.pourcentageDefaut = nombre(reply, "pourcentage_defaut");
    return l;
}

QString CumulClientsViewModel::messageEchec(const ServiceResult& result) {
    return result.message.isEmpty() ? QStringLiteral("Erreur inconnue") : result.message;
}

double CumulClientsViewModel::totalCumul(const Json& clients) {
    double total = 0;
    for (const Json& c : clients) total += nombre(c, "cumul");
    return total;
}

QString CumulClientsViewModel::figurePourcentage(double pourcentage) {
    return money::fixe(pourcentage, 0) + QLatin1Char('%');
}

QString CumulClientsViewModel::champPourcentage(double pourcentage) { return http::formatReal(pourcentage); }

double CumulClientsViewModel::lirePourcentage(const QString& text) { return money::lireMontant(text).value_or(0); }

bool CumulClientsViewModel::pourcentageValide(double p) { return p > 0 && p <= 100; }

QString CumulClientsViewModel::apercu(double cumul, double pourcentage) {
    return fmt(money::arrondi(cumul * pourcentage / 100, 0)) + QStringLiteral(" FC");
}

QString CumulClientsViewModel::dernierPaiement(const Json& client) {
    const Json* last = lookup(client, "dernier_paiement");
    if (!last || last->is_null()) return QStringLiteral("Jamais payé");
    QString text = QStringLiteral("Dernier: ") + fmt(nombre(client, "dernier_paiement")) + QStringLiteral(" FC");
    const Json* date = lookup(client, "dernier_paiement_date");
    if (date && !date->is_null()) text += QStringLiteral(" (") + texte(client, "dernier_paiement_date").left(10) + QLatin1Char(')');
    return text;
}

QString CumulClientsViewModel::dateHistorique(const Json& payment) {
    QString d = texte(payment, "created_at").left(16);
    const qsizetype t = d.indexOf(QLatin1Char('T'));
    if (t >= 0) d[t] = QLatin1Char(' ');
    return d;
}

QString CumulClientsViewModel::pourcentageHistorique(const Json& payment) {
    const Json* p = lookup(payment, "pourcentage");
    return (p && !p->is_null() ? texte(payment, "pourcentage") : QStringLiteral("0")) + QLatin1Char('%');
}

QString CumulClientsViewModel::succes(const ServiceResult& result, const QString& nomAffiche) {
    const Json* name = lookup(result.reply, "client_nom");
    const QString client = name && name->is_string() ? toQString(name->get<std::string>()) : nomAffiche;
    return QStringLiteral("Cumul payé : ") + fmt(money::arrondi(nombre(result.reply, "montant_paye"), 0)) +
           QStringLiteral(" FC à ") + client;
}

} // namespace kesoru
