// Runs the benchmarks with the console reporter and then prints a summary: the cost per second
// of audio of every chain and its ratio to the transform floor of the same quality, and the
// default chain's cost over speexdsp's noise suppressor.
//
//     qx_bench                                    everything
//     qx_bench --benchmark_filter='quality:1'     one quality
//     qx_bench --benchmark_repetitions=5          the summary then uses the median
#include "BenchCommon.h"

#include <cstdio>
#include <map>
#include <vector>

namespace qxbench
{
namespace
{
struct Entry
{
    std::string name;
    int quality = 1;
    bool isFloor = false;
    std::string label;
};

std::vector<Entry>& entries()
{
    static std::vector<Entry> list;
    return list;
}

class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            const auto counter = run.counters.find ("cpu_per_audio_s");
            if (counter == run.counters.end() || run.error_occurred)
                continue;

            // Plain runs unless repetitions were asked for; then their median.
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median")
                continue;

            const std::string name = run.run_name.str();
            if (aggregate || costs.count (name) == 0)
                costs[name] = counter->second.value;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();

        std::map<int, double> floors;
        for (const auto& e : entries())
            if (e.isFloor && costs.count (e.name) != 0)
                floors[e.quality] = costs[e.name];

        std::printf ("\nCost per second of audio (one channel, 48 kHz, blocks of 512)\n");
        std::printf ("%-52s %14s %10s\n", "benchmark", "ms per s", "x floor");
        for (const auto& e : entries())
        {
            if (costs.count (e.name) == 0)
                continue;
            const double ms = costs[e.name] * 1000.0;
            if (e.name == speexName)
                std::printf ("%-52s %14.3f %10s\n", e.name.c_str(), ms, "-");
            else if (! e.isFloor && floors.count (e.quality) != 0 && floors[e.quality] > 0.0)
                std::printf ("%-52s %14.3f %10.2f\n", e.name.c_str(), ms, costs[e.name] / floors[e.quality]);
            else
                std::printf ("%-52s %14.3f %10s\n", e.name.c_str(), ms, e.isFloor ? "1.00" : "-");
        }

        if (costs.count (defaultChain) != 0 && costs.count (speexName) != 0 && costs[speexName] > 0.0)
            std::printf ("\n%s over %s: %.2f\n", defaultChain, speexName, costs[defaultChain] / costs[speexName]);
    }

private:
    std::map<std::string, double> costs;
};
} // namespace

void noteBenchmark (const std::string& name, int quality, bool isFloor, const std::string& label)
{
    entries().push_back ({ name, quality, isFloor, label });
}
} // namespace qxbench

int main (int argc, char** argv)
{
    qxbench::registerFloorBenchmarks();
    qxbench::registerChainBenchmarks();
    qxbench::registerSpeexBenchmark();

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    qxbench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
