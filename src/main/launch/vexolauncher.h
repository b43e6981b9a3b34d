#pragma once

#include "descriptor/vexofile.h"
#include "foundation/progresscallback.h"
#include "foundation/result.h"
#include "foundation/usermessage.h"
#include "launch/processlauncher.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVersionNumber>

// Resolves one product URL of a launch request: the product's online descriptor with its dependencies (the
// online set), the installed copies of exactly those versions, and the newest installed versions for running
// without the network (the installed set); also whether the URL is offered at all, and why it cannot be
// installed. Lives on the launch worker's thread. Installed descriptors hold use locks on their version folders,
// so while this object keeps them those versions cannot be removed.
class VexoLauncher : public QObject
{
    Q_OBJECT

public:
    // `url` as normalised from the user's input, fragment included; `progress` is used by installing only.
    VexoLauncher(const QUrl &url, ProgressCallback progress, QObject *parent = nullptr);
    ~VexoLauncher() override;

    // Resolves the URL afresh; always succeeds, the outcome lies in the getters. Blocks on downloads.
    Result<> prepare();

    // Every online descriptor has an installed copy of exactly its version.
    bool isInstalled() const;
    // Not while it is unknown whether the online set is installed (the installed copies could not be read).
    bool isInstallationAvailable() const { return !m_onlineFiles.isEmpty() && !m_installedUnknown; }
    bool isOfflineAvailable() const { return !m_offlineFiles.isEmpty(); }
    // The URL yields no launch candidate: its own descriptor is not offered for this platform and the product
    // is not completely installed either.
    bool isHidden() const { return m_hidden; }

    QUrl getProductUrl() const { return m_url; }
    QString getProuctId() const { return m_productId; }
    QString getProductName() const { return m_productName; }
    // Why the online set is not available; empty when it is.
    UserMessage getMessage() const { return m_message; }
    // The failure chain of a failed online resolution.
    QString getDevMessage() const { return m_devMessage; }
    // The requested action, from the URL's fragment item "action".
    QString getAction() const { return m_action; }
    // The product first, then its dependencies depth-first.
    QList<PVexoFile> getOnlineVexoFiles() const { return m_onlineFiles; }
    // Entry i is the installed copy of entry i of the online set, null where that version is not installed.
    QList<PVexoFile> getOnlineInstalledVexoFiles() const { return m_onlineInstalledFiles; }
    // The newest installed version of the product first, then its dependencies depth-first.
    QList<PVexoFile> getOfflineVexoFiles() const { return m_offlineFiles; }

    // Installs every version of the online set that is not installed yet, then cleans the store. Reports
    // through the progress sink; throws InterruptedException when the worker is asked to stop, keeping what
    // was installed before.
    Result<> install();
    // The chosen action of the installed set (`offline`) or of the installed copies of the online set, as an
    // unstarted process: the URL's "arg" items and `extraArgs` are what the action may forward. Empties the
    // process-wide descriptor caches, so this object then holds the use locks of the versions it runs.
    Result<QSharedPointer<ProcessLauncher>> createProcessLauncher(bool offline, const QStringList &extraArgs);

private:
    // One descriptor valid for this platform, or success without one; a descriptor for other platforms only
    // counts as not found.
    Result<PVexoFile> getOnlineOrExternalVexoFile(const QUrl &url);
    Result<PVexoFile> getInstalledOrExternalVexoFile(const QUrl &url);
    Result<PVexoFile> getInstalledOrExternalVexoFileById(const QString &id, const QVersionNumber &version);

    // Append the descriptor of `url` and those of its dependencies to `list`. `failedUrl` names a required
    // descriptor that was not found; an optional dependency that fails this way is forgotten with all it
    // brought. A lookup failure ends the pass.
    Result<PVexoFile> getOnlineVexosWithDependencies(
            QUrl url, QSet<QUrl> &visited, QList<PVexoFile> &list, QUrl &failedUrl);
    Result<PVexoFile> getInstalledVexosWithDependencies(
            QUrl url, QSet<QUrl> &visited, QList<PVexoFile> &list, QUrl &failedUrl);

    using Lookup = Result<PVexoFile> (VexoLauncher::*)(const QUrl &);
    Result<PVexoFile> getVexosWithDependencies(
            Lookup lookup, QUrl url, QSet<QUrl> &visited, QList<PVexoFile> &list, QUrl &failedUrl);

    QUrl m_url;
    QString m_productId;
    ProgressCallback m_progress;
    QString m_action;
    QList<PVexoFile> m_onlineFiles;
    QList<PVexoFile> m_onlineInstalledFiles;
    QList<PVexoFile> m_offlineFiles;
    QString m_productName;
    UserMessage m_message;
    QString m_devMessage;
    bool m_hidden = false;
    bool m_installedUnknown = false;
};
