#pragma once

#include "foundation/abstractworker.h"

#include <atomic>
#include <functional>

// Runs one function on the worker thread. The function reports through progressCallback() and
// ends by emitting finished() itself, once, with the result its caller expects.
class LambdaWorker : public AbstractWorker
{
    Q_OBJECT

public:
    using Function = std::function<void(LambdaWorker *, QVariant)>;

    explicit LambdaWorker(Function function, QObject *parent = nullptr);

public Q_SLOTS:
    // An exception escaping the function is logged and ends the run with finished(QVariant()),
    // unless the function had emitted finished() already: an exception may not leave a slot.
    void start(QVariant data) override;

private:
    Function m_function;
    std::atomic<bool> m_finishedEmitted{ false };
};
