/*
 * Tests the engine wrapper TVekSpamAssassin and the answer parser TVekSpamTest against FakeEngine,
 * which SetUp registers as the class object of the engine component. Each wrapper a test builds
 * creates FakeEngine objects through FakeFactory. All of them write into the shared g_script under
 * its lock: the Check<k> slot used, the text sent, and the other member calls. g_script's answer
 * function supplies each Check result, so a test can script scores or errors. The tests cover
 * answer parsing, slot rotation and its limits, failure without slots or engine, how the message
 * text is built, when the nameserver is set, TestMessage, and concurrent checks.
 */
#include "engine/SpamUtils.h"

#include "support/TestEnvironment.h"
#include "util/VekUtils.h"
#include "vcl/ComObj.h"
#include "vcl/DispatchTable.h"
#include "vcl/SysUtils.h"
#include "win/TextConv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What the scripted engine saw and how it answers; shared by every engine
// object the fake factory makes.
struct EngineScript {
    // Dispatch handlers run on whichever thread calls Check, so they and reset take this lock
    // before touching the fields below.
    std::mutex lock;
    // What the MaxCheckSlots property reports; tests that need another count call reset before
    // building a wrapper, and MaxSlots then shows that count.
    int maxCheckSlots = 10;
    std::vector<int> slots;            // Check<k> in call order
    std::vector<std::u16string> texts; // their messages
    std::vector<std::string> calls;    // the other members
    std::string nameserversAtCreation = "(unset)";
    // Default result of every Check<k>: score 1.0, info "info", headers "H: v". Tests replace it
    // to script other results or to throw.
    std::function<std::u16string(int)> answer = [](int) { return u"1.0#info#H: v"; };

    // Restores the default answer as well; nameserversAtCreation is left alone, since FakeFactory
    // overwrites it on every creation.
    void reset(int slots) {
        std::lock_guard guard(lock);
        maxCheckSlots = slots;
        this->slots.clear();
        texts.clear();
        calls.clear();
        answer = [](int) { return u"1.0#info#H: v"; };
    }
};

EngineScript g_script;

class FakeEngine final : public ComObject<IVekSpamAssassin> {
public:
    FakeEngine() {
        // Builds a handler that only logs the member's name into g_script.calls and reports
        // success.
        const auto record = [](const char* name) {
            return [name](TDispParams&) {
                std::lock_guard guard(g_script.lock);
                g_script.calls.push_back(name);
                return OleVariant(true);
            };
        };
        m_table.Method("SetInstallFolder", record("SetInstallFolder"), {},
                       DISPID_VekSpamAssassin_SetInstallFolder);
        m_table.Method("Initialize", record("Initialize"), {}, DISPID_VekSpamAssassin_Initialize);
        m_table.Property(
            "MaxCheckSlots",
            [](TDispParams&) {
                // Reported as a 2-byte integer (VT_I2), so the count is narrowed to SHORT.
                VARIANT v;
                v.vt = VT_I2;
                v.iVal = static_cast<SHORT>(g_script.maxCheckSlots);
                return OleVariant(std::move(v));
            },
            {}, DISPID_VekSpamAssassin_MaxCheckSlots);
        m_table.Property(
            "Version", [](TDispParams&) { return OleVariant(u"4.0.1"); }, {},
            DISPID_VekSpamAssassin_Version);
        // Only Check0 to Check9 exist, even when maxCheckSlots is higher; the test with 12 slots
        // depends on this.
        for (int k = 0; k < 10; ++k) {
            m_table.Method(
                "Check" + std::to_string(k),
                [k](TDispParams& p) {
                    // The answer function is copied under the lock and called after the lock is
                    // released, so an answer that throws leaves the lock free.
                    std::function<std::u16string(int)> answer;
                    {
                        std::lock_guard guard(g_script.lock);
                        g_script.slots.push_back(k);
                        // Argument 0 is the message text the wrapper built; the text test compares
                        // these.
                        g_script.texts.push_back(p.Value(0).AsWideString());
                        answer = g_script.answer;
                    }
                    return OleVariant(answer(k));
                },
                {}, DISPID_VekSpamAssassin_Check0 + k);
        }
    }
    TDISPATCH_FORWARD(m_table)

private:
    TDispatchTable m_table;
};

