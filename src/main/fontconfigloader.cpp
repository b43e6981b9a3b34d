#include "fontconfigloader.h"

#include <fontconfig/fontconfig.h>

FontConfigLoader::~FontConfigLoader()
{
    wait();
}

void FontConfigLoader::start()
{
    if (m_thread.joinable())
        return;
    // Fontconfig sets its current configuration atomically: should Qt load one meanwhile, one of the two is
    // dropped and both threads go on with the same.
    m_thread = std::thread([] { FcInit(); });
}

void FontConfigLoader::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}
