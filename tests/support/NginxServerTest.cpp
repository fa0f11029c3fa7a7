#include "support/NginxServer.h"

#include <httplib.h>

#include <gtest/gtest.h>

using namespace quillet::test;

// Two origins of one nginx: a redirect carries nginx's own page and a Location that names the other
// origin's port; a file answers a Range with its part; the log records each answer.
TEST(NginxServerTest, AnswersAsARealHostWithRedirectPagesAndRanges)
{
    NginxServer nginx({"location = /old { return 302 http://127.0.0.1:{port1}/f.bin; }", ""});
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    nginx.Put("f.bin", "0123456789");

    httplib::Client first("127.0.0.1", nginx.Port(0));
    const httplib::Result moved = first.Get("/old");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 302);
    EXPECT_EQ(moved->get_header_value("Location"), nginx.Url("/f.bin", 1));
    EXPECT_NE(moved->body.find("<title>302 Found</title>"), std::string::npos) << moved->body;

    httplib::Client second("127.0.0.1", nginx.Port(1));
    const httplib::Result part = second.Get("/f.bin", {{"Range", "bytes=4-"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, "456789");

    EXPECT_EQ(nginx.Hits("/old"), 1u);
    ASSERT_EQ(nginx.Requests().size(), 2u);
    EXPECT_EQ(nginx.Requests()[1], "206 GET /f.bin range=bytes=4- sent=6");
}
