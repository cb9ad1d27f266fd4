#pragma once

#include <csignal>
#include <sys/resource.h>

/** No file past 64 KiB (or the bytes given) can be written while it
    lives: a write past that fails (the signal it would raise is ignored),
    even for root. */
struct SmallFileLimit
{
    explicit SmallFileLimit (rlim_t bytes = 64 * 1024)
    {
        getrlimit (RLIMIT_FSIZE, &old);
        handler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &small);
    }
    ~SmallFileLimit()
    {
        setrlimit (RLIMIT_FSIZE, &old);
        std::signal (SIGXFSZ, handler);
    }
    SmallFileLimit (const SmallFileLimit&) = delete;
    SmallFileLimit& operator= (const SmallFileLimit&) = delete;

    rlimit old {};
    void (*handler) (int) = nullptr;
};
