/*
 * Turns the current thread's interruption request into a thrown InterruptedException.
 */
#include "foundation/interruptedexception.h"

#include <QThread>

void checkInterruption()
{
    if (QThread::currentThread()->isInterruptionRequested())
        throw InterruptedException();
}
