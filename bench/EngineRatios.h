#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

/** One row of the block-size table: the names of the benchmarks it sets side by side. */
struct BlockRow
{
    std::string label, ours, reference, peer, floor;
};

/** One row of the table of fixed costs. */
struct CallRow
{
    std::string label, ours, reference, peer;
};

/** The console's report as the runs come, then the same figures side by side with their
    ratios: each benchmark's median over its repetitions (its one run without them). On a
    shared, noisy machine only ratios within one run mean much. */
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    RatioReporter (OutputOptions, std::vector<BlockRow>, std::vector<CallRow>);

    void ReportRuns (const std::vector<Run>&) override;
    void Finalize() override;

private:
    /** Per sample per channel for the blocks, per call for the calls. */
    struct Figure
    {
        double nanoseconds = 0.0, ticks = 0.0;
    };

    const Figure* find (const std::string& name) const;
    void printBlockSizes() const;
    void printCalls() const;

    template <typename... Values>
    void print (const char* format, Values... values) const;

    std::vector<BlockRow> blockRows;
    std::vector<CallRow> callRows;
    std::map<std::string, Figure> medians, singleRuns;
    long long repetitions = 1;
};
