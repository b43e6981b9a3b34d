#pragma once

#include "ioclient.h"

namespace nm {

// Connects to a launched application's socket in the temporary folder, named by a launch token.
class UnixDomainSocketClient : public IoClient
{
public:
    // Raises std::invalid_argument("Invalid address") for an address that names no socket path; the previous
    // address is kept then.
    void setAddress(const QString &address) override;
    QString getAddress() const override;
    // Null while there is no socket file of this user at the path, and when the peer runs as another user.
    // Raises UnixException: ENAMETOOLONG for a path above UnixUtils::maxSocketPathLength bytes, and the
    // connect's own error otherwise (ECONNREFUSED: a socket file without a listener).
    std::unique_ptr<IoConnection> connect() override;

private:
    QString address;
    QString socketPath;
};

} // namespace nm
