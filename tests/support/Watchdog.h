#pragma once

// Ends the process when a call under test has not returned in time: a call
// stuck in the plug-in or on a lock can be ended by nothing else, and the
// failure then names it instead of waiting for the test's timeout.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace test_support
{

class Watchdog
{
public:
    explicit Watchdog (const char* what, std::chrono::milliseconds bound = std::chrono::minutes (2))
        : mThread ([this, what, bound] {
              std::unique_lock<std::mutex> lock (mLock);
              if (! mDone.wait_for (lock, bound, [this] { return mFinished; }))
              {
                  std::fprintf (stderr, "%s never returned\n", what);
                  std::fflush (stderr);
                  std::_Exit (1);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mLock);
            mFinished = true;
        }
        mDone.notify_all();
        mThread.join();
    }

    Watchdog (const Watchdog&) = delete;
    Watchdog& operator= (const Watchdog&) = delete;

private:
    std::mutex mLock;
    std::condition_variable mDone;
    bool mFinished = false;
    std::thread mThread;
};

} // namespace test_support
