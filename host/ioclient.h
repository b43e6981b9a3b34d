#pragma once

#include <QString>
#include <memory>

namespace nm {

class IoConnection;

// Client of a byte-stream endpoint named by an address.
class IoClient
{
public:
    virtual ~IoClient();
    virtual void setAddress(const QString &address) = 0;
    virtual QString getAddress() const = 0;
    // One connection attempt: a new connection, or null while nobody listens at the address yet.
    virtual std::unique_ptr<IoConnection> connect() = 0;
};

} // namespace nm
