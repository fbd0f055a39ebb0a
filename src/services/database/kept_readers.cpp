#include "services/database/kept_readers.h"

#include "core/worker_run.h"
#include "services/database/database_service.h"
#include "services/database/worker_read.h"

#include <SQLiteCpp/Database.h>

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

struct KeptReader::Slot {
    QString key;
    std::thread::id thread;
    std::optional<FileId> file;
    uint64_t generation = 0; // of its path when it opened: a drop since then closes it
    std::unique_ptr<DatabaseService> reader;
    bool lent = false;
};

namespace {
using Closing = std::vector<std::unique_ptr<DatabaseService>>;

struct Registry {
    std::mutex mutex;
    std::list<std::unique_ptr<KeptReader::Slot>> kept;
    std::map<QString, uint64_t> generations;

    uint64_t generationOf(const QString& key) const {
        const auto it = generations.find(key);
        return it == generations.end() ? 0 : it->second;
    }
    // Takes out the readers `which` names and not lent; their connections close when the caller
    // lets `closing` go, out of the lock.
    template <class Which>
    void takeIdle(Which which, Closing& closing) {
        for (auto it = kept.begin(); it != kept.end();) {
            if ((*it)->lent || !which(**it)) {
                ++it;
                continue;
            }
            closing.push_back(std::move((*it)->reader));
            it = kept.erase(it);
        }
    }
};

// Never destroyed: a worker thread may end after the process's statics are gone.
Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

// At the application's end every read has ended (the pool waited for them): every reader is idle.
void closeAll() {
    Registry& r = registry();
    Closing closing;
    std::lock_guard lock(r.mutex);
    r.takeIdle([](const KeptReader::Slot&) { return true; }, closing);
}

// A thread's readers close with it (the pool lets an idle thread go after a while).
struct ThreadEnd {
    ~ThreadEnd() {
        Registry& r = registry();
        Closing closing;
        const std::thread::id me = std::this_thread::get_id();
        std::lock_guard lock(r.mutex);
        r.takeIdle([me](const KeptReader::Slot& s) { return s.thread == me; }, closing);
    }
};

// A read that began a transaction and did not end it (a failure halfway) would keep its
// snapshot into the next read, which would not see the writer's later commits.
bool leftAsFound(DatabaseService& reader) {
    sqlite3* handle = reader.database().getHandle();
    if (!sqlite3_get_autocommit(handle)) sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    return sqlite3_get_autocommit(handle) != 0;
}
} // namespace

KeptReader::KeptReader(const QString& path) {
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
            if (s.lent || s.thread != me || s.key != key) continue;
            if (file && s.file == file && s.generation == generation) {
                s.lent = true;
                _slot = &s;
                return;
            }
        }
        // Another file, or the writer closed since: this thread's reader of the path is stale.
        r.takeIdle([&](const Slot& s) { return s.thread == me && s.key == key; }, closing);
    }
    auto slot = std::make_unique<Slot>();
    slot->key = key;
    slot->thread = me;
    // Read before the opening: a file replaced meanwhile shows as another at the next read.
    slot->file = file;
    slot->generation = generation;
    slot->reader = readerConnection(path);
    slot->reader->database(); // a failure to open is the read's, and nothing is kept
    slot->lent = true;
    std::lock_guard lock(r.mutex);
    _slot = slot.get();
    r.kept.push_back(std::move(slot));
}

KeptReader::~KeptReader() {
    bool keep = false;
    try {
        keep = leftAsFound(*_slot->reader);
    } catch (...) {
    }
    Registry& r = registry();
    std::unique_ptr<DatabaseService> closing;
    std::lock_guard lock(r.mutex);
    _slot->lent = false;
    if (keep && _slot->generation == r.generationOf(_slot->key)) return;
    for (auto it = r.kept.begin(); it != r.kept.end(); ++it) {
        if (it->get() != _slot) continue;
        closing = std::move((*it)->reader);
        r.kept.erase(it);
        break;
    }
}

DatabaseService& KeptReader::operator*() const { return *_slot->reader; }

void dropKeptReaders(const QString& path) {
    const QString key = keyOf(path);
    Registry& r = registry();
    Closing closing;
    std::lock_guard lock(r.mutex);
    ++r.generations[key];
    r.takeIdle([&key](const KeptReader::Slot& s) { return s.key == key; }, closing);
}

int keptReadersOpen() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return int(r.kept.size());
}

} // namespace kesoru
