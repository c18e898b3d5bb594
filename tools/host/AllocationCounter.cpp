/*
 * Counts the allocations and releases made on one thread between begin() and end(). The hooks call
 * qxNoteAllocation, which keeps each distinct call stack in a fixed array with a count of how
 * often it occurred, so counting itself allocates nothing. Afterwards countsByOwner and describe
 * name the kept frames with dladdr and addr2line and pass them to attribute for an owner; both
 * switch counting off for their own work and restore it afterwards. reset clears counts and stacks
 * between stretches, and loadedBinaryDefining finds the shared object whose path identifies the
 * plug-in's frames.
 */
#include "AllocationCounter.h"

#include "AllocationHooks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <map>
#include <new>
#include <sstream>
#include <vector>

namespace
{
// Bounds on the kept stacks and their depth; ownerOf reports a stack that reached maxFrames frames
// as possibly cut off by backtrace.
constexpr int maxSites = 64;
constexpr int maxFrames = 64;

// Frames, depth and isRelease identify a stack; bytes is the size of the first allocation seen
// there, and count is how many times that stack occurred.
struct Site
{
    void* frames[maxFrames];
    int depth = 0;
    size_t bytes = 0;
    bool isRelease = false;
    long count = 0;
};

thread_local bool counting = false;
// Set while the hook runs, so that allocations made by backtrace or the search below do not enter
// the hook again.
thread_local bool insideHook = false;
std::atomic<long> allocationCount { 0 }, releaseCount { 0 }, byteCount { 0 };
// Written only by the counting thread; read after it has ended its stretch.
int siteCount = 0;
// Each occurrence of a new stack that found the array full, repeats of the same stack included.
long uncountedSites = 0;
Site sites[maxSites];

} // namespace

// Every allocation and release of the executable comes here (see AllocationHooks.h).
void qxNoteAllocation (size_t bytes, bool isRelease)
{
    if (! counting || insideHook)
        return;

    insideHook = true;
    (isRelease ? releaseCount : allocationCount).fetch_add (1);
    if (! isRelease)
        byteCount.fetch_add ((long) bytes);

    void* frames[maxFrames];
    // The depth is at most maxFrames, and deeper stacks are cut off. Frame 0 is this function.
    const int depth = backtrace (frames, maxFrames);

    bool known = false;
    // A linear search over the kept stacks. bytes is not part of the key, so calls from the same
    // place with other sizes merge into one site that keeps the first size.
    for (int k = 0; k < siteCount && ! known; ++k)
        if (sites[k].depth == depth && sites[k].isRelease == isRelease
            && std::memcmp (sites[k].frames, frames, sizeof (void*) * (size_t) depth) == 0)
        {
            ++sites[k].count;
            known = true;
        }

    if (! known)
    {
        if (siteCount < maxSites)
        {
            Site& site = sites[siteCount++];
            std::memcpy (site.frames, frames, sizeof frames);
            site.depth = depth;
            site.bytes = bytes;
            site.isRelease = isRelease;
            site.count = 1;
        }
        else
        {
            // The stack itself is lost; only the occurrence is counted, and countsByOwner adds it
            // to unattributed.
            ++uncountedSites;
        }
    }
    insideHook = false;
}

namespace
{
// backtrace loads the unwinder on its first call, which allocates: do that once up front.
const bool unwinderLoaded = []
{
    void* frames[4];
    return backtrace (frames, 4) >= 0;
}();

// A path with its links and relative parts resolved; as it is when it cannot be.
std::string resolvedPath (const char* path)
{
    // With a null buffer, realpath allocates the result with malloc, which is why it is released
    // with free.
    char* resolved = realpath (path, nullptr);
    if (resolved == nullptr)
        return path;
    std::string result (resolved);
    std::free (resolved);
    return result;
}

// Names a frame with addr2line (binutils) from the binary's symbol and debug tables; hidden
// symbols of a plug-in are found there too. Return addresses point after the call: the byte
// before is looked up.
qxalloc::StackFrame lookUp (void* address)
{
    // Cached so that each address runs addr2line at most once. Callers have counting off, so the
    // map's allocations are not counted.
    static std::map<void*, qxalloc::StackFrame> known;
    if (auto it = known.find (address); it != known.end())
        return it->second;

    qxalloc::StackFrame frame;
    Dl_info info {};
    // An address outside every loaded object is cached as an empty frame.
    if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
        return known[address] = frame;

    frame.object = resolvedPath (info.dli_fname);
    // The offset is taken relative to the object's load base, minus one to land inside the call.
    // For example, address 0x7f0000001235 with base 0x7f0000001000 gives 0x234.
    const auto offset = (uintptr_t) address - (uintptr_t) info.dli_fbase - 1;
    std::ostringstream command;
    // -f prints a function line before each file:line line, -i adds one such pair per enclosing
    // inlined caller, and -C demangles the names.
    command << "addr2line -f -C -i -e '" << info.dli_fname << "' 0x" << std::hex << offset << " 2>/dev/null";

    if (FILE* pipe = popen (command.str().c_str(), "r"))
    {
        char line[2048];
        bool isName = true;
        while (std::fgets (line, sizeof line, pipe) != nullptr)
        {
            std::string entry (line);
            while (! entry.empty() && (entry.back() == '\n' || entry.back() == '\r'))
                entry.pop_back();
            if (isName && entry != "??")
                frame.function += (frame.function.empty() ? "" : " <- inlined in ") + entry;
            isName = ! isName;
        }
        pclose (pipe);
    }

    // When addr2line gives nothing, the nearest dynamic symbol that dladdr found is used,
    // demangled when possible.
    if (frame.function.empty() && info.dli_sname != nullptr)
    {
        int status = 0;
        char* name = abi::__cxa_demangle (info.dli_sname, nullptr, nullptr, &status);
        frame.function = status == 0 && name != nullptr ? name : info.dli_sname;
        std::free (name);
    }
    return known[address] = frame;
}

// The host's executable as the loader names it: the object holding this function.
std::string hostExecutable()
{
    Dl_info info {};
    if (dladdr ((void*) &qxNoteAllocation, &info) == 0 || info.dli_fname == nullptr)
        return {};
    return resolvedPath (info.dli_fname);
}

qxalloc::Owner ownerOf (const Site& site, const std::string& binaryMark, const std::string& ownMark)
{
    // Computed on the first call and then reused.
    static const std::string executable = hostExecutable();
    std::vector<qxalloc::StackFrame> frames;
    // Frames 0 and 1 are qxNoteAllocation() and the allocator itself.
    for (int f = 2; f < site.depth; ++f)
        frames.push_back (lookUp (site.frames[f]));
    return qxalloc::attribute (frames, site.depth < maxFrames, { binaryMark, ownMark, executable });
}
} // namespace

