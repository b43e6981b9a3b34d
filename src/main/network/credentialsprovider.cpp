/*
 * Keeps the latest provider in a mutex-guarded global that construction sets and destruction
 * clears.
 */
#include "network/credentialsprovider.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_mutex;
CredentialsProvider *g_current = nullptr;
} // namespace

CredentialsProvider::CredentialsProvider(QObject *parent) : QObject(parent)
{
    QMutexLocker lock(&g_mutex);
    g_current = this;
}

CredentialsProvider::~CredentialsProvider()
{
    QMutexLocker lock(&g_mutex);
    // A provider only clears the slot it still holds, so destroying an older one keeps a newer one
    // current.
    if (g_current == this)
        g_current = nullptr;
}

CredentialsProvider *CredentialsProvider::current()
{
    QMutexLocker lock(&g_mutex);
    return g_current;
}
