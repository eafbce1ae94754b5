/*
 * Sums counted calls by the site that made them (kind, caller address and name pointer) into a
 * fixed array, and later names each site's function by reading the caller's module file from disk
 * and searching its ELF symbol tables. The counter overload of add folds the counters' totals and
 * kept callers into the sites; total, fromModule and describe read them back. Summing touches only
 * the fixed arrays, while describe, functionAt and moduleAt build strings and read files, so they
 * belong after the measured work. Module files are read once and then cached for the life of the
 * process.
 */
#include "CallSites.h"

#include "CallerModule.h"
#include "HeapCounting.h"
#include "SystemCallCounting.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

namespace
{
// Indexed by CallKind's integer value, so the order must match the enum; every allocation site
// carries the first name, since the heap counter keeps no call names.
const char* const kindNames[] = {"allocation", "system call", "lock"};

/** The module's file, read once. */
const std::string& moduleBytes (const std::string& path)
{
    // Keyed by path; a file that cannot be opened is cached as empty bytes, for which
    // symbolHolding finds nothing.
    static std::map<std::string, std::string> files;
    auto found = files.find (path);

    if (found == files.end())
    {
        std::ifstream in (path, std::ios::binary);
        found = files.emplace (path, std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>())).first;
    }

    return found->second;
}

std::string demangled (const char* name)
{
    auto status = 0;
    const std::unique_ptr<char, decltype (&std::free)> readable (abi::__cxa_demangle (name, nullptr, nullptr, &status), std::free);
    // A name that does not demangle, such as a plain C symbol, comes back as it was.
    return status == 0 && readable != nullptr ? std::string (readable.get()) : std::string (name);
}

/** The function of a 64-bit ELF file whose code holds `offset`, from its full symbol table or
    else its dynamic one; empty when none does (a stripped library's own functions). */
std::string symbolHolding (const std::string& file, std::uint64_t offset)
{
    // Only 64-bit ELF files are searched; anything shorter than a header or of another class names
    // no function.
    if (file.size() < sizeof (Elf64_Ehdr) || file.compare (0, SELFMAG, ELFMAG) != 0 || file[EI_CLASS] != ELFCLASS64)
        return {};

    const auto* header = reinterpret_cast<const Elf64_Ehdr*> (file.data());

    // The whole section header table must lie inside the file; e_shoff of zero means the file has
    // none.
    if (header->e_shoff == 0 || header->e_shoff + (std::uint64_t) header->e_shnum * sizeof (Elf64_Shdr) > file.size())
        return {};

    const auto* sections = reinterpret_cast<const Elf64_Shdr*> (file.data() + header->e_shoff);

    // The full table is tried across every section first, and the dynamic one only when no full
    // table holds the offset.
    for (const Elf64_Word wanted : {(Elf64_Word) SHT_SYMTAB, (Elf64_Word) SHT_DYNSYM})
    {
        for (int i = 0; i < header->e_shnum; ++i)
        {
            const auto& table = sections[i];

            // sh_link names the string table for the symbols; tables whose link or extent falls
            // outside the file are skipped.
            if (table.sh_type != wanted || table.sh_link >= header->e_shnum || table.sh_offset + table.sh_size > file.size())
                continue;

            const auto& strings = sections[table.sh_link];
            const auto* symbols = reinterpret_cast<const Elf64_Sym*> (file.data() + table.sh_offset);

            for (std::uint64_t s = 0; s < table.sh_size / sizeof (Elf64_Sym); ++s)
            {
                const auto& symbol = symbols[s];

                // A function matches when its range holds the offset: one at 0x1000 of size 0x40
                // holds 0x1020 but not 0x1040, and a zero-size symbol never matches.
                if (ELF64_ST_TYPE (symbol.st_info) == STT_FUNC && symbol.st_value <= offset && offset < symbol.st_value + symbol.st_size
                    && symbol.st_name < strings.sh_size)
                    return demangled (file.data() + strings.sh_offset + symbol.st_name);
            }
        }
    }

    return {};
}
} // namespace

// Sites are found by linear search, and names compare as pointers, not text. Once all 512 sites
// are used, calls from new sites are dropped here but stay in totals.
void zr7test::CallSites::add (CallKind kind, const void* caller, const char* name)
{
    for (int i = 0; i < used; ++i)
    {
        if (sites[i].kind == kind && sites[i].caller == caller && sites[i].name == name)
        {
            ++sites[i].count;
            return;
        }
    }

    if (used < capacity)
        sites[used++] = {kind, caller, name, 1};
}

