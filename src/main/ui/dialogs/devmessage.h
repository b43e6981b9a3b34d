#pragma once

class QString;

// Writes the developer message that came with a box to the log, never to the screen: one warning without
// source location, the message quoted and escaped by Qt's debug stream so that it stays on one line.
// An empty message logs nothing.
void logDevMessage(const QString &devMessage);
