// The engine's answer "score#info#headers" as the spam test takes it apart
// (TVekSpamTest::ParseAnswer): any wide text either gives a score with "."
// as decimal separator or fails with a conversion error, and the three
// fields together are the answer again.
//
// Input: UTF-16 code units, two bytes each, little-endian (lone surrogates
// included).

#include "FuzzCheck.h"

#include "engine/SpamUtils.h"
#include "win/TextConv.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The test object asks for the engine wrapper, whose engine cannot be
    // created in an empty registry: the answer is all there is to read.
    std::string folder =
        (std::filesystem::temp_directory_path() / "moravelix-fuzz-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        std::abort();
    ::setenv("MAILHOST_REGISTRY", folder.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string answer;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        answer += static_cast<char16_t>(data[i] | data[i + 1] << 8);

    TVekSpamTest test;
    try {
        test.ParseAnswer(answer);
    } catch (const EConvertError&) {
        return 0;
    }
    FUZZ_CHECK(std::isfinite(test.Score()), "score " + std::to_string(test.Score()));
    const std::size_t first = answer.find(u'#');
    FUZZ_CHECK(first != std::u16string::npos && first > 0, "a score without its field");
    const std::u16string rest = answer.substr(first + 1);
    const std::size_t second = rest.find(u'#');
    if (second == std::u16string::npos) {
        FUZZ_CHECK(test.Info().empty() && test.Headers() == rest, "score#headers");
    } else {
        FUZZ_CHECK(test.Info() == WideToAnsi(rest.substr(0, second)), "the info field");
        FUZZ_CHECK(test.Headers() == rest.substr(second + 1), "the header field");
    }
    return 0;
}
