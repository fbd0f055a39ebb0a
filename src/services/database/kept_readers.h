#pragma once

// The workers' read-only connections, kept from one read to the next: a new connection starts
// with an empty page cache and parses the schema again, which a list read on the worker paid at
// every read. A reader is kept per file and per worker thread (a connection belongs to one
// thread) and lent to one read at a time. It is closed, and the next read opens a new one, when
//   - the file at its path is no longer the one it opened (deleted, or another put in its place),
//   - the writer's connection to that path closes (dropKeptReaders), so a file deleted and made
//     again at the same path is never read through the old one,
//   - its thread ends, or the application ends (before the application object goes).
// Each read begins its own read transaction, so it sees every commit made before it began.

#include <QString>

#include <memory>

namespace kesoru {

class DatabaseService;

class KeptReader {
public:
    // The kept reader of this thread for `path`, opened when there is none (see readerConnection).
    explicit KeptReader(const QString& path);
    // Handed back: kept for the next read when the read left it as it found it (no transaction
    // open, no statement under way), closed otherwise.
    ~KeptReader();
    KeptReader(const KeptReader&) = delete;
    KeptReader& operator=(const KeptReader&) = delete;

    DatabaseService& operator*() const;

    struct Slot;

private:
    Slot* _slot;
};

// Closes the readers kept for `path`: those lent now, when their read ends.
void dropKeptReaders(const QString& path);
// The readers open, lent or kept, for every path.
int keptReadersOpen();

} // namespace kesoru
