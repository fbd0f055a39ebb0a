#include "services/database/kept_readers.h"

#include "core/worker_run.h"
#include "services/database/database_service.h"
#include "services/database/worker_read.h"
#include "services/database/worker_write.h"

#include <SQLiteCpp/Database.h>

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace kesoru {

namespace {
// What tells one file from another at the same path: a file put in its place has another inode.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> fileAt(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// One name per file, however the caller wrote its path.
QString keyOf(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }
} // namespace

struct KeptConnection::Slot {
    QString key;
    KeptConnection::Kind kind = KeptConnection::Kind::reader;
    std::thread::id thread;
    std::optional<FileId> file;
    uint64_t generation = 0; // of its path when it opened: a drop since then closes it
    uint64_t number = 0;
    std::unique_ptr<DatabaseService> connection;
    bool lent = false;
};

namespace {
using Closing = std::vector<std::unique_ptr<DatabaseService>>;

struct Registry {
    std::mutex mutex;
    std::list<std::unique_ptr<KeptConnection::Slot>> kept;
    std::map<QString, uint64_t> generations;
    uint64_t opened = 0;

    uint64_t generationOf(const QString& key) const {
        const auto it = generations.find(key);
        return it == generations.end() ? 0 : it->second;
    }
    // Takes out the connections `which` names and not lent; their connections close when the caller
    // lets `closing` go, out of the lock.
    template <class Which>
    void takeIdle(Which which, Closing& closing) {
        for (auto it = kept.begin(); it != kept.end();) {
            if ((*it)->lent || !which(**it)) {
                ++it;
                continue;
            }
            closing.push_back(std::move((*it)->connection));
            it = kept.erase(it);
        }
    }
};

// Never destroyed: a worker thread may end after the process's statics are gone.
Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

// At the application's end every job has ended (the pool waited for them): every connection is idle.
void closeAll() {
    Registry& r = registry();
    Closing closing;
    std::lock_guard lock(r.mutex);
    r.takeIdle([](const KeptConnection::Slot&) { return true; }, closing);
}

// A thread's connections close with it (the pool lets an idle thread go after a while).
struct ThreadEnd {
    ~ThreadEnd() {
        Registry& r = registry();
        Closing closing;
        const std::thread::id me = std::this_thread::get_id();
        std::lock_guard lock(r.mutex);
        r.takeIdle([me](const KeptConnection::Slot& s) { return s.thread == me; }, closing);
    }
};

// A read that began a transaction and did not end it (a failure halfway) would keep its
// snapshot into the next read, which would not see the writer's later commits; a write left
// open would hold the file's lock. What it left uncommitted is not kept.
bool leftAsFound(DatabaseService& connection) {
    sqlite3* handle = connection.database().getHandle();
    if (!sqlite3_get_autocommit(handle)) sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    return sqlite3_get_autocommit(handle) != 0;
}
} // namespace

KeptConnection::KeptConnection(const QString& path, Kind kind) {
    static thread_local ThreadEnd threadEnd;
    (void)threadEnd;
    static const bool closedAtExit = (worker_read::atExitAfterTheJobs(closeAll), true);
    (void)closedAtExit;

    const QString key = keyOf(path);
    const std::optional<FileId> file = fileAt(path);
    const std::thread::id me = std::this_thread::get_id();
    Registry& r = registry();
    Closing closing;
    uint64_t generation = 0;
    {
        std::lock_guard lock(r.mutex);
        generation = r.generationOf(key);
        for (auto& slot : r.kept) {
            Slot& s = *slot;
            if (s.lent || s.thread != me || s.key != key || s.kind != kind) continue;
            if (file && s.file == file && s.generation == generation) {
                s.lent = true;
                _slot = &s;
                return;
            }
        }
        // Another file, or the file's writer closed since: this thread's connection of the path is stale.
        r.takeIdle([&](const Slot& s) { return s.thread == me && s.key == key && s.kind == kind; }, closing);
    }
    // Closed before the new one opens: the log files at the path are the new file's, never
    // shared with a connection to the old one. A writer to a file no longer at its path does not
    // fold its log back when it closes (SQLite leaves it), and the next file at the path would
    // read the old one's pages from it: it empties the log into its own file first.
    if (kind == Kind::writer)
        for (const auto& stale : closing) {
            try {
                stale->database().exec("PRAGMA wal_checkpoint(TRUNCATE)");
            } catch (...) {
            }
        }
    closing.clear();
    auto slot = std::make_unique<Slot>();
    slot->key = key;
    slot->kind = kind;
    slot->thread = me;
    // Read before the opening: a file replaced meanwhile shows as another at the next read.
    slot->file = file;
    slot->generation = generation;
    slot->connection = kind == Kind::reader ? readerConnection(path) : writerConnection(path);
    slot->connection->database(); // a failure to open is the job's, and nothing is kept
    if (!slot->file) slot->file = fileAt(path); // a writer made it
    slot->lent = true;
    std::lock_guard lock(r.mutex);
    slot->number = ++r.opened;
    _slot = slot.get();
    r.kept.push_back(std::move(slot));
}

KeptConnection::~KeptConnection() {
    bool keep = false;
    try {
        keep = leftAsFound(*_slot->connection);
    } catch (...) {
    }
    Registry& r = registry();
    std::unique_ptr<DatabaseService> closing;
    std::lock_guard lock(r.mutex);
    _slot->lent = false;
    if (keep && _slot->generation == r.generationOf(_slot->key)) return;
    for (auto it = r.kept.begin(); it != r.kept.end(); ++it) {
        if (it->get() != _slot) continue;
        closing = std::move((*it)->connection);
        r.kept.erase(it);
        break;
    }
}

DatabaseService& KeptConnection::operator*() const { return *_slot->connection; }

void dropKeptReaders(const QString& path) {
    const QString key = keyOf(path);
    Registry& r = registry();
    Closing closing;
    std::lock_guard lock(r.mutex);
    ++r.generations[key];
    r.takeIdle([&key](const KeptConnection::Slot& s) { return s.key == key; }, closing);
}

uint64_t keptConnectionNumber(const DatabaseService& connection) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& s : r.kept)
        if (s->connection.get() == &connection) return s->number;
    return 0;
}

namespace {
int keptOpen(KeptConnection::Kind kind) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return int(std::count_if(r.kept.begin(), r.kept.end(), [kind](const auto& s) { return s->kind == kind; }));
}
} // namespace

int keptReadersOpen() { return keptOpen(KeptConnection::Kind::reader); }
int keptWritersOpen() { return keptOpen(KeptConnection::Kind::writer); }

} // namespace kesoru
