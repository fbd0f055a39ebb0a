/*
 * Keeps one database pointer per thread; each scope puts back the previous one, so nested scopes
 * must end innermost first.
 */
#include "services/sync/sync_connection.h"

namespace kesoru::sync {

namespace {
thread_local DatabaseService* tGiven = nullptr;
} // namespace

OnConnection::OnConnection(DatabaseService& service) : _before(tGiven) { tGiven = &service; }
OnConnection::~OnConnection() { tGiven = _before; }
DatabaseService* OnConnection::current() { return tGiven; }

} // namespace kesoru::sync
