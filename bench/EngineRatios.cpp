/*
 * Collects each benchmark's figure as its runs are reported and keeps it by function name: the
 * median when there are repetitions, otherwise the single run. Finalize then prints two tables by
 * looking up each row's benchmark names. A row is skipped when our engine's benchmark has no
 * figure, and any other missing figure prints as "-".
 */
#include "EngineRatios.h"

#include <cstdio>
#include <ostream>
#include <utility>

RatioReporter::RatioReporter (OutputOptions options, std::vector<BlockRow> blocks, std::vector<CallRow> calls)
    : ConsoleReporter (options), blockRows (std::move (blocks)), callRows (std::move (calls))
{
}

void RatioReporter::ReportRuns (const std::vector<Run>& runs)
{
    // The usual console report comes first and unchanged; the tables only add to it.
    ConsoleReporter::ReportRuns (runs);

    for (const auto& run : runs)
    {
        if (run.error_occurred)
            continue;

        // The blocks count their own time per sample per channel; a call is one iteration.
        const auto ns = run.counters.find ("ns_per_sample");
        const auto ticks = run.counters.find ("ticks_per_sample");
        const Figure figure { ns != run.counters.end() ? ns->second.value : run.GetAdjustedRealTime(),
                              ticks != run.counters.end() ? ticks->second.value : 0.0 };

        // Every repetition of a benchmark overwrites the same single-run entry; the median
        // aggregate goes to its own map.
        if (run.run_type == Run::RT_Iteration)
            singleRuns[run.run_name.function_name] = figure;
        else if (run.aggregate_name == "median")
            medians[run.run_name.function_name] = figure;

        // Taken from whichever run came last; it is used only in the table headings.
        repetitions = run.repetitions;
    }
}

const RatioReporter::Figure* RatioReporter::find (const std::string& name) const
{
    // Medians are searched first, so a repeated benchmark shows its median and not its last
    // repetition.
    for (const auto* figures : { &medians, &singleRuns })
        if (const auto found = figures->find (name); found != figures->end())
            return &found->second;

    return nullptr;
}

template <typename... Values>
void RatioReporter::print (const char* format, Values... values) const
{
    char line[512];
    // snprintf cuts anything past 511 characters and always ends the line with a terminating zero.
    std::snprintf (line, sizeof (line), format, values...);
    GetOutputStream() << line;
}

void RatioReporter::printBlockSizes() const
{
    print ("\n== Block sizes at 48 kHz, median of %lld repetitions: ns and time-stamp counter ticks per\n"
           "sample per channel. Ratios are the others' cost over ours (how many times faster ours is);\n"
           "the floor is the low-pass chain's latency, which no reordering may go below.\n\n", repetitions);
    print ("%-22s %8s %7s | %8s %7s | %8s %7s | %7s %9s\n",
           "case", "ours ns", "ticks", "ref ns", "ratio", "JUCE ns", "ratio", "floor", "of floor");

    for (const auto& row : blockRows)
    {
        const auto* ours = find (row.ours);

        if (ours == nullptr)
            continue;

        print ("%-22s %8.3f %7.2f", row.label.c_str(), ours->nanoseconds, ours->ticks);

        for (const auto* other : { find (row.reference), find (row.peer) })
        {
            if (other != nullptr)
                print (" | %8.3f %6.2fx", other->nanoseconds, other->nanoseconds / ours->nanoseconds);
            else
                print (" | %8s %7s", "-", "-");
        }

        if (const auto* floor = find (row.floor))
            print (" | %7.3f %8.2fx\n", floor->nanoseconds, ours->nanoseconds / floor->nanoseconds);
        else
            print (" | %7s %9s\n", "-", "-");
    }
}

void RatioReporter::printCalls() const
{
    print ("\n== The fixed cost of one call, stereo, 48 kHz: ns per call, median of %lld repetitions.\n"
           "'moved': all three knobs change on every call.\n\n", repetitions);
    print ("%-24s %9s %9s %9s\n", "call", "ours", "ref", "JUCE");

    for (const auto& row : callRows)
    {
        if (find (row.ours) == nullptr)
            continue;

        print ("%-24s", row.label.c_str());

        for (const auto* figure : { find (row.ours), find (row.reference), find (row.peer) })
        {
            if (figure != nullptr)
                print (" %9.1f", figure->nanoseconds);
            else
                print (" %9s", "-");
        }

        GetOutputStream() << '\n';
    }
}

void RatioReporter::Finalize()
{
    printBlockSizes();
    printCalls();
    GetOutputStream().flush();
}
