#pragma once

#include <QByteArray>
#include <QStringList>

// One run of a program to its end under /usr/bin/time, as the extraction and installation benchmarks compare
// our children with the plain tools'.
struct MeasuredChild
{
    bool ok = false;
    // Wall time as seen from here, start and exit included.
    qint64 nanoseconds = 0;
    // Peak resident set size. The rusage of a child spawned straight from here would count this process's own
    // peak, which the child's accounting inherits until exec; time's own footprint is a few MiB.
    qint64 peakKiB = 0;

    // Runs `arguments` (program first, never through a shell) with standard output to the file `output`.
    static MeasuredChild run(const QStringList &arguments, const QByteArray &output = "/dev/null");
};
