/*
 * Wraps the spam engine component in one process-wide object and runs single-message tests through
 * it. The constructor sets the resolver's environment, creates the component and reads its slot
 * maximum; the other calls go by dispatch ID through a late-bound variant, and Engine raises when
 * creation failed. Check takes the next slot under a lock and sends the message to that slot's
 * method, and TVekSpamTest splits the answer into score, info and headers.
 */
#include "engine/SpamUtils.h"

#include "util/VekUtils.h"
#include "vcl/ComObj.h"
#include "vcl/OleVariant.h"
#include "vcl/SysUtils.h"
#include "win/TextConv.h"

#include <cstdlib>
#include <memory>

namespace {

OleVariant AsVariant(IVekSpamAssassin* engine) {
    // The engine is called through its dispatch interface, so each call below goes by dispatch ID.
    return OleVariant(static_cast<IDispatch*>(engine));
}

} // namespace

TVekSpamAssassin* TVekSpamAssassin::GetInstance() {
    // No lock: the first call comes from the main thread before any scan
    // thread exists.
    static std::unique_ptr<TVekSpamAssassin> instance;
    if (!instance) {
        instance = std::make_unique<TVekSpamAssassin>();
    }
    return instance.get();
}

TVekSpamAssassin::TVekSpamAssassin() {
    try {
        // The engine's resolver reads its DNS server from the environment,
        // so it must be there before the component exists.
        const std::string dns = GetDnsServer();
        ::setenv("RES_NAMESERVERS", dns.c_str(), 1);
        OleCheck(CoVekSpamAssassinControl::Create(FEngine.ReleaseAndGetAddressOf()));
        FNextSlot = 0;
        // Both the maximum and the count in use start at the engine's value; SetSlotCount never
        // sets the count above it.
        const int slots = AsVariant(FEngine.Get())
                              .Invoke(DISPID_VekSpamAssassin_MaxCheckSlots, DISPATCH_PROPERTYGET)
                              .AsInteger();
        FMaxSlots = slots;
        FSlotCount = slots;
    } catch (...) {
        // Dropped: the wrapper is left without engine or without slots, and
        // later calls say so.
    }
}

TVekSpamAssassin::~TVekSpamAssassin() = default;

IVekSpamAssassin* TVekSpamAssassin::Engine() const {
    if (!FEngine) {
        throw Exception("The spam engine component is not available");
    }
    return FEngine.Get();
}

void TVekSpamAssassin::SetInstallFolder(const std::string& Folder) {
    AsVariant(Engine()).Invoke(DISPID_VekSpamAssassin_SetInstallFolder, DISPATCH_METHOD,
                               {OleVariant(AnsiToWide(Folder))});
}

void TVekSpamAssassin::SetRulesFolder(const std::string& Folder) {
    AsVariant(Engine()).Invoke(DISPID_VekSpamAssassin_SetRulesFolder, DISPATCH_METHOD,
                               {OleVariant(AnsiToWide(Folder))});
}

void TVekSpamAssassin::SetUserPrefsFile(const std::string& FileName) {
    AsVariant(Engine()).Invoke(DISPID_VekSpamAssassin_SetUserPrefsFile, DISPATCH_METHOD,
                               {OleVariant(AnsiToWide(FileName))});
}

void TVekSpamAssassin::SetLocalTestsOnly(bool Value) {
    AsVariant(Engine()).Invoke(DISPID_VekSpamAssassin_SetLocalTestsOnly, DISPATCH_METHOD,
                               {OleVariant(Value)});
}

void TVekSpamAssassin::Initialize() {
    AsVariant(Engine()).Invoke(DISPID_VekSpamAssassin_Initialize, DISPATCH_METHOD);
}

std::string TVekSpamAssassin::Version() {
    return WideToAnsi(AsVariant(Engine())
                          .Invoke(DISPID_VekSpamAssassin_Version, DISPATCH_PROPERTYGET)
                          .AsWideString());
}

void TVekSpamAssassin::SetSlotCount(int Count) {
    FSlotCount = Count > FMaxSlots ? FMaxSlots : Count;
}

int TVekSpamAssassin::TakeSlot() {
    std::lock_guard lock(FSlotLock);
    // Read once, so the zero test and the wrap use the same value while SetSlotCount may change
    // it.
    const int count = FSlotCount.load();
    if (count == 0) {
        throw Exception("The spam engine has no check slot");
    }
    // The stored slot is used as it is; only the next one wraps at the
    // current count.
    const int slot = FNextSlot;
    // Example: count 3 gives 0, 1, 2, 0; if the count drops to 2 while 2 is stored, 2 is handed
    // out and the next is (2 + 1) % 2 = 1.
    FNextSlot = (slot + 1) % count;
    return slot;
}

void TVekSpamAssassin::Check(const TInternetMessage* Msg, std::u16string& Answer) {
    const int slot = TakeSlot();
    const std::u16string text = AnsiToWide(Msg->Headers()->Text() + Msg->Body()->Text());
    if (slot >= 0 && slot < VekSpamAssassinSlotLimit) {
        // Each slot has its own dispatch ID, Check0 plus the slot number, so checks on different
        // slots go to different methods.
        Answer =
            AsVariant(Engine())
                .Invoke(DISPID_VekSpamAssassin_Check0 + slot, DISPATCH_METHOD, {OleVariant(text)})
                .AsWideString();
    }
}

TVekSpamTest::TVekSpamTest() : FEngine(TVekSpamAssassin::GetInstance()) {}

void TVekSpamTest::Run(const TInternetMessage* Msg) {
    std::u16string Answer;
    FEngine->Check(Msg, Answer);
    ParseAnswer(Answer);
}

void TVekSpamTest::ParseAnswer(const std::u16string& Answer) {
    // The text before the first '#' is the score, read with '.' as the decimal point whatever the
    // locale; example: "5.2#..." gives 52.0.
    const auto p = Answer.find(u'#');
    const std::u16string scoreText =
        p == std::u16string::npos ? std::u16string() : Answer.substr(0, p);
    FScore = StrToFloat(WideToAnsi(scoreText), InvariantFormatSettings()) * 10.0;

    // The info runs to the next '#' and the headers take all after it, further '#' included; with
    // no second '#', the info is empty and the whole rest is headers.
    const std::u16string rest = p == std::u16string::npos ? Answer : Answer.substr(p + 1);
    const auto q = rest.find(u'#');
    if (q == std::u16string::npos) {
        FInfo.clear();
        FHeaders = rest;
    } else {
        FInfo = WideToAnsi(rest.substr(0, q));
        FHeaders = rest.substr(q + 1);
    }
}

double TestMessage(const TInternetMessage* Msg, std::string& Info, std::u16string& Headers) {
    // Cleared first, so a test that raises leaves both empty.
    Info.clear();
    Headers.clear();
    TVekSpamTest test;
    test.Run(Msg);
    Info = test.Info();
    Headers = test.Headers();
    return test.Score();
}
