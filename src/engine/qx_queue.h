#pragma once

#include <cstddef>
#include <deque>
#include <vector>

// First-in first-out queue with two storage modes: a growable deque, used while a history is
// being filled, and a fixed-size ring in which a push overwrites the oldest element in place
// (assignment, so the element keeps its storage). Elements are addressed oldest first.
//
// In ring mode the elements are ring[0 .. ringCount - 1]. Shrinking the ring (resize to fewer
// elements, resize (0) included) only lowers the count: the elements beyond it stay in `ring`
// with their storage, and growing the count again reuses them (each set to the value of a new
// element by assignment, which keeps its storage), so emptying and refilling a ring allocates
// nothing once it has been that large.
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
            setRingCount (queue.size());
            ringIndex = 0;
            for (size_t i = 0; i < queue.size(); ++i)
                ring[i] = queue[i];
            queue.clear();
        }
        else if (! fixed && fixedSize)
        {
            queue.clear();
            const size_t n = ringCount;
            for (size_t i = 0; i < n; ++i)
                queue.push_back (ring[(ringIndex + i) % n]);
            ring.clear();
            ringCount = 0;
            ringIndex = 0;
        }

        fixedSize = fixed;
    }

    void push_pop (const T& value)
    {
        if (fixedSize)
        {
            if (ringCount == 0)
                return;

            if (&ring[(size_t) ringIndex] != &value)
                ring[(size_t) ringIndex] = value;
            ringIndex = (int) (((size_t) ringIndex + 1) % ringCount);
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

    // Ring mode with n elements: the first min (n, size) keep their values, the others take
    // the value of a new element.
    void resize (int n)
    {
        queue.clear();
        fixedSize = true;
        setRingCount ((size_t) (n < 0 ? 0 : n));
        ringIndex = 0;
    }

    // Storage for n ring elements; the queue itself does not change.
    void reserve (int n)
    {
        if (n > 0 && (size_t) n > ring.size())
            ring.resize ((size_t) n);
    }

    int size() const { return fixedSize ? (int) ringCount : (int) queue.size(); }

    T& at (int i)
    {
        return fixedSize ? ring[((size_t) ringIndex + (size_t) i) % ringCount] : queue[(size_t) i];
    }

    const T& at (int i) const
    {
        return fixedSize ? ring[((size_t) ringIndex + (size_t) i) % ringCount] : queue[(size_t) i];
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
    size_t ringCount = 0; // elements in use in ring mode; ring.size() may be larger

private:
    void setRingCount (size_t n)
    {
        if (n > ring.size())
            ring.resize (n);

        const T blank {};
        for (size_t i = ringCount; i < n; ++i)
            ring[i] = blank; // copy assignment from an lvalue: the element keeps its storage

        ringCount = n;
    }
};
