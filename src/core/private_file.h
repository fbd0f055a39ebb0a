#pragma once

class QFileDevice;

namespace kesoru {

// Files the application writes hold the company's sales, clients and documents: readable and
// writable by their owner alone. Call it once the file is open (for a QSaveFile, before commit).
void makeOwnerOnly(QFileDevice& file);

} // namespace kesoru
