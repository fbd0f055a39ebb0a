#include "viewmodels/fidelite_clients_viewmodel.h"

#include "core/preferences.h"

#include <QRegularExpression>

#include <cmath>

namespace kesoru {

namespace {
const QString kCacheKey = QStringLiteral("fidelite_clients_cache");
// Which company the cache belongs to: a shared workstation switching companies must not show
// the other's members.
const QString kCacheCompanyKey = QStringLiteral("fidelite_clients_cache_company_id");

QString numberText(const Json& v) {
    if (v.is_number_integer()) return QString::number(v.get<int64_t>());
    if (v.is_number()) return QString::number(v.get<double>());
    if (v.is_string()) return toQString(v.get<std::string>());
    return QStringLiteral("0");
}
} // namespace

FideliteMembresModel::FideliteMembresModel(QObject* parent) : QAbstractListModel(parent) {}

void FideliteMembresModel::setMembres(Json membres) {
    beginResetModel();
    _membres = Json::array();
    if (membres.is_array())
        for (Json& m : membres)
            if (m.is_object()) _membres.push_back(std::move(m));
    _keys.clear();
    _keys.reserve(_membres.size());
    for (const Json& m : _membres)
        _keys.push_back((FideliteClientsViewModel::texte(m, "full_name") + QLatin1Char('\n') +
                         FideliteClientsViewModel::texte(m, "phone") + QLatin1Char('\n') +
                         FideliteClientsViewModel::texte(m, "card_number"))
                            .toLower());
    _refilter();
    endResetModel();
}

void FideliteMembresModel::setFilter(const QString& text) {
    if (text == _filter) return;
    beginResetModel();
    _filter = text;
    _refilter();
    endResetModel();
}

void FideliteMembresModel::_refilter() {
    _visible.clear();
    _visible.reserve(_keys.size());
    const bool all = _filter.trimmed().isEmpty();
    const QString needle = _filter.toLower();
    for (size_t i = 0; i < _keys.size(); ++i) {
        // A needle never holds the separator, so it cannot match across two fields.
        if (all || _keys[i].contains(needle)) _visible.push_back(int(i));
    }
}

const Json& FideliteMembresModel::membreAt(int visibleRow) const { return _membres.at(size_t(_visible.at(size_t(visibleRow)))); }

int FideliteMembresModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_visible.size()); }

QVariant FideliteMembresModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(_visible.size())) return {};
    if (role == Qt::DisplayRole) return FideliteClientsViewModel::nom(membreAt(index.row()));
    return {};
}

std::optional<Json> FideliteClientsViewModel::lireCache(std::optional<int64_t> companyId) {
    Preferences& prefs = Preferences::instance();
    const std::optional<QString> owner = prefs.getString(kCacheCompanyKey);
    if (!companyId || !owner || *owner != QString::number(*companyId)) return std::nullopt;
    const std::optional<QString> text = prefs.getString(kCacheKey);
    if (!text) return std::nullopt;
    const Json decoded = Json::parse(text->toStdString(), nullptr, false);
    if (!decoded.is_array()) return std::nullopt;
    for (const Json& m : decoded)
        if (!m.is_object()) return std::nullopt;
    return decoded;
}

void FideliteClientsViewModel::ecrireCache(const Json& membres, std::optional<int64_t> companyId) {
    if (!companyId) return;
    Preferences& prefs = Preferences::instance();
    prefs.setString(kCacheKey, toQString(membres.dump()));
    prefs.setString(kCacheCompanyKey, QString::number(*companyId));
}

QString FideliteClientsViewModel::texte(const Json& membre, const char* key) {
    const auto it = membre.find(key);
    if (it == membre.end() || it->is_null()) return {};
    if (it->is_string()) return toQString(it->get<std::string>());
    return numberText(*it);
}

QString FideliteClientsViewModel::nom(const Json& membre) {
    const auto it = membre.find("full_name");
    if (it == membre.end() || it->is_null()) return QStringLiteral("Client");
    return texte(membre, "full_name");
}

QString FideliteClientsViewModel::niveau(const Json& membre) {
    const QString level = texte(membre, "level");
    if (level == QLatin1String("platinum")) return QStringLiteral("Platine");
    if (level == QLatin1String("gold")) return QStringLiteral("Or");
    if (level == QLatin1String("silver")) return QStringLiteral("Argent");
    return QStringLiteral("Bronze");
}

QColor FideliteClientsViewModel::couleurNiveau(const QString& level) {
    if (level == QLatin1String("platinum")) return QColor(0x60, 0x7D, 0x8B);
    if (level == QLatin1String("gold")) return QColor(0xFF, 0xC1, 0x07);
    if (level == QLatin1String("silver")) return QColor(0x9E, 0x9E, 0x9E);
    return QColor(0x79, 0x55, 0x48);
}

QString FideliteClientsViewModel::pointsDisponibles(const Json& membre) {
    const auto it = membre.find("points_available");
    if (it == membre.end() || it->is_null()) return QStringLiteral("0");
    return numberText(*it);
}

QString FideliteClientsViewModel::pointsUtilises(const Json& membre) {
    const auto it = membre.find("points_used");
    if (it == membre.end() || !it->is_number()) return QStringLiteral("0");
    return QString::number(int64_t(std::trunc(it->get<double>())));
}

QString FideliteClientsViewModel::ligneCarte(const Json& membre) {
    QString card = texte(membre, "card_number");
    if (card.isEmpty() && (!membre.contains("card_number") || membre["card_number"].is_null())) card = QStringLiteral("-");
    QString line = card + QStringLiteral(" · ") + niveau(membre);
    const QString phone = texte(membre, "phone");
    if (!phone.isEmpty()) line += QStringLiteral(" · ") + phone;
    return line;
}

std::optional<int64_t> FideliteClientsViewModel::clientId(const Json& membre) {
    const auto it = membre.find("client_id");
    if (it == membre.end() || !it->is_number()) return std::nullopt;
    return it->is_number_integer() ? it->get<int64_t>() : int64_t(it->get<double>());
}

std::optional<int64_t> FideliteClientsViewModel::lirePoints(const QString& text) {
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = text.trimmed();
    if (!whole.match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok);
    if (!ok || n == 0) return std::nullopt;
    return int64_t(n);
}

QString FideliteClientsViewModel::titreTransaction(const Json& t) {
    const auto d = t.find("description");
    if (d == t.end() || d->is_null()) return texte(t, "type");
    return texte(t, "description");
}

bool FideliteClientsViewModel::gain(const Json& t) {
    const auto p = t.find("points");
    return p != t.end() && p->is_number() && p->get<double>() > 0;
}

QString FideliteClientsViewModel::pointsTransaction(const Json& t) {
    const auto p = t.find("points");
    const QString n = p == t.end() || p->is_null() ? QStringLiteral("0") : numberText(*p);
    return gain(t) ? QStringLiteral("+") + n : n;
}

} // namespace kesoru
