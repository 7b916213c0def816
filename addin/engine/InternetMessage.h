#pragma once

// TInternetMessage: an internet mail message as lists of text lines, the
// header lines and the body lines, and the header fields read from the
// header lines (as the internet-message component of the class library's
// network pack offers it).
//
// The mail program's conversion fills Headers and Body on its own thread,
// then calls ProcessHeaders; the spam test only reads the two lists. The
// message owns both lists. Not synchronised: one thread at a time.

#include "vcl/StringList.h"

#include <memory>
#include <string>

class TInternetMessage : public TObject {
public:
    TInternetMessage();
    ~TInternetMessage() override;

    TStringList* Headers() const { return FHeaders.get(); }
    TStringList* Body() const { return FBody.get(); }

    // Reads the fields below from the header lines (folded lines joined).
    void ProcessHeaders();

    // The value of the first header field of that name (without regard to
    // case), unfolded and without surrounding blanks; "" when absent.
    std::string HeaderValue(const std::string& Name) const;

    const std::string& Subject() const { return FSubject; }
    const std::string& From() const { return FFrom; }
    const std::string& Recipients() const { return FRecipients; }
    const std::string& Date() const { return FDate; }
    const std::string& MsgId() const { return FMsgId; }
    const std::string& ContentType() const { return FContentType; }

private:
    std::unique_ptr<TStringList> FHeaders;
    std::unique_ptr<TStringList> FBody;
    std::string FSubject;
    std::string FFrom;
    std::string FRecipients;
    std::string FDate;
    std::string FMsgId;
    std::string FContentType;
};
