/*
 * Checks how ProcessHeaders reads the header list into the message's named fields and how
 * HeaderValue finds a field by name.
 */
#include "engine/InternetMessage.h"

#include <gtest/gtest.h>

TEST(InternetMessageTest, ProcessHeadersReadsUnfoldedFieldsWithoutRegardToCase) {
    TInternetMessage msg;
    msg.Headers()->SetText("Received: from a\r\n\tby b\r\n"
                           "subject: Minutes of the\r\n  garden club\r\n"
                           "From: Maria <maria@example.org>\r\n"
                           "To: reader@example.org\r\n"
                           "Message-Id: <1@x>\r\n"
                           "Subject: second subject is ignored\r\n"
                           "\r\n");
    // A Subject line in the body must not be read as a header.
    msg.Body()->SetText("Subject: in the body\r\n");
    msg.ProcessHeaders();
    // The fold's CR LF and leading blanks become one space, so "Minutes of the" and "garden club"
    // join.
    EXPECT_EQ(msg.Subject(), "Minutes of the garden club");
    EXPECT_EQ(msg.From(), "Maria <maria@example.org>");
    EXPECT_EQ(msg.Recipients(), "reader@example.org");
    EXPECT_EQ(msg.MsgId(), "<1@x>");
    EXPECT_EQ(msg.Date(), "");
    EXPECT_EQ(msg.HeaderValue("RECEIVED"), "from a by b");
    // A continuation line is no field name of its own.
    EXPECT_EQ(msg.HeaderValue("by b"), "");
}
