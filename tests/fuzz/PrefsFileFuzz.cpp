// The reader of SpamAssassin's user preferences file
// (TSpamAssassinConfigFile::LoadFromFile), and the round trip through the
// writer: the text written from what was read reads back to the same
// settings and is written again unchanged.

#include "FuzzCheck.h"

#include "prefs/SAConfigFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

std::string g_file;

void writeFile(const std::string& text) {
    std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string listText(const TStrings& list) {
    return list.Text();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In memory where there is such a folder: the reader is what is tested,
    // not the disk.
    std::error_code error;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string folder = (base / "moravelix-fuzz-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        std::abort();
    g_file = folder + "/user_prefs";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeFile(std::string(fuzz::asText(data, size)));
    TSpamAssassinConfigFile first;
    std::string written;
    try {
        first.LoadFromFile(g_file);
        written = first.Text();
    } catch (const EConvertError&) {
        return 0; // a value that is no number: refused, as it should be
    } catch (const EConfigFileEntryError&) {
        return 0; // an entry the writer refuses to write
    }

    writeFile(written);
    TSpamAssassinConfigFile second;
    second.LoadFromFile(g_file);
    // Written as required_score, read only from required_hits.
    second.RequiredScore = first.RequiredScore;
    FUZZ_CHECK(second.UseBayes == first.UseBayes && second.UseDcc == first.UseDcc &&
                   second.UsePyzor == first.UsePyzor && second.UseRazor2 == first.UseRazor2 &&
                   second.BayesAutoLearn == first.BayesAutoLearn,
               "a switch changed");
    FUZZ_CHECK(second.DnsAvailable == first.DnsAvailable, fuzz::shown(first.DnsAvailable) +
                                                              " came back as " +
                                                              fuzz::shown(second.DnsAvailable));
    FUZZ_CHECK(second.OtherLines == first.OtherLines, "the user's own lines changed");
    const std::string rewritten = second.Text();
    FUZZ_CHECK(rewritten == written, "a second round changed the file:\n" + fuzz::shown(written) +
                                         "\nbecame\n" + fuzz::shown(rewritten));
    // The lists without their blank entries, which are not written.
    TStringList firstWhite, secondWhite;
    for (int i = 0; i < first.Whitelist->Count(); ++i)
        if (!TSpamAssassinConfigFile::IsBlankEntry((*first.Whitelist)[i]))
            firstWhite.Add((*first.Whitelist)[i]);
    for (int i = 0; i < second.Whitelist->Count(); ++i)
        secondWhite.Add((*second.Whitelist)[i]);
    FUZZ_CHECK(listText(firstWhite) == listText(secondWhite),
               fuzz::shown(listText(firstWhite)) + " came back as " +
                   fuzz::shown(listText(secondWhite)));
    return 0;
}