class FakeFactory final : public ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        // Read when the wrapper creates the engine, so the nameserver test can tell whether the
        // variable was set before creation.
        const char* dns = std::getenv("RES_NAMESERVERS");
        g_script.nameserversAtCreation = dns ? dns : "(unset)";
        // Each creation gives a new FakeEngine; all of them share g_script.
        return MakeComObject<FakeEngine>()->QueryInterface(iid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// Fills the header and body lists line by line without calling ProcessHeaders, so the lists hold
// exactly the given lines.
std::unique_ptr<TInternetMessage> Message(std::vector<std::string> headers,
                                          std::vector<std::string> body) {
    auto msg = std::make_unique<TInternetMessage>();
    for (const auto& line : headers) {
        msg->Headers()->Add(line);
    }
    for (const auto& line : body) {
        msg->Body()->Add(line);
    }
    return msg;
}

} // namespace

class SpamUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ::unsetenv("RES_NAMESERVERS");
        g_script.reset(10);
        ComPtr<FakeFactory> factory = MakeComObject<FakeFactory>();
        // With this registration every TVekSpamAssassin built in a test creates FakeEngine
        // objects; TearDown revokes it by m_cookie.
        ASSERT_EQ(CoRegisterClassObject(CLASS_VekSpamAssassinControl, factory->GetUnknown(),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie),
                  S_OK);
    }
    void TearDown() override {
        CoRevokeClassObject(m_cookie);
        CoUninitialize();
    }
    // Runs count checks of one small message and returns the slots they used, clearing the record
    // so the next step of a case starts empty.
    std::vector<int> SlotsOfChecks(TVekSpamAssassin& engine, int count) {
        auto msg = Message({"A: b", ""}, {"x"});
        for (int i = 0; i < count; ++i) {
            std::u16string answer;
            engine.Check(msg.get(), answer);
        }
        std::lock_guard guard(g_script.lock);
        auto slots = g_script.slots;
        g_script.slots.clear();
        return slots;
    }

    testsupport::IsolatedEnvironment m_env;
    DWORD m_cookie = 0;
};

TEST_F(SpamUtilsTest, AnswersAreTakenApartWithAPointAlways) {
    struct Case {
        const char16_t* answer;
        bool ok;
        double score;
        const char* info;
        const char16_t* headers;
    };
    // The score is ten times the number before the first '#': 5.2 gives 52.0. Text up to the
    // second '#' is the info, and the rest, further '#' included, is the headers. "7#only" has one
    // '#', so its info is empty and "only" is the headers. A comma decimal, an empty answer or a
    // missing number throws EConvertError.
    static const Case cases[] = {
        {u"5.2#abc#X-Flag: yes", true, 52.0, "abc", u"X-Flag: yes"},
        {u"-1.5#x#a#b", true, -15.0, "x", u"a#b"},
        {u"7#only", true, 70.0, "", u"only"},
        {u"1000.0#GTUBE#Subject: x\r\n\r\n", true, 10000.0, "GTUBE", u"Subject: x\r\n\r\n"},
        {u"0.0##", true, 0.0, "", u""},
        {u"", false, 0, "", u""},
        {u"abc", false, 0, "", u""},
        {u"5,2#x#y", false, 0, "", u""},
        {u"#x#y", false, 0, "", u""},
    };
    // The user's regional separator never counts.
    for (const char separator : {'.', ','}) {
        // FormatSettings is process-wide, so it is restored after each separator.
        const char saved = FormatSettings.DecimalSeparator;
        FormatSettings.DecimalSeparator = separator;
        for (const auto& c : cases) {
            SCOPED_TRACE(WideToAnsi(c.answer) + " with separator " + separator);
            TVekSpamTest test;
            if (!c.ok) {
                EXPECT_THROW(test.ParseAnswer(c.answer), EConvertError);
                continue;
            }
            test.ParseAnswer(c.answer);
            EXPECT_DOUBLE_EQ(test.Score(), c.score);
            EXPECT_EQ(test.Info(), c.info);
            EXPECT_EQ(test.Headers(), c.headers);
        }
        FormatSettings.DecimalSeparator = saved;
    }
}

