#include <gtest/gtest.h>

#include "Utils.h"
#include "qx_queue.h"

#include <cmath>

namespace
{
std::vector<float> frameOf (float v) { return std::vector<float> (3, v); }
float id (const std::vector<float>& f) { return f.empty() ? -1.0f : f[0]; }
} // namespace

TEST (QxQueue, FiveFrameHistoryWorkedExample)
{
    qx_queue<std::vector<float>> q;
    for (float v : { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f }) // A..E
        q.push_back (frameOf (v));
    EXPECT_FALSE (q.fixedSize);
    EXPECT_EQ (q.size(), 5);

    q.set_fixed_size (true);
    EXPECT_EQ (q.ringIndex, 0);
    EXPECT_TRUE (q.queue.empty());
    EXPECT_EQ (id (q.at (2)), 3.0f);

    const float* storageOfOldest = q.ring[0].data();
    q.push_pop (frameOf (6.0f)); // F overwrites A in place
    EXPECT_EQ (q.ringIndex, 1);
    EXPECT_EQ (q.ring[0].data(), storageOfOldest);
    EXPECT_EQ (id (q.at (0)), 2.0f);
    EXPECT_EQ (id (q.at (2)), 4.0f);
    EXPECT_EQ (id (q.at (4)), 6.0f);

    q.set_fixed_size (false); // oldest first, not in storage order
    ASSERT_EQ (q.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (id (q.at (i)), 2.0f + (float) i);
    EXPECT_TRUE (q.ring.empty());
    EXPECT_EQ (q.ringIndex, 0);
}

// Emptying a ring keeps its elements' storage: refilled to the same length, every element is a
// new (empty) one again, in the storage it had, so a refill allocates nothing.
TEST (QxQueue, EmptiedRingKeepsItsElementsStorage)
{
    qx_queue<std::vector<float>> q;
    q.resize (4);
    for (int i = 0; i < 4; ++i)
        q.at (i) = std::vector<float> (100, (float) i);
    std::vector<const float*> storage;
    for (int i = 0; i < 4; ++i)
        storage.push_back (q.at (i).data());
    q.push_pop (frameOf (9.0f));

    q.resize (0);
    EXPECT_EQ (q.size(), 0);
    EXPECT_TRUE (q.fixedSize);
    q.push_pop (frameOf (1.0f)); // an empty ring stays empty
    EXPECT_EQ (q.size(), 0);

    q.resize (4);
    ASSERT_EQ (q.size(), 4);
    EXPECT_EQ (q.ringIndex, 0);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (q.at (i).empty()) << i;
        EXPECT_GE (q.at (i).capacity(), 3u) << i;
        q.at (i).assign (100, 1.0f);
        EXPECT_EQ (q.at (i).data(), storage[(size_t) i]) << i;
    }

    // Shrinking keeps the first elements' values; growing again gives new ones behind them.
    q.at (0) = frameOf (5.0f);
    q.resize (2);
    q.resize (3);
    EXPECT_EQ (id (q.at (0)), 5.0f);
    EXPECT_EQ (id (q.at (1)), 1.0f);
    EXPECT_TRUE (q.at (2).empty());
}

TEST (QxQueue, ModeEdgeCases)
{
    qx_queue<std::vector<float>> q;

    q.push_pop (frameOf (1.0f)); // empty deque stays empty
    EXPECT_EQ (q.size(), 0);

    q.resize (0);
    EXPECT_TRUE (q.fixedSize);
    EXPECT_EQ (q.size(), 0);

    q.resize (3);
    EXPECT_EQ (q.size(), 3);
    q.push_pop (frameOf (7.0f));
    q.push_pop (frameOf (8.0f));
    EXPECT_EQ (q.ringIndex, 2);

    q.clear(); // ring mode: nothing happens
    EXPECT_EQ (q.size(), 3);
    EXPECT_EQ (q.ringIndex, 2);

    q.set_fixed_size (true); // current mode: nothing changes
    EXPECT_EQ (q.ringIndex, 2);
    EXPECT_EQ (id (q.at (1)), 7.0f);

    // Pushing an element onto itself leaves it as it is and still advances the ring.
    q.push_pop (q.at (0));
    EXPECT_EQ (q.ringIndex, 0);

    // resize keeps the first elements of the ring storage, adds defaults and rewinds.
    q.resize (4);
    EXPECT_EQ (q.ringIndex, 0);
    EXPECT_EQ (id (q.ring[0]), 7.0f);
    EXPECT_EQ (id (q.ring[1]), 8.0f);
    EXPECT_TRUE (q.ring[3].empty());

    q.pop_front(); // back to deque mode, oldest removed
    EXPECT_FALSE (q.fixedSize);
    EXPECT_EQ (q.size(), 3);
    EXPECT_EQ (id (q.at (0)), 8.0f);
    q.clear();
    EXPECT_EQ (q.size(), 0);
}

TEST (Utils, MagnitudePhaseAndSquareConjugate)
{
    std::vector<std::complex<float>> spectrum { { 0.0f, 0.0f }, { -1.0f, 0.0f }, { 3.0f, 4.0f }, { 0.0f, -2.0f } };
    std::vector<float> magns { 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f };
    std::vector<float> phases;

    Utils::complexToMagnPhase (&magns, &phases, spectrum);
    ASSERT_EQ (magns.size(), 4u);
    ASSERT_EQ (phases.size(), 4u);
    EXPECT_EQ (magns[0], 0.0f);
    EXPECT_EQ (phases[0], 0.0f);
    EXPECT_EQ (magns[1], 1.0f);
    EXPECT_FLOAT_EQ (phases[1], (float) M_PI);
    EXPECT_EQ (magns[2], 5.0f);
    EXPECT_EQ (magns[3], 2.0f);
    EXPECT_FLOAT_EQ (phases[3], (float) -M_PI_2);

    std::vector<std::complex<float>> empty;
    Utils::complexToMagnPhase (&magns, &phases, empty);
    EXPECT_TRUE (magns.empty());
    EXPECT_TRUE (phases.empty());

    const float inf = std::numeric_limits<float>::infinity();
    std::vector<std::complex<float>> values { { 3.0f, 4.0f }, { inf, 1.0f }, { -2.0f, 0.5f } };
    Utils::computeSquareConjugate (&values);
    EXPECT_EQ (values[0], std::complex<float> (25.0f, 0.0f));
    EXPECT_TRUE (std::isinf (values[1].real())) << "an infinite bin must stay infinite, not become NaN";
    EXPECT_EQ (values[2].real(), 4.25f);
    EXPECT_EQ (values[2].imag(), 0.0f);
}
