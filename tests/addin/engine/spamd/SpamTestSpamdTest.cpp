/*
 * Runs a GTUBE message and a plain message through the real engine module. It loads
 * VekSpamAssassin.so from the test binary's folder, registers its component, and configures the
 * singleton wrapper inside an isolated home. It then tests each message three times on its own
 * thread, both threads at once. The spam scores must be 10000, GTUBE's 1000 times ten, and the
 * plain scores must stay below 50. The spam thread's info and headers must be GTUBE's own.
 */
#include "engine/SpamUtils.h"

#include "support/SourceTree.h"
#include "support/TestEnvironment.h"
#include "win/TextConv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <thread>

namespace {

// The message as the mail program's conversion gives it: the header block
// (ending with its empty line) and the body, as lines.
std::unique_ptr<TInternetMessage> FixtureMessage(const std::string& name) {
    const std::string text = testsupport::readFixture("mail/" + name);
    // split is the index of the blank line's CR LF pair. The headers take the text through the
    // last header's CR LF (split + 2), and the body starts after all four bytes.
    const auto split = text.find("\r\n\r\n");
    auto msg = std::make_unique<TInternetMessage>();
    msg->Headers()->SetText(text.substr(0, split + 2));
    // The empty line marks the end of the header block, as in the mail program's list.
    msg->Headers()->Add("");
    msg->Body()->SetText(text.substr(split + 4));
    msg->ProcessHeaders();
    return msg;
}

} // namespace

// The whole road of a spam test: the wrapper creates the registered engine
// component, which starts a private spamd; the scan threads' TestMessage.
TEST(SpamTestSpamdTest, GtubeGivesTenThousandAndTwoThreadsTheirOwnResults) {
    testsupport::IsolatedEnvironment env;
    // The main thread stays apartment-threaded; each scan thread joins the multithreaded apartment
    // itself.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const auto module =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "VekSpamAssassin.so";
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto reg = reinterpret_cast<DllRegisterServerFunc>(::dlsym(handle, "DllRegisterServer"));
    ASSERT_EQ(reg(), S_OK);

    TVekSpamAssassin* engine = TVekSpamAssassin::GetInstance();
    ASSERT_EQ(engine->MaxSlots(), 10);
    engine->SetInstallFolder(env.homeDir().string() + "/");
    engine->SetRulesFolder(env.homeDir().string() + "/rules");
    engine->SetUserPrefsFile(env.homeDir().string() + "/.spamassassin/user_prefs");
    engine->SetLocalTestsOnly(true);
    engine->Initialize();
    EXPECT_EQ(engine->Version(), "4.0.1");
    // Two slots, one for each scan thread.
    engine->SetSlotCount(2);

    const auto gtube = FixtureMessage("gtube.eml");
    const auto plain = FixtureMessage("plain.eml");
    double spamScores[3] = {};
    double hamScores[3] = {};
    std::string spamInfo;
    std::u16string spamHeaders;
    std::thread spam([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // Each thread writes into its own score array; spamInfo and spamHeaders keep the last spam
        // result.
        for (double& score : spamScores) {
            score = TestMessage(gtube.get(), spamInfo, spamHeaders);
        }
        CoUninitialize();
    });
    std::thread ham([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        std::string info;
        std::u16string headers;
        for (double& score : hamScores) {
            score = TestMessage(plain.get(), info, headers);
        }
        CoUninitialize();
    });
    spam.join();
    ham.join();
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(spamScores[i], 10000.0);
        EXPECT_LT(hamScores[i], 50.0);
    }
    EXPECT_EQ(spamInfo, "GTUBE");
    const std::string headers = WideToAnsi(spamHeaders);
    EXPECT_EQ(headers.rfind("Return-Path: <offers@bulk-mailer.example>\r\n", 0), 0u) << headers;
    EXPECT_NE(headers.find("X-Spam-Flag: YES\r\n"), std::string::npos) << headers;
    // Matches the CoInitializeEx at the start.
    CoUninitialize();
}
