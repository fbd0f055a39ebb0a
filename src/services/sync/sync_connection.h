#pragma once

namespace kesoru {
class DatabaseService;
}

namespace kesoru::sync {

// The connection the sync's rules reach on this thread (SyncService::_db()) for the life of the
// scope: a merge written on a worker thread gives its reconciling and claims its own connection,
// inside its own transaction, never the user-interface thread's.
class OnConnection {
public:
    explicit OnConnection(DatabaseService& service);
    ~OnConnection();
    OnConnection(const OnConnection&) = delete;
    OnConnection& operator=(const OnConnection&) = delete;

    // The one given on this thread now; none: the process's.
    static DatabaseService* current();

private:
    DatabaseService* _before;
};

} // namespace kesoru::sync
