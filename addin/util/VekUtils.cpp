/*
 * Wraps platform calls in small helpers that share no state, and the string helpers give "" when a
 * call fails. The path helpers cut at the last "/" and keep it, so a folder comes back with its
 * trailing "/".
 */
#include "util/VekUtils.h"

#include "win/IpHlpApi.h"
#include "win/LibLoader.h"
#include "win/ShellApi.h"
#include "win/ShlObj.h"
#include "win/WinVer.h"

#include <cstdio>
#include <cstring>
#include <vector>

std::string AddTrailingChar(const std::string& S, char C) {
    // An empty string stays empty rather than becoming just C; "a" with '/' gives "a/", and "a/"
    // is returned unchanged.
    if (S.empty())
        return S;
    if (S.back() == C)
        return S;
    return S + C;
}

std::string GetModulePath() {
    // The address of this function lies in the module that was linked with
    // this unit. The whole file name is used (no fixed-size buffer), so a
    // long path is never cut short.
    const std::string file = ModuleFileName(ModuleFromAddress(
        reinterpret_cast<const void*>(static_cast<std::string (*)()>(&GetModulePath))));
    // "/opt/addin/lib.so" gives "/opt/addin/", and a name without "/" gives "".
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

std::string GetUserHomePath() {
    char folder[MAX_PATH + 1] = {};
    if (!SHGetSpecialFolderPathA(nullptr, folder, CSIDL_APPDATA, FALSE))
        return {};
    std::string path = folder;
    // Dropping a trailing "/" first makes rfind find the parent: "/home/u/appdata/" becomes
    // "/home/u/appdata", then "/home/u/".
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string GetVersionString(bool ProductOnly, const std::string& FileName) {
    std::string result;
    const std::string file = FileName.empty() ? ModuleFileName(nullptr) : FileName;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
    if (size == 0)
        return result;
    std::vector<BYTE> buffer(size);
    if (!GetFileVersionInfoA(file.c_str(), handle, size, buffer.data()))
        return result;

    void* value = nullptr;
    UINT len = 0;
    // A version without a translation entry has no texts to look up.
    if (!VerQueryValueA(buffer.data(), "\\VarFileInfo\\Translation", &value, &len) || len < 4)
        return result;
    WORD translation[2];
    std::memcpy(translation, value, sizeof translation);
    char key[9];
    std::snprintf(key, sizeof key, "%04X%04X", static_cast<unsigned>(translation[0]),
                  static_cast<unsigned>(translation[1]));
    const std::string prefix = std::string("\\StringFileInfo\\") + key + "\\";

    if (VerQueryValueA(buffer.data(), (prefix + "ProductVersion").c_str(), &value, &len))
        result = static_cast<const char*>(value);
    // With ProductOnly but no product version, the file version is still looked up and used alone.
    if (!ProductOnly || result.empty()) {
        if (VerQueryValueA(buffer.data(), (prefix + "FileVersion").c_str(), &value, &len)) {
            const std::string fileVersion = static_cast<const char*>(value);
            if (result.empty())
                result = fileVersion;
            else
                result = result + "   (" + fileVersion + ")";
        }
    }
    return result;
}

bool ShellOpen(const std::string& FileName, const std::string& Operation) {
    HINSTANCE r = ShellExecuteA(nullptr, Operation.c_str(), FileName.c_str(), nullptr, nullptr,
                                SW_SHOWNORMAL);
    // ShellExecuteA reports success with a value above 32; smaller values are error codes.
    return reinterpret_cast<std::uintptr_t>(r) > 32;
}

std::string GetDnsServer() {
    // First with room for the fixed record only; a larger buffer when the
    // answer asks for one; then the parameters are asked for in every case.
    ULONG size = sizeof(FIXED_INFO);
    std::vector<BYTE> buffer(size, 0);
    if (GetNetworkParams(reinterpret_cast<PFIXED_INFO>(buffer.data()), &size) ==
        static_cast<DWORD>(ERROR_BUFFER_OVERFLOW))
        buffer.assign(size, 0);
    // The first call may have overwritten size, so it is reset to the buffer actually held.
    size = static_cast<ULONG>(buffer.size());
    if (GetNetworkParams(reinterpret_cast<PFIXED_INFO>(buffer.data()), &size) !=
        static_cast<DWORD>(ERROR_SUCCESS))
        return {};
    const auto* info = reinterpret_cast<const FIXED_INFO*>(buffer.data());
    const char* text = info->DnsServerList.IpAddress.String;
    // strnlen stops at the end of the field even when no terminating zero is in it.
    return std::string(text, strnlen(text, sizeof info->DnsServerList.IpAddress.String));
}

int PrimaryLangID(LANGID LangID) {
    // For example 0x0407 gives 0x07.
    return LangID & 0x3FF;
}
