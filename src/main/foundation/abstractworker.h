#pragma once

#include "foundation/progresscallback.h"
#include "network/downloadmanager.h"

#include <QObject>
#include <QVariant>

// A worker object that lives on a thread of its own (see WorkerController). Requests arrive as
// queued calls of start() and confirm(); results, failures included, leave through finished().
class AbstractWorker : public QObject
{
    Q_OBJECT

public:
    explicit AbstractWorker(QObject *parent = nullptr);

    // Emits progress() with the arguments unchanged, from whichever thread calls it.
    const ProgressCallback &progressCallback() const { return m_progressCallback; }
    // For downloads this worker runs itself: reports progress(false, null text, percent truncated
    // toward zero), whatever the download and its state.
    const DownloadManager::ProgressCallback &downloadProgressCallback() const { return m_downloadProgressCallback; }

public Q_SLOTS:
    virtual void start(QVariant data) = 0;
    virtual void confirm(QVariant data);

Q_SIGNALS:
    void confirmationRequired(QVariant data);
    void started();
    void finished(QVariant data);
    void progress(bool overall, QString text, int pct);

private:
    ProgressCallback m_progressCallback;
    DownloadManager::ProgressCallback m_downloadProgressCallback;
};
