// SpamAssassin's judgement of a stored message through the add-in's road
// (BuildInternetMessage on the host's store, TestMessage through the
// registered engine component) equals spamc's on the same file, for 8-bit
// headers and bodies that are no UTF-8, a NUL byte, a cut-off UTF-8
// sequence, and encoded MIME bodies. Both ask the same private spamd.

#include "addin/office/OfficeFixture.h"

#include "engine/SpamUtils.h"

#include "spamengine/PrivateSpamd.h"
#include "win/Registry.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// Checks the add-in's score for each raw fixture against the score spamc prints for the same file.
// SetUp loads the engine module and calls its DllRegisterServer so the engine component can be
// created. The test then starts a private spamd and writes its socket path as the "Servers"
// registry value so the engine talks to that daemon. For each case it delivers the bytes into the
// host store, builds the message, scores it with TestMessage, and runs spamc on the file. The two
// scores are compared, and the case's rule must appear in the rule list. environ is handed to
// posix_spawnp so spamc inherits this process's environment, PATH included.
extern char** environ;

namespace {

// Creates or opens the key under HKEY_CURRENT_USER and stores value as a REG_SZ; the size counts
// the terminating NUL. A failed create only returns early from this helper, so the caller goes on.
void setServers(const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\VEK Software\\VekSpamAssassin", 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Servers", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

// spamc -c on a file: its "score/threshold" line.
std::string spamcScore(const std::filesystem::path& socket, const std::filesystem::path& file,
                       const std::filesystem::path& work) {
    // One output file in the work directory serves every case; O_TRUNC below empties it before
    // each run.
    const std::string out = (work / "spamc.out").string();
    // -U selects spamd's Unix socket and -c asks only for the "score/threshold" line.
    std::vector<std::string> args = {"spamc", "-U", socket.string(), "-c"};
    std::vector<char*> argv;
    // argv points into the strings in args, so args must live until the spawn has happened.
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads the fixture on stdin and writes its answer to the output file on stdout.
    posix_spawn_file_actions_addopen(&actions, 0, file.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "spamc", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The empty string makes the caller's search for '/' fail, which reports the case.
    if (spawned != 0) {
        ADD_FAILURE() << "spamc cannot be started";
        return {};
    }
    int status = 0;
    // Waiting makes sure spamc has finished writing before the file is read; its exit status is
    // not looked at.
    waitpid(pid, &status, 0);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    return line;
}

class InternetMessageSpamdTest : public OfficeFixture {
protected:
    // RTLD_NOW resolves every symbol at load, so a module with unresolved references fails here
    // with dlerror's text and not later in the test.
    void SetUp() override {
        OfficeFixture::SetUp();
        const char* bin = std::getenv("MORAVELIX_BIN_DIR");
        const auto module =
            std::filesystem::path(bin != nullptr ? bin : ".") / "VekSpamAssassin.so";
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        auto reg = reinterpret_cast<DllRegisterServerFunc>(::dlsym(handle, "DllRegisterServer"));
        ASSERT_EQ(reg(), S_OK);
    }
};

TEST_F(InternetMessageSpamdTest, ScoresEqualSpamcsOnTheStoredFiles) {
    spamengine::PrivateSpamd spamd;
    spamengine::PrivateSpamdSettings settings;
    // localTestsOnly keeps network tests out, so the add-in and spamc see the same rules fire on
    // the same bytes.
    settings.maxChildren = 2;
    settings.localTestsOnly = true;
    settings.userPrefsFile = m_env.homeDir() / ".spamassassin" / "user_prefs";
    std::string error;
    ASSERT_TRUE(spamd.ensureRunning(settings, &error)) << error;
    const std::filesystem::path socket = spamd.socketPath();
    // Both the engine and spamcScore use this one socket, so both ask the same daemon.
    setServers(socket.string());
    TVekSpamAssassin* engine = TVekSpamAssassin::GetInstance();
    // No message is tested until the engine reports at least one slot.
    ASSERT_GT(engine->MaxSlots(), 0);

    struct Case {
        const char* file;
        const char* rule; // a rule that fires only when the test sees the bytes
    };
    const Case cases[] = {
        {"latin1-spam.eml", "SUBJ_ILLEGAL_CHARS"},
        {"cp1252-ham.eml", "SUBJECT_NEEDS_ENCODING"},
        {"nul-byte.eml", "NULL_IN_BODY"},
        {"truncated-utf8.eml", "SUBJ_ILLEGAL_CHARS"},
        {"base64-html-spam.eml", "DRUGS_ERECTILE"},
        {"multipart-spam.eml", "ADVANCE_FEE_5_NEW_MONEY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path file =
            testsupport::fixturePath(std::string("mail/raw/") + c.file);
        // The same fixture bytes go into the store that spamc later reads from the file on disk.
        const std::string id = deliver(testsupport::readFixture(std::string("mail/raw/") + c.file));
        std::unique_ptr<TInternetMessage> message = outlook().BuildInternetMessage(item(id));
        std::string info;
        std::u16string headers;
        // TestMessage fills info with the comma-separated rule names and headers with the header
        // block; only the score and info are checked here.
        const double score = TestMessage(message.get(), info, headers);

        const std::string spamc = spamcScore(socket, file, m_env.root().path());
        const auto slash = spamc.find('/');
        ASSERT_NE(slash, std::string::npos) << spamc;
        // The engine's score is ten times spamc's, e.g. "5.3/5.0" gives slash 3, substr "5.3",
        // expected 53.
        const double expected = std::stod(spamc.substr(0, slash)) * 10.0;
        EXPECT_NEAR(score, expected, 1e-9) << "rules: " << info << "; spamc: " << spamc;
        // Wrapping both sides in commas matches whole names only, so SUBJ_ILLEGAL_CHARS cannot
        // match inside a longer rule name, and first and last entries are found too.
        EXPECT_NE(("," + info + ",").find(std::string(",") + c.rule + ","), std::string::npos)
            << info;
    }
}

} // namespace
