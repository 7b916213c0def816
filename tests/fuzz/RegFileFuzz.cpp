// The reader of the registry's .reg files (winreg::ParseRegText), and the
// round trip through the writer: a tree read from any text is written and
// read back to the same tree, and written again to the same text.

#include "FuzzCheck.h"

#include "win/RegistryFile.h"

namespace {

const std::string kRoot = "HKEY_CURRENT_USER";

void checkSameTree(const winreg::RegKey& a, const winreg::RegKey& b, const std::string& path) {
    FUZZ_CHECK(a.name() == b.name(),
               path + ": key name " + fuzz::shown(a.name()) + " became " + fuzz::shown(b.name()));
    FUZZ_CHECK(a.values().size() == b.values().size(), path + ": number of values");
    for (std::size_t i = 0; i < a.values().size(); ++i) {
        const winreg::RegValue& va = a.values()[i];
        const winreg::RegValue& vb = b.values()[i];
        FUZZ_CHECK(va.name == vb.name && va.type == vb.type && va.data == vb.data,
                   path + ": value " + fuzz::shown(va.name));
    }
    // Every key comes back, also one with neither values nor sub-keys.
    FUZZ_CHECK(a.children().size() == b.children().size(), path + ": number of sub-keys");
    for (std::size_t i = 0; i < a.children().size(); ++i)
        checkSameTree(*a.children()[i], *b.children()[i], path + "\\" + a.children()[i]->name());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::asText(data, size);
    winreg::RegKey first;
    int line = 0;
    std::string what;
    if (!winreg::ParseRegText(text, kRoot, first, &line, &what)) {
        FUZZ_CHECK(line >= 1 && !what.empty(), "a failure names its line and reason");
        return 0;
    }
    const std::string written = winreg::FormatRegText(first, kRoot);
    winreg::RegKey second;
    FUZZ_CHECK(winreg::ParseRegText(written, kRoot, second, &line, &what),
               "the written text does not read back: line " + std::to_string(line) + ": " + what +
                   "\n" + fuzz::shown(written));
    checkSameTree(first, second, kRoot);
    FUZZ_CHECK(winreg::FormatRegText(second, kRoot) == written, "the text changed on a rewrite");
    return 0;
}
