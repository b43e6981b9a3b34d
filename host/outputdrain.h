#pragma once

class QProcess;

namespace nm {

// The standard output of a started kavlo2, which the launched application shares: a pipe of the host's own,
// so that it can be read from any thread and outlive kavlo2. The host waits for the application's ready byte
// on it, then keeps reading and dropping what arrives, so that an application writing there never blocks on a
// full pipe while the host lives.
class OutputDrain
{
public:
    // Raises UnixException when no pipe can be made.
    OutputDrain();
    ~OutputDrain();
    OutputDrain(const OutputDrain &) = delete;
    OutputDrain &operator=(const OutputDrain &) = delete;

    // Before start: the process's standard output becomes the pipe.
    void attach(QProcess &process);
    // After start (successful or not): the host keeps no write end, so the pipe ends with its last writer.
    void closeWriteEnd();
    // Waits without time-out until a byte arrives, which is taken, or `process` has ended; true for a byte.
    bool waitForReadyByte(QProcess &process);
    // Reads and drops everything until every writer has gone, on a thread of its own; the pipe is its
    // from now on.
    void startDraining();

private:
    int readFd = -1;
    int writeFd = -1;
};

} // namespace nm