TEST_F(SpamUtilsTest, SlotsRotateAtTheCountInUse) {
    struct Case {
        const char* name;
        int maxSlots;
        std::vector<std::pair<int, int>> steps; // SetSlotCount (or -99: none), then checks
        std::vector<int> slots;
        int slotCount;
    };
    // In "capped at the maximum", SetSlotCount(20) with 10 slots offered gives a count of 10, so
    // the eleventh check wraps to slot 0. In "lowered midway", the first three checks use slots 0
    // to 2, so the next slot is 3.
    static const Case cases[] = {
        {"all offered slots", 4, {{-99, 6}}, {0, 1, 2, 3, 0, 1}, 4},
        {"two of four", 4, {{2, 4}}, {0, 1, 0, 1}, 2},
        {"capped at the maximum", 10, {{20, 11}}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, 10},
        // Lowered while at slot 3: that slot is still used, then it wraps.
        {"lowered midway", 4, {{-99, 3}, {2, 3}}, {0, 1, 2, 3, 0, 1}, 2},
        {"one slot", 10, {{1, 3}}, {0, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new script and a new wrapper per case restart the rotation at slot 0 and make MaxSlots
        // read the case's count.
        g_script.reset(c.maxSlots);
        TVekSpamAssassin engine;
        EXPECT_EQ(engine.MaxSlots(), c.maxSlots);
        std::vector<int> used;
        for (const auto& [count, checks] : c.steps) {
            if (count != -99) {
                engine.SetSlotCount(count);
            }
            const auto slots = SlotsOfChecks(engine, checks);
            used.insert(used.end(), slots.begin(), slots.end());
        }
        EXPECT_EQ(used, c.slots);
        EXPECT_EQ(engine.SlotCount(), c.slotCount);
    }
}

TEST_F(SpamUtilsTest, NoSlotsOrNoEngineMakeEveryCheckFailWithoutSending) {
    TVekSpamAssassin engine;
    // With zero slots Check throws before any engine call and leaves answer as it was.
    engine.SetSlotCount(0);
    auto msg = Message({"A: b"}, {"x"});
    std::u16string answer = u"before";
    EXPECT_THROW(engine.Check(msg.get(), answer), Exception);
    EXPECT_EQ(answer, u"before");
    EXPECT_TRUE(g_script.slots.empty());

    // Without a registered engine the wrapper has neither engine nor slots.
    CoRevokeClassObject(m_cookie);
    m_cookie = 0;
    // Every member that needs the engine throws, and MaxSlots reads 0.
    TVekSpamAssassin none;
    EXPECT_EQ(none.MaxSlots(), 0);
    EXPECT_THROW(none.Check(msg.get(), answer), Exception);
    EXPECT_THROW(none.Initialize(), Exception);
    EXPECT_THROW(none.Version(), Exception);
    EXPECT_THROW(none.SetLocalTestsOnly(true), Exception);
}

TEST_F(SpamUtilsTest, SlotsOfTenAndMoreSendNothingAndTheTestFails) {
    // The engine offers 12 slots but has only Check0 to Check9.
    g_script.reset(12);
    TVekSpamAssassin engine;
    for (int i = 0; i < 10; ++i) {
        std::u16string answer;
        engine.Check(Message({}, {"x"}).get(), answer);
        EXPECT_EQ(answer, u"1.0#info#H: v");
    }
    // Slots 10 and 11 reach no Check member: answer keeps its value and no slot is recorded.
    for (int slot : {10, 11}) {
        SCOPED_TRACE(slot);
        std::u16string answer = u"kept";
        engine.Check(Message({}, {"x"}).get(), answer);
        EXPECT_EQ(answer, u"kept");
        TVekSpamTest test;
        EXPECT_THROW(test.ParseAnswer(u""), EConvertError) << "an empty answer is no score";
    }
    // Twelve checks, of which ten were sent.
    EXPECT_EQ(g_script.slots.size(), 10u);
}

TEST_F(SpamUtilsTest, TextIsHeaderLinesThenBodyLinesEachWithCrLf) {
    TVekSpamAssassin engine;
    std::u16string answer;
    // The empty header line of the first message gives the blank line before the body. The second
    // has none, so its body follows at once, and its trailing empty body line adds one more CR LF.
    engine.Check(Message({"From: a@b.example", "Subject: Grüße", ""}, {"Hi"}).get(), answer);
    engine.Check(Message({"X: 1"}, {"body", ""}).get(), answer);
    ASSERT_EQ(g_script.texts.size(), 2u);
    EXPECT_EQ(g_script.texts[0], u"From: a@b.example\r\nSubject: Grüße\r\n\r\nHi\r\n");
    EXPECT_EQ(g_script.texts[1], u"X: 1\r\nbody\r\n\r\n") << "no line is put between the lists";
}

TEST_F(SpamUtilsTest, NameserverIsSetBeforeTheEngineIsCreated) {
    TVekSpamAssassin engine;
    // SetUp unset RES_NAMESERVERS, so a match means the wrapper set it to GetDnsServer's value
    // before FakeFactory made the engine.
    EXPECT_EQ(g_script.nameserversAtCreation, GetDnsServer());
    EXPECT_EQ(engine.Version(), "4.0.1");
    engine.SetInstallFolder("/opt/moravelix/");
    engine.Initialize();
    // Both calls reach the engine in order; Version is a property handler and is not recorded.
    EXPECT_EQ(g_script.calls, (std::vector<std::string>{"SetInstallFolder", "Initialize"}));
}

TEST_F(SpamUtilsTest, TestMessageHandsBackTheResultsOrTheEnginesError) {
    std::string info = "old";
    std::u16string headers = u"old";
    // The result is 52.0 from 5.2, as in the parse test.
    g_script.answer = [](int) { return u"5.2#BAYES_99#X-Spam-Flag: YES"; };
    const double score = TestMessage(Message({"A: b", ""}, {"x"}).get(), info, headers);
    EXPECT_DOUBLE_EQ(score, 52.0);
    EXPECT_EQ(info, "BAYES_99");
    EXPECT_EQ(headers, u"X-Spam-Flag: YES");

    // The engine's error reaches the caller as an Exception whose message contains the engine's
    // text, and info and headers are emptied rather than left at "BAYES_99" and its header.
    g_script.answer = [](int) -> std::u16string { throw Exception("spamd is not running"); };
    try {
        TestMessage(Message({}, {"x"}).get(), info, headers);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("spamd is not running"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(info, "");
    EXPECT_EQ(headers, u"");
}

TEST_F(SpamUtilsTest, ConcurrentChecksShareTheSlotsEvenly) {
    TVekSpamAssassin engine;
    // Six threads times 50 checks make 300 checks over three rotating slots; the expectation is
    // exactly 100 for each slot.
    engine.SetSlotCount(3);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&engine] {
            // Each worker joins the multithreaded apartment before using the shared wrapper.
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            for (int i = 0; i < 50; ++i) {
                std::u16string answer;
                engine.Check(Message({}, {"x"}).get(), answer);
            }
            CoUninitialize();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::map<int, int> uses;
    // Read without the lock, since all threads have joined.
    for (int slot : g_script.slots) {
        ++uses[slot];
    }
    EXPECT_EQ(uses, (std::map<int, int>{{0, 100}, {1, 100}, {2, 100}}));
}
