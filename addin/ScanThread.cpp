/*
 * Runs one message's spam test on a pool worker. Execute joins the multithreaded COM apartment,
 * passes the owned copy to TestMessage and keeps the result in the thread's fields for the
 * readers.
 */
#include "ScanThread.h"

#include "engine/SpamUtils.h"
#include "util/VekTrace.h"

#include "com/ComApi.h"

VCL_IMPLEMENT_CLASS(TScanThread)

TScanThread::TScanThread(std::unique_ptr<TInternetMessage> Message, std::u16string EntryID)
    : FMessage(std::move(Message)), FEntryID(std::move(EntryID)), FScore(NoScore) {}

void TScanThread::Execute() {
    inherited::Execute();
    if (Terminated()) {
        return;
    }
    // SUCCEEDED also counts S_FALSE (apartment already joined), and each such call needs its own
    // CoUninitialize; a failed join needs none.
    const bool joined = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    // The copy goes and the apartment is left whatever the test did; its
    // exception then ends the thread.
    struct Leave {
        TScanThread* thread;
        bool joined;
        ~Leave() {
            const bool traced = VekTrace::Enabled();
            // The end time is taken before the copy is freed, so test-end does not include the
            // freeing.
            const auto ended = traced ? VekTrace::Clock::now() : VekTrace::Clock::time_point();
            thread->FMessage.reset();
            if (joined) {
                CoUninitialize();
            }
            if (traced) {
                VekTrace::Event("copy-freed", thread->FEntryID);
                VekTrace::Event("test-end", thread->FEntryID, ended);
            }
        }
    } leave{this, joined};
    FScore = TestMessage(FMessage.get(), FInfo, FHeaders);
}
