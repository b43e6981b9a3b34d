/*
 * Keeps a small XML record of this launcher's installation: the application version and the path
 * of the main application. install() writes the record to a uniquely named temporary file and
 * renames it over the old record, so readers see either the old or the new one whole. check() is
 * true only when both values match the running application. uninstall() deletes the record and the
 * temporary path.
 */
#include "install/installationfilemanager.h"

#include "foundation/locations.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cstdio>

InstallationFileManager::InstallationFileManager(QObject *parent)
    : QObject(parent), m_namespace(QStringLiteral("http://orvena.sk/ep/products/kavlo/configuration/installation/v1.0"))
{ }

bool InstallationFileManager::install(bool system)
{
    const QString target = Locations::fileInstallation(system);
    // QTemporaryFile creates its file with mode 0600 before anything is written to it.
    QTemporaryFile tmp(Locations::fileInstallationTmp(system) + QLatin1String(".XXXXXX"));
    if (!tmp.open())
        return false;

    QXmlStreamWriter writer(&tmp);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeDefaultNamespace(m_namespace);
    writer.writeStartElement(m_namespace, QStringLiteral("Installation"));
    writer.writeTextElement(m_namespace, QStringLiteral("Version"), QCoreApplication::applicationVersion());
    writer.writeTextElement(m_namespace, QStringLiteral("Path"), Locations::fileMainApp());
    writer.writeEndElement();
    writer.writeEndDocument();
    // The record's mode stays owner read and write only; any failure here returns early, and the
    // temporary file is then removed.
    if (writer.hasError() || !tmp.flush() || !tmp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    tmp.close();

    // rename(2) replaces the old record atomically; QFile::rename would refuse an existing target.
    if (std::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return false;
    // After the rename the temporary file's name is the record itself, so auto-removal would
    // delete the new record when tmp goes out of scope.
    tmp.setAutoRemove(false);
    return QFileInfo(target).isFile();
}

bool InstallationFileManager::uninstall(bool system)
{
    QFile::remove(Locations::fileInstallation(system));
    // The temporary path is removed only when it differs from the record, which was already
    // removed above.
    if (Locations::fileInstallationTmp(system) != Locations::fileInstallation(system))
        QFile::remove(Locations::fileInstallationTmp(system));
    // Removal results are ignored, so this always reports success.
    return true;
}

bool InstallationFileManager::check(bool system)
{
    QFile file(Locations::fileInstallation(system));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader reader(&file);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("Installation"))
        return false;

    bool pathMatches = false;
    bool versionMatches = false;
    // Only the first two child elements are looked at, in either order: a record with another
    // element before Version, or with Path given twice, fails the check.
    for (int child = 0; child < 2 && reader.readNextStartElement(); ++child) {
        const QString name = reader.name().toString();
        const QString text = reader.readElementText(QXmlStreamReader::SkipChildElements);
        if (name == QLatin1String("Path") && text == Locations::fileMainApp())
            pathMatches = true;
        else if (name == QLatin1String("Version") && text == QCoreApplication::applicationVersion())
            versionMatches = true;
    }
    return pathMatches && versionMatches;
}
