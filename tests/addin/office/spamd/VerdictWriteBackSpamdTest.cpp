// The engine's header block written back into the stored message, through
// the add-in's road (BuildInternetMessage, TestMessage through the
// registered engine component and SpamAssassin's real spamd,
// WriteTransportHeaders), for messages whose senders put odd lines into
// their header section: spamd hands those lines back, and the verdict must
// be written all the same.

#include "addin/office/OfficeFixture.h"

#include "engine/SpamUtils.h"

#include "spamengine/PrivateSpamd.h"
#include "win/Registry.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Scores short messages whose header section holds one odd line, then writes the engine's header
// block back into the stored message. SetUp registers the engine component from its module. The
// test starts a private spamd with one child and puts its socket into the "Servers" registry value
// through this helper, which stores the string with its terminating NUL. For each line it delivers
// the message, builds and scores it, and hands the returned headers to WriteTransportHeaders. The
// stored result must then carry X-Spam-Status, still contain the sender's line unchanged, and end
// with the original body.
void setServers(const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\VEK Software\\VekSpamAssassin", 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Servers", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

class VerdictWriteBackSpamdTest : public OfficeFixture {
protected:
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

TEST_F(VerdictWriteBackSpamdTest, OddHeaderLinesOfTheSenderDoNotStopTheVerdict) {
    // The daemon lives for the whole test body and serves every case.
    spamengine::PrivateSpamd spamd;
    spamengine::PrivateSpamdSettings settings;
    settings.maxChildren = 1;
    settings.localTestsOnly = true;
    settings.userPrefsFile = m_env.homeDir() / ".spamassassin" / "user_prefs";
    std::string error;
    ASSERT_TRUE(spamd.ensureRunning(settings, &error)) << error;
    setServers(spamd.socketPath().string());
    ASSERT_GT(TVekSpamAssassin::GetInstance()->MaxSlots(), 0);

    // The first line is built with an explicit length of 18 because a plain literal would end at
    // the embedded NUL; 9 for "Subject: ", 4 for "nul ", 1 NUL, 4 for "here".
    const std::string lines[] = {std::string("Subject: nul \0here", 18), "Subject: cr \rhere",
                                 "not a header line", "Bad Name: x"};
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        // The leading CRLF ends the header section, so the odd line sits between From and To,
        // above the body.
        const std::string body = "\r\nHello Bob.\r\n";
        const std::string id =
            deliver("From: a@example.org\r\n" + line + "\r\nTo: b@example.org\r\n" + body);
        std::unique_ptr<TInternetMessage> message = outlook().BuildInternetMessage(item(id));
        std::string info;
        std::u16string headers;
        // The score is not checked; only the header block in headers is used.
        TestMessage(message.get(), info, headers);
        ComPtr<_MailItem> mail = mailItem(id);
        ASSERT_TRUE(mail);
        outlook().WriteTransportHeaders(mail, headers);
        const std::string now = stored(id);
        EXPECT_NE(now.find("X-Spam-Status: "), std::string::npos);
        // The sender's line must survive byte for byte, between its own CRLFs.
        EXPECT_NE(now.find("\r\n" + line + "\r\n"), std::string::npos);
        // The header block is written into the header section only, so the stored message still
        // ends with the exact body bytes.
        EXPECT_EQ(now.substr(now.size() - body.size()), body);
    }
}

} // namespace
