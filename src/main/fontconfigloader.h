#pragma once

#include <thread>

// Loads the system's font configuration on a thread of its own. Qt's font database loads it on first use, and at
// exit its destructor loads it if nothing did: about 10 ms on the GUI thread either way, even for a run that shows
// no text. A launch has it loaded while it waits for the network.
class FontConfigLoader
{
public:
    FontConfigLoader() = default;
    // Waits for the thread.
    ~FontConfigLoader();
    FontConfigLoader(const FontConfigLoader &) = delete;
    FontConfigLoader &operator=(const FontConfigLoader &) = delete;

    void start();
    // Returns once the configuration is loaded (at once when start() was never called).
    void wait();

private:
    std::thread m_thread;
};
