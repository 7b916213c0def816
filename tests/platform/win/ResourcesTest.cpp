/*
 * Checks the Win32 resource, version and module-name functions against small shared modules built
 * beside the tests. It looks up resources by name and number in a module loaded with dlopen. It
 * reads version information straight from a module file that is never loaded, and it resolves
 * module names for the program, a loaded module and the platform library. LoadedModule keeps one
 * module open for a test and turns the address of its exported marker into the HMODULE the
 * resource calls take. queryText and versionBlock wrap the size-then-fetch and query steps, so
 * each case reads as one comparison.
 */
#include "win/Resources.h"
#include "win/LibLoader.h"
#include "win/WinVer.h"

#include "support/SourceTree.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The test modules are built next to the test programs.
std::string binDir() {
    // An explicit MORAVELIX_BIN_DIR wins; an unset or empty value falls back to the directory of
    // this executable, with symlinks resolved through /proc/self/exe.
    if (const char* dir = std::getenv("MORAVELIX_BIN_DIR"); dir && *dir)
        return dir;
    return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

std::string modulePath(const std::string& kind) {
    // E.g. kind full gives <bin>/libwin_resmodule_full.so.
    return binDir() + "/libwin_resmodule_" + kind + ".so";
}

std::string fixture(const std::string& name) {
    return testsupport::fixturePath("resources/" + name).string();
}

// A loaded test module and its HMODULE.
class LoadedModule {
public:
    explicit LoadedModule(const std::string& kind) : m_path(modulePath(kind)) {
        // RTLD_NOW resolves every symbol at load time; if loading fails, m_module stays null and
        // the tests report dlerror.
        m_handle = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle) {
            void* marker = dlsym(m_handle, "MoravelixTestModuleMarker");
            // Each test module exports MoravelixTestModuleMarker, so an address inside it
            // identifies the module.
            m_module = ModuleFromAddress(marker);
        }
    }
    ~LoadedModule() {
        if (m_handle)
            dlclose(m_handle);
    }
    HMODULE module() const { return m_module; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    void* m_handle = nullptr;
    HMODULE m_module = nullptr;
};

std::string resourceBytes(HMODULE module, HRSRC res) {
    // The pointer and the size come from two separate calls on the same HRSRC.
    const void* data = LockResource(LoadResource(module, res));
    return std::string(static_cast<const char*>(data), SizeofResource(module, res));
}

TEST(ResourcesTest, FindsResourcesOfALoadedModuleByNameAndNumber) {
    LoadedModule m("full");
    ASSERT_NE(m.module(), nullptr) << dlerror();
    struct Case {
        const char* name;
        const char* type;
        const char* file;
    };
    // Names match without regard to case, RT_BITMAP and MAKEINTRESOURCEA(2) name the same type,
    // and #7 is the string form of id 7.
    const Case cases[] = {
        {"BLACK", RT_BITMAP, "black.bmp"},
        {"Black", RT_BITMAP, "black.bmp"},
        {"black", MAKEINTRESOURCEA(2), "black.bmp"},
        {"HAND", RT_CURSOR, "hand.cur"},
        {"hand", RT_CURSOR, "hand.cur"},
        {"#7", RT_RCDATA, "data file.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HRSRC res = FindResourceA(m.module(), c.name, c.type);
        ASSERT_NE(res, nullptr);
        EXPECT_EQ(resourceBytes(m.module(), res), testsupport::readFile(fixture(c.file)));
    }
    HRSRC byNumber = FindResourceA(m.module(), MAKEINTRESOURCEA(7), RT_RCDATA);
    ASSERT_NE(byNumber, nullptr);
    // The same resource found by number has the size of the data file fixture, 20 bytes.
    EXPECT_EQ(SizeofResource(m.module(), byNumber), 20u);

    EXPECT_EQ(FindResourceA(m.module(), "BLACK", RT_CURSOR), nullptr); // wrong type
    EXPECT_EQ(FindResourceA(m.module(), "WHITE", RT_BITMAP), nullptr);
    // A wrong type, an unknown name or an unknown id each give null.
    EXPECT_EQ(FindResourceA(m.module(), "#8", RT_RCDATA), nullptr);
}

TEST(ResourcesTest, ModuleWithoutResourcesHasNone) {
    LoadedModule m("none");
    ASSERT_NE(m.module(), nullptr) << dlerror();
    EXPECT_EQ(FindResourceA(m.module(), "BLACK", RT_BITMAP), nullptr);
    DWORD handle = 1;
    // A module without version data reports size 0 and clears the handle; the handle starts at 1
    // to prove it is written.
    EXPECT_EQ(GetFileVersionInfoSizeA(m.path().c_str(), &handle), 0u);
    EXPECT_EQ(handle, 0u);
}

TEST(ResourcesTest, NullModuleMeansTheProgram) {
    // A null module searches the running program, where greeting holds the same bytes as the data
    // file fixture.
    HRSRC res = FindResourceA(nullptr, "greeting", RT_RCDATA);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(resourceBytes(nullptr, res), testsupport::readFile(fixture("data file.txt")));
    // The program's own handle finds the same.
    HMODULE self = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(0, nullptr, &self));
    // The explicit program handle finds the same HRSRC, with the name in another case.
    EXPECT_EQ(FindResourceA(self, "GREETING", RT_RCDATA), res);
}

std::string queryText(const std::vector<BYTE>& block, const char* path) {
    void* value = nullptr;
    UINT len = 0;
    if (!VerQueryValueA(block.data(), path, &value, &len))
        return "<none>";
    // Text values end in a NUL, and the reported length includes it.
    EXPECT_EQ(len, std::strlen(static_cast<const char*>(value)) + 1);
    return static_cast<const char*>(value);
}

std::vector<BYTE> versionBlock(const std::string& file) {
    DWORD handle = 0;
    // The size comes first, then a buffer of that size; a zero size leaves the block empty, which
    // the callers check.
    DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
    std::vector<BYTE> block(size);
    if (size) {
        EXPECT_TRUE(GetFileVersionInfoA(file.c_str(), handle, size, block.data()));
    }
    return block;
}

TEST(ResourcesTest, VersionInformationIsReadFromTheFileOnDisk) {
    // The module is not loaded: only its file is read.
    std::vector<BYTE> block = versionBlock(modulePath("full"));
    ASSERT_FALSE(block.empty());
    void* value = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &len));
    ASSERT_EQ(len, 4u);
    const auto* words = static_cast<const WORD*>(value);
    // The two translation words 0x0407 and 0x04E4 form the key 040704E4 used in the StringFileInfo
    // paths below.
    EXPECT_EQ(words[0], 0x0407);
    EXPECT_EQ(words[1], 0x04E4);
    EXPECT_EQ(queryText(block, "\\StringFileInfo\\040704E4\\ProductVersion"), "2.5");
    EXPECT_EQ(queryText(block, "\\StringFileInfo\\040704E4\\FileVersion"), "2.5.0.17");
    // Query paths match without regard to case.
    EXPECT_EQ(queryText(block, "\\stringfileinfo\\040704e4\\companyname"), "VEK Software");
    // A language key that the translation does not list has no strings.
    EXPECT_EQ(queryText(block, "\\StringFileInfo\\040904E4\\FileVersion"), "<none>");
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &len));
    ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00020005u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000011u);
}

