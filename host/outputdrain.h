#pragma once

class QProcess;

namespace nm {

// The standard output of a started kavlo2, which the launched application shares: a pipe of the host's own,
// so that it can be read from any thread and outlive kavlo2. The host waits for the application's ready byte
// on it; then a detached process of its own keeps reading and dropping what arrives until every writer has gone,
// so that an application writing there neither blocks on a full pipe nor dies by the broken-pipe signal, also
// after the host has ended.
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
    // Hands the reading end to a detached drainer process that reads and drops everything until every writer
    // has gone (a thread of the host where no process can be made); the host keeps nothing of the pipe.
    void startDraining();

private:
    int readFd = -1;
    int writeFd = -1;
};

} // namespace nm
