#pragma once

// The workers' connections, kept from one job to the next: a new connection starts with an empty
// page cache and parses the schema again, which a list read on the worker paid at every read and
// a merge at each of its transactions. A reader (read-only) and a writer are kept per file and
// per worker thread (a connection belongs to one thread), each lent to one job at a time. It is
// closed, and the next job opens a new one, when
//   - the file at its path is no longer the one it opened (deleted, or another put in its place),
//   - the file's own writer (the process's connection to that path) closes (dropKeptReaders), so
//     a file deleted and made again at the same path is never reached through the old one, and
//     the file's own writer is its last connection, which folds the log back into the file,
//   - its thread ends, or the application ends (before the application object goes).
// Each job begins its own transactions, so it sees every commit made before it began. A kept
// writer closing leaves the readers be: it is not the file's own writer.

#include <QString>

#include <cstdint>
#include <memory>

namespace kesoru {

class DatabaseService;

class KeptConnection {
public:
    enum class Kind { reader, writer };
    // The kept connection of this kind of this thread for `path`, opened when there is none
    // (see readerConnection, writerConnection).
    KeptConnection(const QString& path, Kind kind);
    // Handed back: kept for the next job when the job left it as it found it (no transaction
    // open, no statement under way), closed otherwise.
    ~KeptConnection();
    KeptConnection(const KeptConnection&) = delete;
    KeptConnection& operator=(const KeptConnection&) = delete;

    DatabaseService& operator*() const;

    struct Slot;

private:
    Slot* _slot;
};

class KeptReader : public KeptConnection {
public:
    explicit KeptReader(const QString& path) : KeptConnection(path, Kind::reader) {}
};

class KeptWriter : public KeptConnection {
public:
    explicit KeptWriter(const QString& path) : KeptConnection(path, Kind::writer) {}
};

// Closes the connections kept for `path`, readers and writers: those lent now, when their job ends.
void dropKeptReaders(const QString& path);
// Which kept connection `connection` is: never the same number for two, even at one address; 0
// for a connection that is not kept. A job tells by it whether the job before ran on the same one.
uint64_t keptConnectionNumber(const DatabaseService& connection);
// The connections of the kind open, lent or kept, for every path.
int keptReadersOpen();
int keptWritersOpen();

} // namespace kesoru