TEST(ResourcesTest, VersionWithoutProductVersion) {
    std::vector<BYTE> block = versionBlock(modulePath("fileversion"));
    ASSERT_FALSE(block.empty());
    void* value = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &len));
    EXPECT_EQ(static_cast<const WORD*>(value)[0], 0x0409);
    // 1200 is 0x04B0, which gives the key 040904B0.
    EXPECT_EQ(static_cast<const WORD*>(value)[1], 1200);
    EXPECT_EQ(queryText(block, "\\StringFileInfo\\040904B0\\ProductVersion"), "<none>");
    EXPECT_EQ(queryText(block, "\\StringFileInfo\\040904B0\\FileVersion"), "1.0.3.0");
}

TEST(ResourcesTest, FilesWithoutVersionInformation) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "text", "not a module");
    for (const std::string& file :
         {(dir / "text").string(), (dir / "missing").string(), fixture("black.bmp")}) {
        SCOPED_TRACE(file);
        DWORD handle = 0;
        EXPECT_EQ(GetFileVersionInfoSizeA(file.c_str(), &handle), 0u);
    }
}

TEST(ResourcesTest, ModuleFileNames) {
    LoadedModule m("full");
    ASSERT_NE(m.module(), nullptr);
    // The reported name is the canonical absolute path of the loaded file.
    EXPECT_EQ(ModuleFileName(m.module()), std::filesystem::canonical(m.path()).string());
    EXPECT_NE(ModuleFileName(m.module()).find("/libwin_resmodule_full.so"), std::string::npos);
    HMODULE byName = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(0, m.path().c_str(), &byName));
    EXPECT_EQ(byName, m.module());
    EXPECT_FALSE(GetModuleHandleExA(0, "libnot-loaded.so", &byName));
    char buf[8];
    // An 8-byte buffer takes 7 characters and the NUL; returning the full buffer size signals the
    // truncation.
    EXPECT_EQ(GetModuleFileNameA(m.module(), buf, sizeof buf), sizeof buf); // truncated
    EXPECT_EQ(std::strlen(buf), sizeof buf - 1);

    // The program: from null, from its handle and from an address inside it.
    const std::string program = ModuleFileName(nullptr);
    EXPECT_NE(program.find("win_ResourcesTest"), std::string::npos) << program;
    EXPECT_EQ(program.front(), '/');
    HMODULE fromCode = ModuleFromAddress(reinterpret_cast<const void*>(&modulePath));
    EXPECT_EQ(ModuleFileName(fromCode), program);
    HMODULE viaFlag = nullptr;
    // With this flag the name argument is read as an address, which gives the same module as
    // ModuleFromAddress.
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<const char*>(&modulePath), &viaFlag));
    EXPECT_EQ(viaFlag, fromCode);
    // The platform library is a module of its own.
    HMODULE platform = ModuleFromAddress(reinterpret_cast<const void*>(&FindResourceA));
    EXPECT_NE(platform, fromCode);
    EXPECT_NE(ModuleFileName(platform).find("libplatform_win.so"), std::string::npos);
}

} // namespace
