// spamd's answers (SpamdReply): any bytes are taken apart without harm, and
// an answer found complete stays complete, with the same parts, once the
// daemon has closed the connection.

#include "FuzzCheck.h"

#include "spamengine/SpamdReply.h"

using spamengine::SpamdReply;

// The same bytes are parsed twice: once as if more could still arrive on the connection, and once
// as if spamd had closed it. The two readings are then compared.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view answer = fuzz::asText(data, size);
    SpamdReply open, closed;
    std::string openError, closedError;
    const auto openState = SpamdReply::parse(answer, false, &open, &openError);
    const auto closedState = SpamdReply::parse(answer, true, &closed, &closedError);
    // After the close no further bytes can come, so the closed parse must decide: Complete or
    // Failed, never Incomplete.
    FUZZ_CHECK(closedState != SpamdReply::State::Incomplete,
               "a closed connection leaves the answer undecided: " + fuzz::shown(answer));
    if (openState == SpamdReply::State::Failed || closedState == SpamdReply::State::Failed) {
        // Only one reason is looked at. It is the open parse's reason when that parse failed,
        // otherwise the closed parse's.
        FUZZ_CHECK(!(openState == SpamdReply::State::Failed ? openError : closedError).empty(),
                   "a failure without a reason");
    }
    // An answer found complete before the close must read the same once the close is known. Its
    // code, message, spam line, score, threshold and content all have to match.
    if (openState == SpamdReply::State::Complete) {
        FUZZ_CHECK(closedState == SpamdReply::State::Complete,
                   "complete while open, not when closed: " + closedError);
        FUZZ_CHECK(open.code() == closed.code() && open.message() == closed.message() &&
                       open.hasSpamLine() == closed.hasSpamLine() &&
                       open.isSpam() == closed.isSpam() && open.score() == closed.score() &&
                       open.threshold() == closed.threshold() && open.content() == closed.content(),
                   "the parts differ");
        (void)spamengine::rulesFromHeaderBlock(open.content());
        (void)SpamdReply::exitCodeText(open.code());
    }
    return 0;
}
