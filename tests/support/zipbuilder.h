#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <sys/types.h>
#include <zip.h>

namespace kavlo::test {

// Writes ZIP archives entry by entry through libzip, with the kinds, modes, systems and times a test needs,
// also ones no honest packer makes. Entries are stored uncompressed unless `deflate` is set, so their data
// can be found and spoiled in the written file.
class ZipBuilder
{
public:
    // UNIX entries; `mode` holds the type bits too (0100644, 040755, 0120777, 020644 ...).
    ZipBuilder &file(const QString &name, const QByteArray &data, mode_t mode = 0100644, time_t mtime = 0);
    ZipBuilder &folder(const QString &name, mode_t mode = 040755, time_t mtime = 0);
    ZipBuilder &link(const QString &name, const QByteArray &target, time_t mtime = 0);
    // An entry made by another system with raw external attributes.
    ZipBuilder &entry(
            const QString &name, const QByteArray &data, zip_uint8_t system, zip_uint32_t attributes, time_t mtime = 0);
    // The last entry is encrypted with a password.
    ZipBuilder &encrypted();
    ZipBuilder &deflate(bool on = true);

    // Writes the archive; stops the test program when libzip refuses.
    void write(const QString &path) const;

    // A valid archive without entries (libzip writes none).
    static void writeEmpty(const QString &path);

private:
    struct Item
    {
        QString name;
        QByteArray data;
        zip_uint8_t system;
        zip_uint32_t attributes;
        time_t mtime;
        bool encrypted = false;
    };
    QList<Item> m_items;
    bool m_deflate = false;
};

// Replaces every occurrence of `from` in the file by `to` (same length): names in both headers, stored data.
void patchFile(const QString &path, const QByteArray &from, const QByteArray &to);

} // namespace kavlo::test
