// Reference copy of the engine's stage as it was when the golden hashes were recorded (transforms
// by juce::dsp::FFT), unchanged apart from the enclosing namespace. Built into the golden suite only.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

namespace reference
{

// First-in first-out queue with two storage modes: a growable deque, used while a history is
// being filled, and a fixed-size ring in which a push overwrites the oldest element in place
// (assignment, so the element keeps its storage). Elements are addressed oldest first.
template <typename T>
class qx_queue
{
public:
    qx_queue() = default;
    virtual ~qx_queue() = default;

    void set_fixed_size (bool fixed)
    {
        if (fixed && ! fixedSize)
        {
            ring.resize (queue.size());
            ringIndex = 0;
            for (size_t i = 0; i < queue.size(); ++i)
                ring[i] = queue[i];
            queue.clear();
        }
        else if (! fixed && fixedSize)
        {
            queue.clear();
            const size_t n = ring.size();
            for (size_t i = 0; i < n; ++i)
                queue.push_back (ring[(ringIndex + i) % n]);
            ring.clear();
            ringIndex = 0;
        }

        fixedSize = fixed;
    }

    void push_pop (const T& value)
    {
        if (fixedSize)
        {
            if (ring.empty())
                return;

            if (&ring[(size_t) ringIndex] != &value)
                ring[(size_t) ringIndex] = value;
            ringIndex = (int) (((size_t) ringIndex + 1) % ring.size());
        }
        else
        {
            if (queue.empty())
                return;

            queue.push_back (value);
            queue.pop_front();
        }
    }

    void clear()
    {
        if (! fixedSize)
            queue.clear();
    }

    void resize (int n)
    {
        queue.clear();
        fixedSize = true;
        ring.resize ((size_t) (n < 0 ? 0 : n));
        ringIndex = 0;
    }

    int size() const { return fixedSize ? (int) ring.size() : (int) queue.size(); }

    T& at (int i)
    {
        return fixedSize ? ring[((size_t) ringIndex + (size_t) i) % ring.size()] : queue[(size_t) i];
    }

    const T& at (int i) const
    {
        return fixedSize ? ring[((size_t) ringIndex + (size_t) i) % ring.size()] : queue[(size_t) i];
    }

    void push_back (const T& value)
    {
        set_fixed_size (false);
        queue.push_back (value);
    }

    void pop_front()
    {
        set_fixed_size (false);
        if (! queue.empty())
            queue.pop_front();
    }

    std::vector<T> ring;
    int ringIndex = 0;
    bool fixedSize = false;
    std::deque<T> queue;
};
} // namespace reference
