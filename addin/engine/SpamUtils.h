#pragma once

// The add-in's side of the spam engine.
//
// TVekSpamAssassin is the one wrapper per process around the engine
// component (IVekSpamAssassin): it sets "RES_NAMESERVERS" for the engine,
// creates the component and spreads the checks over the engine's check
// slots in turn. TVekSpamTest is one test of one message; TestMessage runs
// one and hands back the score (engine points times 10), the info text and
// the new header block.
//
// Threads: GetInstance, the setters, Initialize and Version run on the main
// thread; Check, TVekSpamTest and TestMessage on the scan threads, several
// at once (taking a slot is one locked step; SetSlotCount may run meanwhile).
// Errors are exceptions: an engine failure as the engine's own error
// (EOleException), a missing engine or slot as Exception, an answer whose
// score is no number as EConvertError.

#include "engine/InternetMessage.h"
#include "lib/VekSpamAssassin.h"

#include <atomic>
#include <mutex>
#include <string>

// The score of a test that gave no result.
constexpr double NoScore = -1000000.0;

class TVekSpamAssassin : public TObject {
public:
    // The one instance, created by the first call (on the main thread,
    // before any scan thread runs); it lives until the module is unloaded.
    static TVekSpamAssassin* GetInstance();

    // Prepares the environment and creates the engine component; every
    // error is dropped (the wrapper then has no engine or no slots).
    TVekSpamAssassin();
    ~TVekSpamAssassin() override;

    void SetInstallFolder(const std::string& Folder);
    void SetRulesFolder(const std::string& Folder);
    void SetUserPrefsFile(const std::string& FileName);
    void SetLocalTestsOnly(bool Value);
    void Initialize();
    std::string Version();

    // The number of slots used: Count, or the engine's MaxCheckSlots when
    // Count is larger; no lower bound.
    void SetSlotCount(int Count);

    // One check of Msg on the next slot. A slot number of 10 or more sends
    // nothing and leaves Answer as it was.
    void Check(const TInternetMessage* Msg, std::u16string& Answer);

    int MaxSlots() const { return FMaxSlots; }
    int SlotCount() const { return FSlotCount.load(); }

private:
    // The engine, or an exception when there is none.
    IVekSpamAssassin* Engine() const;
    int TakeSlot();

    ComPtr<IVekSpamAssassin> FEngine;
    int FMaxSlots = 0;
    std::atomic<int> FSlotCount{0};
    // guarded by FSlotLock
    std::mutex FSlotLock;
    int FNextSlot = 0;
};

class TVekSpamTest : public TObject {
public:
    TVekSpamTest();

    // Runs the test: fills Score, Info and Headers, or raises.
    void Run(const TInternetMessage* Msg);

    double Score() const { return FScore; }
    const std::string& Info() const { return FInfo; }
    const std::u16string& Headers() const { return FHeaders; }

    // Takes an engine answer "score#info#headers" apart (Run's steps 2-4);
    // raises EConvertError when the score text is not a "." number.
    void ParseAnswer(const std::u16string& Answer);

private:
    TVekSpamAssassin* FEngine;
    double FScore = 0.0;
    std::string FInfo;
    std::u16string FHeaders;
};

// One spam test of Msg: the score (engine points times 10); Info and
// Headers receive the answer's other two fields (both empty when the test
// raises).
double TestMessage(const TInternetMessage* Msg, std::string& Info, std::u16string& Headers);
