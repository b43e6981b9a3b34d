#pragma once

// Thrown by checkInterruption() when the current worker thread has been asked to stop.
class InterruptedException
{ };

// Long operations call this between steps.
void checkInterruption();
