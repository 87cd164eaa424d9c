#pragma once

// A bounded hand-over of blocks between two threads. The byte filter runs as three stages
// (reading, filtering, writing) joined by these, so the kernel's copies in and out happen
// while the filter works on the block between them.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

template<typename Block>
class BlockChannel
{
public:
    // Hands a block over. Never blocks: every channel is sized by the blocks that exist.
    void put(Block *block)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_blocks.push_back(block);
        }
        m_ready.notify_one();
    }

    // Waits for the next block; nullptr once the channel is closed and empty, or stopped.
    Block *take()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [&] { return m_stopped || m_closed || !m_blocks.empty(); });
        if (m_stopped || m_blocks.empty())
            return nullptr;
        Block *block = m_blocks.front();
        m_blocks.pop_front();
        return block;
    }

    // No more blocks will come: take() returns what is left, then nullptr.
    void close()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
        }
        m_ready.notify_all();
    }

    // The run is abandoned: every take(), now and later, returns nullptr at once.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        m_ready.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Block *> m_blocks;
    bool m_closed = false;
    bool m_stopped = false;
};
