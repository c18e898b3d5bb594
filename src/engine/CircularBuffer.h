#pragma once

#include <algorithm>
#include <vector>

// A ring of samples with a read and a write position. Writing never looks at the read position:
// the owner keeps the amount in flight below the ring size.
template <typename T>
class CircularBuffer
{
public:
    static constexpr int defaultSize = 262144;

    virtual ~CircularBuffer() = default;

    // Resizes the ring to its default size, zeroes it and rewinds both positions.
    void clear() { clear (defaultSize); }

    // The same for a ring of `size` values (allocates when the size grows beyond the storage).
    void clear (int size)
    {
        data.assign ((size_t) std::max (0, size), T());
        readIndex = 0;
        writeIndex = 0;
    }

    void write (const T* source, int n)
    {
        const int size = getSize();
        if (size == 0)
            return;
        int pos = writeIndex;
        int remaining = n;
        while (remaining > 0)
        {
            const int chunk = std::min (remaining, size - pos);
            std::copy (source, source + chunk, data.begin() + pos);
            source += chunk;
            remaining -= chunk;
            pos = (pos + chunk) % size;
        }
        writeIndex = wrap ((long long) writeIndex + n);
    }

    // Copies n values from the read position on; the read position does not move.
    void read (T* destination, int n) const
    {
        const int size = getSize();
        if (size == 0)
            return;
        int pos = readIndex;
        int remaining = n;
        while (remaining > 0)
        {
            const int chunk = std::min (remaining, size - pos);
            std::copy (data.begin() + pos, data.begin() + pos + chunk, destination);
            destination += chunk;
            remaining -= chunk;
            pos = (pos + chunk) % size;
        }
    }

    // Copies n values into the ring from the read position on (wrapping); no position moves.
    void overwriteAtRead (const T* source, int n)
    {
        const int size = getSize();
        if (size == 0)
            return;
        int pos = readIndex;
        int remaining = n;
        while (remaining > 0)
        {
            const int chunk = std::min (remaining, size - pos);
            std::copy (source, source + chunk, data.begin() + pos);
            source += chunk;
            remaining -= chunk;
            pos = (pos + chunk) % size;
        }
    }

    void advanceRead (int n) { readIndex = wrap ((long long) readIndex + n); }

    // Appends n values T() at the write position, as a write of n zeros would.
    void writeZeros (int n)
    {
        clearRange (writeIndex, n);
        writeIndex = wrap ((long long) writeIndex + n);
    }

    // Sets n values from position start on (wrapping) to T(); no position moves.
    void clearRange (int start, int n)
    {
        const int size = getSize();
        if (size == 0)
            return;
        int pos = wrap (start);
        int remaining = std::min (n, size);
        while (remaining > 0)
        {
            const int chunk = std::min (remaining, size - pos);
            std::fill (data.begin() + pos, data.begin() + pos + chunk, T());
            remaining -= chunk;
            pos = (pos + chunk) % size;
        }
    }

    // Both positions back to 0; the contents stay.
    void rewind()
    {
        readIndex = 0;
        writeIndex = 0;
    }

    int getNumAvailable() const { return wrap ((long long) writeIndex - readIndex); }

    int getSize() const { return (int) data.size(); }

    std::vector<T> data;
    int readIndex = 0;
    int writeIndex = 0;

private:
    int wrap (long long index) const
    {
        const long long size = (long long) data.size();
        if (size == 0)
            return 0;
        long long r = index % size;
        return (int) (r < 0 ? r + size : r);
    }
};
