#pragma once

#include <QJsonObject>
#include <QRecursiveMutex>
#include <atomic>
#include <cstdio>

// The native-messaging channel of the host: frames of a 4-byte length in native byte order and UTF-8
// JSON text, numbered by "jSeq" in each direction.
namespace nm {

// Largest text of a received frame; sent frames are not limited.
inline constexpr qint64 maxFrameLength = 1048576;
// Messages held back for an earlier "jSeq": a page that skips a number must not grow the host without end.
inline constexpr int maxPendingMessages = 1024;
inline constexpr qint64 maxPendingBytes = 64 * 1024 * 1024;

// Where frames are read from and written to: standard input and output at start, the rendezvous socket
// in host mode. fIn is read by the main thread only; fOut is written under the channel lock.
extern FILE *fIn;
extern FILE *fOut;
// Set once host mode has its streams; from then on log lines are also sent to the page.
extern std::atomic<bool> connected;

// Held from taking the next "jSeq" until the frame is flushed, and by the log handler: frames never
// interleave and numbers reach the wire in order. Never destroyed.
QRecursiveMutex &channelLock();
// True while the calling thread is writing a frame (a line it logs then must not go to the channel).
bool insideChannelWrite();

// Reads one frame; end of input ends the host with 0. Text that is not a JSON object reads as {}.
QJsonObject readJson();
// Writes one frame and flushes it.
void writeJson(const QJsonObject &object);
// Numbers the message with the next outgoing "jSeq" and writes it: the only way anything reaches the page.
void writeMessage(QJsonObject object);

// The receive loop: hands each message to the transport in "jSeq" order. Never returns.
[[noreturn]] void run();
// The application's connection has ended: the host ends with 0, whatever the main thread is reading.
[[noreturn]] void closefIn();

// The "jSeq" of a received message: a missing one, or one that is not a whole number in 32 bits, is 0.
qint64 sequenceNumber(const QJsonObject &message);

} // namespace nm
