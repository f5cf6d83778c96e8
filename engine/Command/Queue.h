// A bounded blocking queue of pointers (it does not own them). Any thread may enqueue and dequeue;
// the queue's mutex guards everything in it.
//
// A closed queue refuses new pointers (enqueue returns false, also to a caller that was waiting for
// room) so that no caller waits on a queue nobody will read again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "Utils/GlobalLogger.h"

template <typename T> class Queue {
public:
    explicit Queue(uint32_t capacity)
        : m_slots(capacity)
        , m_capacity(capacity)
    { }
    Queue(const Queue &) = delete;
    Queue &operator=(const Queue &) = delete;

    // Waits while the queue is full. False when the queue is (or becomes) closed.
    bool enqueue(T *p)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_notFull.wait(lock, [this] { return m_bClosed || m_count < m_capacity; });
        if (m_bClosed)
            return false;
        m_slots[m_write] = p;
        m_write = (m_write + 1) % m_capacity;
        ++m_count;
        m_notEmpty.notify_one();
        if (m_waker)
            m_waker();
        return true;
    }

    // Called (under the queue's lock) whenever a pointer arrives, so a reader that waits
    // elsewhere than on the queue learns of it; none to stop.
    void setWaker(std::function<void()> waker)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_waker = std::move(waker);
    }

    // Waits for a pointer; none once the queue is closed and empty.
    T *dequeue()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_notEmpty.wait(lock, [this] { return m_bClosed || m_count > 0; });
        return take();
    }

    // Waits at most secs seconds for a pointer; none when the time is up.
    T *dequeue(int64_t secs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_notEmpty.wait_for(lock, std::chrono::seconds(secs), [this] { return m_bClosed || m_count > 0; });
        return take();
    }

    // Takes a pointer only when one is there.
    T *tryDequeue()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return take();
    }

    // Closes the queue and hands back what it still holds, in order.
    std::vector<T *> closeAndDrain()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bClosed = true;
        std::vector<T *> left;
        while (T *p = take())
            left.push_back(p);
        m_notFull.notify_all();
        m_notEmpty.notify_all();
        return left;
    }

    void reopen()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bClosed = false;
    }

    uint32_t size()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_count;
    }

private:
    // Under m_lock.
    T *take()
    {
        if (m_count == 0)
            return nullptr;
        T *p = m_slots[m_read];
        m_read = (m_read + 1) % m_capacity;
        --m_count;
        m_notFull.notify_one();
        return p;
    }

    std::vector<T *> m_slots;
    const uint32_t m_capacity;
    uint32_t m_count = 0;
    uint32_t m_write = 0;
    uint32_t m_read = 0;
    bool m_bClosed = false;
    std::function<void()> m_waker;
    std::mutex m_lock;
    std::condition_variable m_notFull;
    std::condition_variable m_notEmpty;
};
