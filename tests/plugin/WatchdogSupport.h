#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

namespace qxtest
{
// Waits until the flag is raised, at most for a guard time; false when it was not.
inline bool waitFor (const std::atomic<bool>& flag, int guardMilliseconds = 20000)
{
    for (int i = 0; i < guardMilliseconds && ! flag.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return flag.load();
}

// Ends the process with a message naming the case when it has not finished within the guard
// time: a deadlock or a hung message thread cannot be left otherwise.
struct Watchdog
{
    explicit Watchdog (std::string caseName, int guardMilliseconds = 30000)
        : name (std::move (caseName)), thread ([this, guardMilliseconds]
          {
              if (! waitFor (finished, guardMilliseconds))
              {
                  std::fprintf (stderr, "\"%s\" did not finish within %d s: a deadlock or a hang\n", name.c_str(),
                                guardMilliseconds / 1000);
                  std::fflush (stderr);
                  std::_Exit (1);
              }
          })
    {
    }
    ~Watchdog()
    {
        finished = true;
        thread.join();
    }
    Watchdog (const Watchdog&) = delete;
    Watchdog& operator= (const Watchdog&) = delete;

    std::string name;
    std::atomic<bool> finished { false };
    std::thread thread;
};
} // namespace qxtest
