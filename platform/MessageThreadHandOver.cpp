/*
 * Runs a caller's work on the message thread through one process-wide queue. run() queues a Job,
 * posts a serve() and sleeps; serve() takes jobs in order, runs them outside the lock and marks
 * them done, which wakes the caller. waitUntil() serves the same queue while the message thread
 * waits for something else. A job's state changes only under the queue's lock.
 */
#include "platform/MessageThreadHandOver.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
struct Job
{
    // Holds a reference, not a copy: run() leaves only once the job is done or out of the queue,
    // so the caller's function outlives its use.
    explicit Job (const std::function<void()>& w) : work (w) {}
    const std::function<void()>& work;
    enum State { waiting, running, done } state = waiting;
};

struct Queue
{
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Job>> waiting;
    std::atomic<int> handedOver { 0 };
    std::atomic<int> fellBack { 0 };
    std::atomic<int> waitMs { MessageThreadHandOver::kWaitMs };
};

Queue& queue()
{
    // Never destroyed: a message posted before the process ends may still
    // be delivered while its statics go.
    static Queue* q = new Queue();
    return *q;
}
} // namespace

bool MessageThreadHandOver::isMessageThread()
{
    // A thread that holds the message manager's lock has the message thread
    // parked: it stands in for it.
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->currentThreadHasLockedMessageManager();
}

// Not the opposite of isMessageThread(): without a message manager both answer false, and run()
// then works in place.
bool MessageThreadHandOver::isNeeded()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && ! manager->currentThreadHasLockedMessageManager();
}

void MessageThreadHandOver::run (const std::function<void()>& work)
{
    if (! isNeeded())
    {
        work();
        return;
    }
    auto& q = queue();
    q.handedOver.fetch_add (1);
    auto job = std::make_shared<Job> (work);
    {
        const std::lock_guard<std::mutex> hold (q.lock);
        q.waiting.push_back (job);
    }
    q.changed.notify_all();
    // If waitUntil() has already served the job, this call finds the queue empty and returns.
    juce::MessageManager::callAsync ([] { serve(); });

    std::unique_lock<std::mutex> hold (q.lock);
    const auto isDone = [&job] { return job->state == Job::done; };
    if (q.changed.wait_for (hold, std::chrono::milliseconds (q.waitMs.load()), isDone))
        return;
    // The state, read under the lock, decides who runs the work: a job still waiting is taken out
    // here, so it cannot run twice.
    if (job->state == Job::waiting)
    {
        // Not taken: the message thread runs nothing at all meanwhile.
        for (auto i = q.waiting.begin(); i != q.waiting.end(); ++i)
            if (*i == job)
            {
                q.waiting.erase (i);
                break;
            }
        hold.unlock();
        q.fellBack.fetch_add (1);
        work();
        return;
    }
    // Already running, so the wait has no limit now: the work still uses what the caller owns.
    q.changed.wait (hold, isDone);
}

MessageThreadHandOver::Counts MessageThreadHandOver::counts()
{
    auto& q = queue();
    return { q.handedOver.load(), q.fellBack.load() };
}

#if QMX_TEST_HOOKS
void MessageThreadHandOver::setWaitForTests (std::chrono::milliseconds wait)
{
    queue().waitMs.store (static_cast<int> (wait.count()));
}
#endif

void MessageThreadHandOver::serve()
{
    if (! isMessageThread())
        return;
    auto& q = queue();
    for (;;)
    {
        std::shared_ptr<Job> job;
        {
            const std::lock_guard<std::mutex> hold (q.lock);
            if (q.waiting.empty())
                return;
            job = q.waiting.front();
            q.waiting.pop_front();
            job->state = Job::running;
        }
        job->work();
        {
            const std::lock_guard<std::mutex> hold (q.lock);
            job->state = Job::done;
        }
        q.changed.notify_all();
    }
}

void MessageThreadHandOver::waitUntil (const std::function<bool()>& done, std::chrono::milliseconds step)
{
    auto& q = queue();
    const bool serving = isMessageThread();
    for (;;)
    {
        serve();
        if (done())
            return;
        std::unique_lock<std::mutex> hold (q.lock);
        // The check catches a job queued since serve() returned. Another thread cannot serve the
        // queue, so with that check it would spin while a job waits.
        if (serving)
            q.changed.wait_for (hold, step, [&q] { return ! q.waiting.empty(); });
        else
            q.changed.wait_for (hold, step);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
