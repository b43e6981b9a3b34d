#pragma once

#include "hostconnection.h"
#include "safaripage.h"

#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace velto2sf {

// The open connections of every page, by page and connection number. Entries change only on the main queue;
// the dispatcher looks them up on Safari's thread, so every access takes the table's lock.
class ConnectionTable
{
public:
    static ConnectionTable &connections();

    // Stores the connection; returns the one it replaced, if any.
    PHostConnection insert(const std::shared_ptr<SafariPage> &page, qint64 conn, const PHostConnection &connection);
    // Removes the entry only while it still holds this connection; a page without connections loses its entry.
    bool removeIfOwn(const SafariPage *page, qint64 conn, const PHostConnection &connection);
    PHostConnection find(const SafariPage *page, qint64 conn) const;
    std::vector<PHostConnection> connectionsOf(const SafariPage *page) const;
    bool isEmpty() const;
    QString dump() const;

private:
    struct PageEntry
    {
        std::shared_ptr<SafariPage> page;
        std::map<qint64, PHostConnection> byNumber;
    };

    mutable std::mutex m_mutex;
    std::map<const SafariPage *, PageEntry> m_pages;
};

} // namespace velto2sf
