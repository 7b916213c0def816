#pragma once

// TScanThread: the spam test of one message on a worker thread of the
// add-in's pool. It owns an internet copy of the message, made on the mail
// program's thread, and knows the message only by its EntryID: it never
// touches the mail program's objects. The result (score, info, new header
// block) stays in the thread's fields, which the add-in reads on the mail
// program's thread when the pool reports the thread's end.
//
// Ownership: created suspended and handed to the pool, which starts it; it
// frees itself after its termination notification (TVekThread). Threads:
// the constructor and the readers run on the main thread (the readers only
// once the thread has ended), Execute on the worker. Errors: an exception
// of the test ends Execute and is kept as the thread's FatalException; the
// score then stays NoScore.

#include "engine/InternetMessage.h"
#include "util/VekThread.h"

#include <memory>
#include <string>

class TScanThread : public TVekThread {
    VCL_CLASS(TScanThread, TVekThread)
public:
    // Takes ownership of Message.
    TScanThread(std::unique_ptr<TInternetMessage> Message, std::u16string EntryID);

    const std::u16string& EntryID() const { return FEntryID; }
    // The engine's score times 10; NoScore when the test gave no result.
    double Score() const { return FScore; }
    const std::string& Info() const { return FInfo; }
    const std::u16string& Headers() const { return FHeaders; }

protected:
    void Execute() override;

private:
    std::unique_ptr<TInternetMessage> FMessage;
    std::u16string FEntryID;
    double FScore;
    std::string FInfo;
    std::u16string FHeaders;
};