void zr7test::CallSites::add (const AllocationCounter& heap, const SystemCallCounter& system)
{
    // Totals take every call, including those past what the counters kept: with 5000 allocations,
    // 5000 is added here while the loop below visits only the first 4096 callers.
    totals[(int) CallKind::allocation] += heap.count();
    totals[(int) CallKind::systemCall] += system.systemCalls();
    totals[(int) CallKind::lock] += system.locks();

    for (long i = 0; i < std::min (heap.count(), AllocationCounter::kept); ++i)
        add (CallKind::allocation, heap.caller (i), kindNames[(int) CallKind::allocation]);

    for (long i = 0; i < std::min (system.systemCalls(), SystemCallCounter::kept); ++i)
        add (CallKind::systemCall, system.systemCallCaller (i), system.systemCallName (i));

    for (long i = 0; i < std::min (system.locks(), SystemCallCounter::kept); ++i)
        add (CallKind::lock, system.lockCaller (i), system.lockName (i));
}

long zr7test::CallSites::total (CallKind kind) const { return totals[(int) kind]; }

// Each site's caller is looked up with dladdr, so this belongs off the audio thread too.
long zr7test::CallSites::fromModule (CallKind kind, const char* fileNameContains) const
{
    long found = 0;

    for (int i = 0; i < used; ++i)
        if (sites[i].kind == kind && isInModule (sites[i].caller, fileNameContains))
            found += sites[i].count;

    return found;
}

std::vector<std::string> zr7test::CallSites::describe (double per) const
{
    std::vector<const Site*> ordered;

    for (int i = 0; i < used; ++i)
        ordered.push_back (&sites[i]);

    // A stable sort keeps sites with equal counts in the order they were first seen.
    std::stable_sort (ordered.begin(), ordered.end(), [] (const Site* a, const Site* b)
                      { return a->count > b->count; });

    const auto line = [per] (double count, const std::string& what)
    {
        char number[32];
        // Four significant figures of calls per unit: 1024 calls with per 512 prints "2".
        std::snprintf (number, sizeof (number), "%.4g", count / per);
        return std::string (number) + " " + what;
    };

    std::vector<std::string> lines;
    // Calls held by sites, per kind; whatever the totals exceed them by comes from callers past
    // the counters' limit or sites past capacity, e.g. 5000 total and 4096 named gives one line
    // for 904.
    long named[3]{};

    for (const auto* site : ordered)
    {
        named[(int) site->kind] += site->count;
        lines.push_back (line ((double) site->count, std::string (site->name) + " by " + functionAt (site->caller) + " (" + moduleAt (site->caller) + ")"));
    }

    for (int kind = 0; kind < 3; ++kind)
        if (totals[kind] > named[kind])
            lines.push_back (line ((double) (totals[kind] - named[kind]), std::string (kindNames[kind]) + " beyond those kept with their callers"));

    return lines;
}

std::string zr7test::functionAt (const void* address)
{
    Dl_info info{};

    if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
        return "unknown code";

    // The module's bytes are read from the path the loader reports, so a file changed on disk
    // since loading is what gets searched.
    const auto& file = moduleBytes (info.dli_fname);

    // A shared object's symbols count from where it is loaded; a fixed-address program's are
    // the addresses themselves.
    const auto isFixed = file.size() >= sizeof (Elf64_Ehdr) && reinterpret_cast<const Elf64_Ehdr*> (file.data())->e_type == ET_EXEC;
    // For a library loaded at 0x7f0000000000, an address 0x7f0000001234 gives offset 0x1234, which
    // is what its symbol values are measured against.
    const auto offset = (std::uint64_t) (std::uintptr_t) address - (isFixed ? 0 : (std::uint64_t) (std::uintptr_t) info.dli_fbase);
    auto name = symbolHolding (file, offset);

    if (!name.empty())
        return name;

    char where[32];
    // With no symbol the offset is printed, e.g. "code at +0x1234".
    std::snprintf (where, sizeof (where), "+0x%llx", (unsigned long long) offset);
    return std::string ("code at ") + where;
}

std::string zr7test::moduleAt (const void* address)
{
    Dl_info info{};

    if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
        return "no module";

    const std::string path = info.dli_fname;
    // With no slash, find_last_of returns npos and npos + 1 wraps to 0, so the whole path is kept.
    return path.substr (path.find_last_of ('/') + 1);
}
