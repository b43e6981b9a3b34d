#pragma once

#include <QString>
#include <QtGlobal>

namespace kavlo::bench {

// Writes a deflated product archive of about `totalBytes` in `fileCount` files spread over 30 folders under
// "app/", every tenth file executable. Each file is half random, half repeated text, like a mix of binaries and
// resources, so deflate has work either way; the same arguments always give the same archive.
void writeProductArchive(const QString &path, qint64 totalBytes, int fileCount);
// Writes a deflated archive of one file "app/data.bin" of `size` bytes, made of the same mix in blocks and streamed
// to libzip, so that the file never has to fit in memory.
void writeSingleEntryArchive(const QString &path, qint64 size);

} // namespace kavlo::bench
