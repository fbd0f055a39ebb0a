/*
 * Takes an employee's photo through to a stored face: extraction of the embedding, upload to the
 * server, then the local row. `enroler` drives the steps and hands `op` two callbacks, `upload` to
 * send the face and `relire` to look in the server's list for what it holds. The local row is
 * written only when the operation ends as accepted or recorded, so it does not get ahead of the
 * server. Each outcome, exceptions included, comes back as an `Issue` for the screen to show.
 */
#include "viewmodels/enrolement.h"

#include "core/log.h"
#include "services/database/staff_store.h"
#include "services/employe_service.h"
#include "services/face_recognition_service.h"

#include <QFile>
#include <QFileInfo>

namespace kesoru::enrolement {

namespace {

// The face a server's employee record holds: its `face_embedding` as the text sent, or as an array.
std::optional<std::vector<double>> faceOf(const Json& employe) {
    // A value that is not an object gets its own end iterator, so the next line returns before
    // anything is dereferenced.
    const auto it = employe.is_object() ? employe.find("face_embedding") : employe.end();
    if (it == employe.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return FaceRecognitionService::parseEmbedding(QString::fromStdString(it->get<std::string>()));
    if (!it->is_array()) return std::nullopt;
    std::vector<double> values;
    for (const Json& v : *it) {
        // One entry that is not a number rejects the whole array, since skipping it would shift
        // the values after it: [0.1, null] gives none. An empty array still gives a vector, with
        // no values.
        if (!v.is_number()) return std::nullopt;
        values.push_back(v.get<double>());
    }
    return values;
}

std::optional<QString> photoOf(const Json& object) {
    const auto it = object.is_object() ? object.find("photo") : object.end();
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

QCoro::Task<OperationAttempt> upload(QString serverId, std::vector<double> embedding, QString photo, ReadBackSession session) {
    QCoro::Task<ServiceResult> sending = EmployeService::uploadFace(serverId, std::move(embedding), photo, std::move(session));
    const ServiceResult reply = co_await sending;
    log(QStringLiteral("[capture] réponse upload: ") +
        (reply.reply.is_null() ? reply.message : QString::fromStdString(reply.reply.dump())));
    co_return OperationAttempt::of(reply);
}

// The employee as the server lists it now: recorded when it holds the face sent.
QCoro::Task<std::optional<ReadBack>> relire(QString serverId, std::vector<double> sent) {
    bool ok = false;
    const int64_t id = serverId.toLongLong(&ok);
    // The list is searched by number, so an id that is not one ("12a", or an empty text) ends here
    // without a request.
    if (!ok) co_return std::nullopt;
    QCoro::Task<std::optional<Json>> reading = readBackListItem(QStringLiteral("employes.php"), http::QueryItems{}, id);
    const std::optional<Json> item = co_await reading;
    // None means that no record was read back, which differs from a record that was read but holds
    // another face: that one is returned with `recorded` false.
    if (!item) co_return std::nullopt;
    ReadBack found;
    // The values are compared exactly and in order, with no tolerance. A record without a readable
    // face equals nothing, not even an empty embedding.
    found.recorded = faceOf(*item) == sent;
    found.record = *item;
    co_return found;
}

} // namespace

QCoro::Task<Issue> enroler(ServerOperation& op, Employe employe, QString photo, Visage visage) {
    try {
        log(QStringLiteral("[capture] photo prise: ") + photo + QStringLiteral(", extraction empreinte..."));
        QCoro::Task<std::optional<std::vector<double>>> extraction = visage.extraire(photo);
        const std::optional<std::vector<double>> embedding = co_await extraction;
        if (!embedding) {
            // An extraction without result has two causes told apart here: a model that failed to
            // load, which another photo will not cure, and a photo that gave no usable face, where
            // the extractor's own reason is preferred to the general text.
            const bool failed = visage.modeleEnEchec();
            log(QStringLiteral("[capture] extractEmbeddingFromFile a retourné null (modelLoadFailed=") +
                (failed ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"));
            if (failed) co_return Issue{kModeleAbsent, StatusTone::Danger};
            const std::optional<QString> reason = visage.derniereErreur();
            co_return Issue{reason && !reason->isEmpty() ? *reason : kPhotoRefusee, StatusTone::Warning};
        }
        // An unreadable photo never leaves: nothing went, so there is nothing to verify.
        if (QFile file(photo); !file.open(QIODevice::ReadOnly))
            co_return Issue{QStringLiteral("Erreur : photo illisible (") + QFileInfo(photo).fileName() + QStringLiteral(")"),
                            StatusTone::Danger};
        log(QStringLiteral("[capture] empreinte extraite (") + QString::number(embedding->size()) +
            QStringLiteral(" valeurs), upload..."));
        const QString serverId = employe.syncId.value_or(QString());
        const std::vector<double> sent = *embedding;
        // Neither lambda is itself a coroutine: each calls one that takes its arguments by value.
        // The id, face and photo path are therefore copied into the coroutine's frame, and a
        // suspended request does not depend on the lambda still existing. Passing them by
        // reference would break that.
        ServerOperation::Send send = [serverId, sent, photo](ReadBackSession session) {
            return upload(serverId, sent, photo, std::move(session));
        };
        ServerOperation::Verify verify = [serverId, sent] { return relire(serverId, sent); };
        // The screen only works online: the request itself tells when the server cannot be reached.
        QCoro::Task<OperationResult> running = op.run(QString(), std::move(send), std::move(verify), serverId);
        const OperationResult result = co_await running;
        switch (result.kind) {
        case OperationResult::Kind::Accepted:
        case OperationResult::Kind::Recorded: {
            // The reply's `data` names the photo; a read-back record holds it as the employee's own,
            // with the face it found, which is an earlier press's when that one was left unchecked
            // (this press then did not go).
            const std::optional<QString> photoRef = photoOf(result.data);
            // An accepted upload stores the face just sent. A recorded one stores the face read
            // from the server's record, so that the local row matches it, and falls back on the
            // sent one when that record's face cannot be read.
            const std::vector<double> held =
                result.kind == OperationResult::Kind::Accepted ? sent : faceOf(result.data).value_or(sent);
            // The employee must already have a local id, which is dereferenced here. `photoRef` is
            // none when the data names no photo.
            StaffStore().updateEmployeFaceData(*employe.id, EmployeService::embeddingJson(held), photoRef);
            log(QStringLiteral("[capture] enrôlement terminé pour ") + employe.fullName());
            const QString text = result.kind == OperationResult::Kind::Accepted
                                     ? QStringLiteral("Visage enrôlé pour ") + employe.fullName()
                                     : ServerOperation::recordedText();
            co_return Issue{text, StatusTone::Success, true};
        }
        case OperationResult::Kind::Refused:
        case OperationResult::Kind::NotSent:
        case OperationResult::Kind::Offline:
            co_return Issue{QStringLiteral("Erreur : ") + result.message, StatusTone::Danger};
        case OperationResult::Kind::NotRecorded:
        case OperationResult::Kind::Unverified:
            co_return Issue{result.message, StatusTone::Warning};
        // `op` was already under way, so this press did nothing: the empty message below gives the
        // screen nothing to announce.
        case OperationResult::Kind::Ignored: break;
        }
        co_return Issue{QString(), StatusTone::Warning};
    } catch (const std::exception& e) {
        // Covers every step above, the awaited ones and the local write too; `enregistre` keeps
        // its default false.
        log(QStringLiteral("[capture] EXCEPTION: ") + QString::fromUtf8(e.what()) + QStringLiteral("\n") +
            QStringLiteral("(pile indisponible)"));
        co_return Issue{QStringLiteral("Erreur inattendue : ") + QString::fromUtf8(e.what()), StatusTone::Danger};
    }
}

} // namespace kesoru::enrolement
