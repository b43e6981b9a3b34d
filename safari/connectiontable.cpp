/*
 * Holds one process-wide table, created on first use, that maps each page's address to that page's
 * connections by number; every method takes the one mutex. Each page entry keeps a shared pointer
 * to its page, so a page keyed by its raw address stays alive while it has connections. insert and
 * removeIfOwn work as a pair: a reused number replaces the old connection and returns it, and a
 * later close of that old connection removes nothing, because the stored pointer no longer
 * matches.
 */
#include "connectiontable.h"

#include <QStringList>

namespace velto2sf {

ConnectionTable &ConnectionTable::connections()
{
    static ConnectionTable table;
    return table;
}

PHostConnection ConnectionTable::insert(
        const std::shared_ptr<SafariPage> &page, qint64 conn, const PHostConnection &connection)
{
    std::lock_guard lock(m_mutex);
    // operator[] creates the page's entry along with its first connection.
    PageEntry &entry = m_pages[page.get()];
    entry.page = page;
    PHostConnection &slot = entry.byNumber[conn];
    PHostConnection previous = slot;
    slot = connection;
    return previous;
}

bool ConnectionTable::removeIfOwn(const SafariPage *page, qint64 conn, const PHostConnection &connection)
{
    std::lock_guard lock(m_mutex);
    const auto entry = m_pages.find(page);
    if (entry == m_pages.end())
        return false;
    const auto slot = entry->second.byNumber.find(conn);
    // Compared by pointer identity, so a successor stored under the same number is kept.
    if (slot == entry->second.byNumber.end() || slot->second != connection)
        return false;
    entry->second.byNumber.erase(slot);
    // Dropping the last connection drops the entry, and with it the table's hold on the page.
    if (entry->second.byNumber.empty())
        m_pages.erase(entry);
    return true;
}

PHostConnection ConnectionTable::find(const SafariPage *page, qint64 conn) const
{
    std::lock_guard lock(m_mutex);
    const auto entry = m_pages.find(page);
    if (entry == m_pages.end())
        return {};
    const auto slot = entry->second.byNumber.find(conn);
    return slot == entry->second.byNumber.end() ? PHostConnection() : slot->second;
}

std::vector<PHostConnection> ConnectionTable::connectionsOf(const SafariPage *page) const
{
    std::lock_guard lock(m_mutex);
    std::vector<PHostConnection> result;
    const auto entry = m_pages.find(page);
    if (entry != m_pages.end()) {
        for (const auto &[conn, connection] : entry->second.byNumber)
            result.push_back(connection);
    }
    return result;
}

bool ConnectionTable::isEmpty() const
{
    std::lock_guard lock(m_mutex);
    return m_pages.empty();
}

QString ConnectionTable::dump() const
{
    std::lock_guard lock(m_mutex);
    QStringList pages;
    for (const auto &[page, entry] : m_pages) {
        QStringList numbers;
        for (const auto &[conn, connection] : entry.byNumber)
            numbers << QString::number(conn);
        // A page at address 0x1a2b with connections 3 and 1 gives "page 0x1a2b: [1, 3]": the map
        // lists numbers in ascending order.
        pages << QStringLiteral("page 0x%1: [%2]").arg(quintptr(page), 0, 16).arg(numbers.join(QStringLiteral(", ")));
    }
    return u'{' + pages.join(QStringLiteral("; ")) + u'}';
}

} // namespace velto2sf