namespace qxalloc
{
std::string loadedBinaryDefining (const char* symbol)
{
    std::vector<std::string> objects;
    // Entries without a name, such as the executable's own entry, are skipped, so only shared
    // objects are searched.
    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data)
                     {
                         if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                             static_cast<std::vector<std::string>*> (data)->push_back (info->dlpi_name);
                         return 0;
                     },
                     &objects);

    for (const auto& object : objects)
    {
        // RTLD_NOLOAD returns a handle only for an object that is already loaded; the dlclose
        // below drops the reference this call added.
        void* handle = dlopen (object.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (handle == nullptr)
            continue;
        // dlsym through a handle also searches that object's dependencies, so dladdr names the
        // object that actually defines the symbol. The first object in load order that yields a
        // path wins.
        void* address = dlsym (handle, symbol);
        Dl_info info {};
        const bool found = address != nullptr && dladdr (address, &info) != 0 && info.dli_fname != nullptr;
        const auto path = found ? resolvedPath (info.dli_fname) : std::string();
        dlclose (handle);
        if (! path.empty())
            return path;
    }
    return {};
}

void begin() { counting = true; }
void end() { counting = false; }

// The stored sites are not cleared; setting siteCount to zero lets new stacks overwrite them.
void reset()
{
    allocationCount = 0;
    releaseCount = 0;
    byteCount = 0;
    siteCount = 0;
    uncountedSites = 0;
}

Counts counts() { return { allocationCount.load(), releaseCount.load(), byteCount.load() }; }

OwnerCounts countsByOwner (const std::string& binaryMark, const std::string& ownMark)
{
    // Naming frames allocates on this thread (the addr2line pipe, strings, the cache), so counting
    // is paused and restored to its previous state.
    const bool wasCounting = counting;
    counting = false;
    OwnerCounts result;
    for (int k = 0; k < siteCount; ++k)
    {
        switch (ownerOf (sites[k], binaryMark, ownMark))
        {
            case Owner::plugin: result.plugin += sites[k].count; break;
            case Owner::pluginBinary: result.pluginBinary += sites[k].count; break;
            case Owner::unattributed: result.unattributed += sites[k].count; break;
            case Owner::host: result.host += sites[k].count; break;
        }
    }
    // Stacks beyond the kept ones are counted against the plug-in: nothing is excused unseen.
    result.unattributed += uncountedSites;
    counting = wasCounting;
    return result;
}

std::string describe (const std::string& binaryMark, const std::string& ownMark, int maxShown)
{
    const bool wasCounting = counting;
    counting = false;
    std::ostringstream text;
    for (int k = 0; k < siteCount && k < maxShown; ++k)
    {
        const auto& site = sites[k];
        text << "  #" << k << ": " << site.count << " x " << (site.isRelease ? "release" : "allocation");
        if (! site.isRelease)
            text << " of " << site.bytes << " bytes";
        text << ", made by " << nameOf (ownerOf (site, binaryMark, ownMark)) << "\n";
        // Frames 0 and 1 are skipped, as in ownerOf. The listing stops at 40 frames, or after
        // printing the first frame whose function is in qxhost::.
        for (int f = 2; f < site.depth && f < 40; ++f)
        {
            const auto frame = lookUp (site.frames[f]);
            const auto slash = frame.object.find_last_of ('/');
            text << "      " << (frame.function.empty() ? "?" : frame.function) << "  ["
                 << (slash == std::string::npos ? frame.object : frame.object.substr (slash + 1)) << "]\n";
            if (frame.function.find ("qxhost::") != std::string::npos)
                break;
        }
    }
    // Reports how many kept stacks were not shown; stacks lost to a full array are not included.
    if (siteCount > maxShown)
        text << "  (" << (siteCount - maxShown) << " more call stacks)\n";
    counting = wasCounting;
    return text.str();
}
} // namespace qxalloc
