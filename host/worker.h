#pragma once

#include <QThread>

namespace nm {

// The redirector's relay from the host's connection to the browser's standard output. Made once, started
// once, never joined or destroyed: the process's end ends it.
class Worker : public QThread
{
public:
    explicit Worker(int fd) : fd(fd) { }

protected:
    void run() override;

private:
    const int fd;
};

} // namespace nm
