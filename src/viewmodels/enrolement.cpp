#include "viewmodels/enrolement.h"

#include "core/log.h"
#include "services/database/staff_store.h"
#include "services/employe_service.h"

namespace kesoru::enrolement {

QCoro::Task<Issue> enroler(Employe employe, QString photo, Visage visage) {
    try {
        log(QStringLiteral("[capture] photo prise: ") + photo + QStringLiteral(", extraction empreinte..."));
        QCoro::Task<std::optional<std::vector<double>>> extraction = visage.extraire(photo);
        const std::optional<std::vector<double>> embedding = co_await extraction;
        if (!embedding) {
            const bool failed = visage.modeleEnEchec();
            log(QStringLiteral("[capture] extractEmbeddingFromFile a retourné null (modelLoadFailed=") +
                (failed ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"));
            if (failed) co_return Issue{kModeleAbsent, StatusTone::Danger};
            const std::optional<QString> reason = visage.derniereErreur();
            co_return Issue{reason && !reason->isEmpty() ? *reason : kPhotoRefusee, StatusTone::Warning};
        }
        log(QStringLiteral("[capture] empreinte extraite (") + QString::number(embedding->size()) +
            QStringLiteral(" valeurs), upload..."));
        QCoro::Task<Json> upload = EmployeService::uploadFace(employe.syncId.value_or(QString()), *embedding, photo);
        const Json result = co_await upload;
        log(QStringLiteral("[capture] réponse upload: ") + QString::fromStdString(result.dump()));
        const auto success = result.find("success");
        if (success == result.end() || !success->is_boolean() || !success->get<bool>()) {
            const auto message = result.find("message");
            QString text;
            if (message != result.end()) text = message->is_string() ? QString::fromStdString(message->get<std::string>())
                                                                     : QString::fromStdString(message->dump());
            co_return Issue{QStringLiteral("Erreur : ") + text, StatusTone::Danger};
        }
        std::optional<QString> photoRef;
        if (const auto data = result.find("data"); data != result.end() && data->is_object())
            if (const auto p = data->find("photo"); p != data->end() && p->is_string())
                photoRef = QString::fromStdString(p->get<std::string>());
        StaffStore().updateEmployeFaceData(*employe.id, EmployeService::embeddingJson(*embedding), photoRef);
        log(QStringLiteral("[capture] enrôlement terminé pour ") + employe.fullName());
        co_return Issue{QStringLiteral("Visage enrôlé pour ") + employe.fullName(), StatusTone::Success, true};
    } catch (const std::exception& e) {
        log(QStringLiteral("[capture] EXCEPTION: ") + QString::fromUtf8(e.what()) + QStringLiteral("\n") +
            QStringLiteral("(pile indisponible)"));
        co_return Issue{QStringLiteral("Erreur inattendue : ") + QString::fromUtf8(e.what()), StatusTone::Danger};
    }
}

} // namespace kesoru::enrolement
