#include "LibLoader.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace {

std::string mainProgramFile() {
    char buf[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

// The load address of the main program (the first object the dynamic
// linker reports, whose name is empty).
std::uintptr_t mainProgramBase() {
    std::uintptr_t base = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            // The lowest mapped segment is the image start; dlpi_addr is only
            // the load bias, which is 0 for a program that is not
            // position-independent.
            std::uintptr_t lowest = UINTPTR_MAX;
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD)
                    lowest = std::min<std::uintptr_t>(lowest,
                                                      info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            *static_cast<std::uintptr_t*>(data) = lowest & ~static_cast<std::uintptr_t>(0xFFF);
            return 1; // the first entry is the main program
        },
        &base);
    return base;
}

std::string absolute(const char* path) {
    if (!path || !*path)
        return {};
    char buf[PATH_MAX];
    if (::realpath(path, buf))
        return buf;
    return path;
}

} // namespace

HMODULE ModuleFromAddress(const void* address) {
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fbase)
        return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

BOOL GetModuleHandleExA(DWORD flags, const char* name, HMODULE* module) {
    if (!module)
        return FALSE;
    *module = nullptr;
    if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        *module = ModuleFromAddress(name);
        return *module ? TRUE : FALSE;
    }
    if (!name) {
        *module = reinterpret_cast<HMODULE>(mainProgramBase());
        return *module ? TRUE : FALSE;
    }
    void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return FALSE;
    // The handle of dlopen is not an address; ask for one of the module's
    // mapped addresses instead.
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_ld)
        *module = ModuleFromAddress(map->l_ld);
    dlclose(handle);
    return *module ? TRUE : FALSE;
}

std::string ModuleFileName(HMODULE module) {
    if (!module || reinterpret_cast<std::uintptr_t>(module) == mainProgramBase())
        return mainProgramFile();
    Dl_info info{};
    if (dladdr(module, &info) == 0 || !info.dli_fname)
        return {};
    // The main program is reported under the name it was started with.
    if (info.dli_fbase == reinterpret_cast<void*>(mainProgramBase()))
        return mainProgramFile();
    return absolute(info.dli_fname);
}

DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size) {
    const std::string name = ModuleFileName(module);
    if (name.empty() || !fileName || size == 0)
        return 0;
    if (name.size() >= size) {
        std::memcpy(fileName, name.data(), size - 1);
        fileName[size - 1] = '\0';
        return size;
    }
    std::memcpy(fileName, name.c_str(), name.size() + 1);
    return static_cast<DWORD>(name.size());
}
