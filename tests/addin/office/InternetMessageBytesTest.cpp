// What reaches spamd of a stored message: the message is built for the spam
// test from the host's store (BuildInternetMessage) and tested through the
// registered engine component (TestMessage), which talks to a recording
// stand-in for spamd. Every byte of the file must arrive: 8-bit headers and
// bodies that are no UTF-8, NUL bytes, encoded MIME bodies as they stand.
// The test joins the message's lines with CR LF, so a file stored with LF
// line ends arrives with CR LF ones (spamd takes both alike), and a last
// line without line end gets one; a CR LF file arrives byte for byte.

#include "addin/office/OfficeFixture.h"

#include "engine/SpamUtils.h"

#include "FakeSpamd.h"
#include "win/Registry.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

using testsupport::FakeSpamd;

namespace {

void setServers(const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\VEK Software\\VekSpamAssassin", 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Servers", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

// The file with every line end made CR LF and a line end after the last
// line.
std::string withCrLf(const std::string& file) {
    std::string out;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] == '\n' && (i == 0 || file[i - 1] != '\r')) {
            out += '\r';
        }
        out += file[i];
    }
    if (!out.empty() && out.back() != '\n') {
        out += "\r\n";
    }
    return out;
}

class InternetMessageBytesTest : public OfficeFixture {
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

TEST_F(InternetMessageBytesTest, SpamdReceivesTheStoredFilesBytes) {
    FakeSpamd fake([](const FakeSpamd::Request& request) {
        if (request.head.rfind("PING ", 0) == 0) {
            return FakeSpamd::Response{"SPAMD/1.5 0 PONG\r\n"};
        }
        return FakeSpamd::Response{
            FakeSpamd::headersAnswer("Spam: False ; 1.5 / 5.0", "X-Spam-Flag: NO\r\n\r\n")};
    });
    setServers(fake.address().toString());
    // The engine wrapper of this process talks to the stand-in.
    TVekSpamAssassin* engine = TVekSpamAssassin::GetInstance();
    ASSERT_GT(engine->MaxSlots(), 0);

    struct Case {
        const char* file;
        bool crLfFile;
    };
    const Case cases[] = {
        {"latin1-spam.eml", false},     {"cp1252-ham.eml", true},
        {"nul-byte.eml", true},         {"truncated-utf8.eml", false},
        {"base64-html-spam.eml", true}, {"multipart-spam.eml", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = testsupport::readFixture(std::string("mail/raw/") + c.file);
        const std::string id = deliver(file);
        ASSERT_EQ(stored(id), file);
        std::unique_ptr<TInternetMessage> message = outlook().BuildInternetMessage(item(id));
        std::string info;
        std::u16string headers;
        EXPECT_DOUBLE_EQ(TestMessage(message.get(), info, headers), 15.0);
        ASSERT_FALSE(fake.requests().empty());
        const std::string received = fake.requests().back().body;
        EXPECT_EQ(received, withCrLf(file));
        if (c.crLfFile) {
            EXPECT_EQ(received, file);
        }
    }
}

} // namespace
