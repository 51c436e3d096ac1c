// The Windows side of the host test's heap counter. A DLL calls the C runtime and the Win32 heaps
// through its own import table, so functions replaced in the executable (the Linux way) would
// never see the plug-in's calls. Instead, every module loaded from outside the Windows folder (the
// test executable and the plug-in) gets the heap entries of its import table pointed at counting
// wrappers that forward to the real functions. Heap calls that system DLLs make inside their own
// code are not counted.
#include "tests/host/AllocationCounter.h"

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#include <psapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <tuple>

namespace
{
// The thread whose calls are counted; 0 (never a thread id) while counting is off.
std::atomic<DWORD> countingThread{0};
heapCalls::Counts counts; // touched only by the counting thread

enum class Kind
{
    allocation,
    release
};

// One imported heap function: the module that exports it, its name and the wrapper put in its place.
struct Redirect
{
    std::size_t index;
    const char* module;
    const char* name;
    void* wrapper;
};

constexpr std::size_t redirectCount = 26;
std::array<void*, redirectCount> originals{}; // the real functions, by Redirect::index

template<std::size_t index, Kind kind, std::size_t blockArgument, typename Signature>
struct Counted;

template<std::size_t index, Kind kind, std::size_t blockArgument, typename Result, typename... Args>
struct Counted<index, kind, blockArgument, Result(Args...)>
{
    static Result call(Args... args)
    {
        if (countingThread.load(std::memory_order_relaxed) == GetCurrentThreadId())
        {
            if constexpr (kind == Kind::allocation)
                ++counts.allocations;
            else if (std::get<blockArgument>(std::tie(args...)) != nullptr)
                ++counts.releases;
        }
        return reinterpret_cast<Result (*)(Args...)>(originals[index])(args...);
    }

