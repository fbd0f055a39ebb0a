#pragma once

#include "core/http.h"
#include "core/json.h"
#include "services/endpoint_action.h"
#include "services/sync/call_session.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <vector>

namespace kesoru {

// The server's employes.php for the face enrolment: the embedding and the photo go up together.
class EmployeService {
public:
    // The reply read as the server's other actions are (Failed when none was read: the server may
    // still have stored the face). Sent to the server and with the token of `session` (the press's).
    // Never throws.
    static QCoro::Task<ServiceResult> uploadFace(QString employeServerId, std::vector<double> embedding, QString photoPath,
                                                 sync::CallSession session);
    // The stored and sent form of an embedding: a JSON array of reals that read back the same.
    static QString embeddingJson(const std::vector<double>& embedding);
};

} // namespace kesoru