    static Redirect redirect(const char* module, const char* name)
    {
        return {index, module, name, reinterpret_cast<void*>(&call)};
    }
};

template<std::size_t index, typename Signature>
using Allocation = Counted<index, Kind::allocation, 0, Signature>;

template<std::size_t index, std::size_t blockArgument, typename Signature>
using Release = Counted<index, Kind::release, blockArgument, Signature>;

constexpr const char* crt = "msvcrt.dll";
constexpr const char* kernel = "kernel32.dll";
constexpr const char* com = "ole32.dll";
constexpr const char* automation = "oleaut32.dll";

const std::array<Redirect, redirectCount> redirects{
    // Spelled out: the declarations of these three carry attributes that a template argument drops.
    Allocation<0, void*(std::size_t)>::redirect(crt, "malloc"),
    Allocation<1, void*(std::size_t, std::size_t)>::redirect(crt, "calloc"),
    Allocation<2, void*(void*, std::size_t)>::redirect(crt, "realloc"),
    Allocation<3, decltype(_aligned_malloc)>::redirect(crt, "_aligned_malloc"),
    Allocation<4, decltype(_aligned_realloc)>::redirect(crt, "_aligned_realloc"),
    Allocation<5, decltype(_strdup)>::redirect(crt, "_strdup"),
    Allocation<6, decltype(_wcsdup)>::redirect(crt, "_wcsdup"),
    Release<7, 0, decltype(std::free)>::redirect(crt, "free"),
    Release<8, 0, decltype(_aligned_free)>::redirect(crt, "_aligned_free"),
    Allocation<9, decltype(HeapAlloc)>::redirect(kernel, "HeapAlloc"),
    Allocation<10, decltype(HeapReAlloc)>::redirect(kernel, "HeapReAlloc"),
    Release<11, 2, decltype(HeapFree)>::redirect(kernel, "HeapFree"),
    Allocation<12, decltype(LocalAlloc)>::redirect(kernel, "LocalAlloc"),
    Allocation<13, decltype(LocalReAlloc)>::redirect(kernel, "LocalReAlloc"),
    Release<14, 0, decltype(LocalFree)>::redirect(kernel, "LocalFree"),
    Allocation<15, decltype(GlobalAlloc)>::redirect(kernel, "GlobalAlloc"),
    Allocation<16, decltype(GlobalReAlloc)>::redirect(kernel, "GlobalReAlloc"),
    Release<17, 0, decltype(GlobalFree)>::redirect(kernel, "GlobalFree"),
    Allocation<18, decltype(VirtualAlloc)>::redirect(kernel, "VirtualAlloc"),
    Release<19, 0, decltype(VirtualFree)>::redirect(kernel, "VirtualFree"),
    Allocation<20, decltype(CoTaskMemAlloc)>::redirect(com, "CoTaskMemAlloc"),
    Allocation<21, decltype(CoTaskMemRealloc)>::redirect(com, "CoTaskMemRealloc"),
    Release<22, 0, decltype(CoTaskMemFree)>::redirect(com, "CoTaskMemFree"),
    Allocation<23, decltype(SysAllocString)>::redirect(automation, "SysAllocString"),
    Allocation<24, decltype(SysAllocStringLen)>::redirect(automation, "SysAllocStringLen"),
    Release<25, 0, decltype(SysFreeString)>::redirect(automation, "SysFreeString"),
};

void findOriginals()
{
    for (std::size_t i = 0; i < redirects.size(); ++i)
    {
        const auto& redirect = redirects[i];
        if (redirect.index != i)
            std::abort(); // a wrapper would forward to another function's original
        HMODULE module = GetModuleHandleA(redirect.module);
        if (module == nullptr)
            module = LoadLibraryA(redirect.module);
        originals[redirect.index] = reinterpret_cast<void*>(GetProcAddress(module, redirect.name));
    }
}

const Redirect* redirectFor(const char* module, const char* name)
{
    for (const auto& redirect : redirects)
        if (_stricmp(redirect.module, module) == 0 && std::strcmp(redirect.name, name) == 0 &&
            originals[redirect.index] != nullptr)
            return &redirect;
    return nullptr;
}

void writeImportEntry(ULONG_PTR& entry, void* target)
{
    DWORD protection = 0;
    VirtualProtect(&entry, sizeof(entry), PAGE_READWRITE, &protection);
    entry = reinterpret_cast<ULONG_PTR>(target);
    VirtualProtect(&entry, sizeof(entry), protection, &protection);
}

// Points the heap entries of one module's import table at the wrappers; entries already pointed are
// left alone.
void redirectImports(HMODULE module)
{
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return;

    for (auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name != 0; ++import)
    {
        if (import->OriginalFirstThunk == 0)
            continue; // no names left to match
        const auto* module = reinterpret_cast<const char*>(base + import->Name);
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
        auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++entries)
        {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            const auto* redirect = redirectFor(module, reinterpret_cast<const char*>(byName->Name));
            if (redirect != nullptr && entries->u1.Function != reinterpret_cast<ULONG_PTR>(redirect->wrapper))
                writeImportEntry(entries->u1.Function, redirect->wrapper);
        }
    }
}

bool isInFolder(const wchar_t* path, const wchar_t* folder)
{
    const auto length = std::wcslen(folder);
    return _wcsnicmp(path, folder, length) == 0 && (path[length] == L'\\' || path[length] == L'/');
}

// Modules loaded since the last call are covered too, so this runs whenever counting starts. The
// module list comes from the process itself: a toolhelp snapshot would ask the Wine server.
void redirectNonSystemModules()
{
    static const bool originalsFound = (findOriginals(), true);
    (void)originalsFound;

    wchar_t windowsFolder[MAX_PATH] = {};
    GetWindowsDirectoryW(windowsFolder, MAX_PATH);

    std::array<HMODULE, 1024> modules{};
    DWORD bytesNeeded = 0;
    if (!EnumProcessModules(GetCurrentProcess(), modules.data(), sizeof(modules), &bytesNeeded))
        return;
    const auto count = std::min<std::size_t>(bytesNeeded / sizeof(HMODULE), modules.size());
    for (std::size_t i = 0; i < count; ++i)
    {
        wchar_t path[MAX_PATH] = {};
        if (GetModuleFileNameW(modules[i], path, MAX_PATH) != 0 && !isInFolder(path, windowsFolder))
            redirectImports(modules[i]);
    }
}
} // namespace

namespace heapCalls
{
void startCounting() noexcept
{
    redirectNonSystemModules();
    counts = {};
    countingThread.store(GetCurrentThreadId());
}

Counts stopCounting() noexcept
{
    countingThread.store(0);
    return counts;
}
} // namespace heapCalls
