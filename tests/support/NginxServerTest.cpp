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

// A folder behind auth_basic with the log-ins AddLogIn wrote: refused without a log-in and with a
// wrong one, served with the right one; LogIns names the user each request sent, on its origin.
TEST(NginxServerTest, AnswersLogInsFromItsFileAndLogsTheirUsers)
{
    NginxServer nginx({"location /private/ { auth_basic \"Shows\"; auth_basic_user_file {logins}; }", ""});
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    nginx.Put("private/f.txt", "secret");
    nginx.AddLogIn("ann", "one");
    nginx.AddLogIn("bob", "two w@y");

    httplib::Client first("127.0.0.1", nginx.Port(0));
    EXPECT_EQ(first.Get("/private/f.txt")->status, 401);
    first.set_basic_auth("ann", "two w@y");
    EXPECT_EQ(first.Get("/private/f.txt")->status, 401);
    first.set_basic_auth("bob", "two w@y");
    const httplib::Result served = first.Get("/private/f.txt");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, "secret");
    httplib::Client second("127.0.0.1", nginx.Port(1));
    second.set_basic_auth("ann", "one");
    EXPECT_EQ(second.Get("/f.txt")->status, 404);

    const std::string p0 = std::to_string(nginx.Port(0)), p1 = std::to_string(nginx.Port(1));
    EXPECT_EQ(nginx.LogIns(), (std::vector<std::string>{p0 + " - /private/f.txt", p0 + " ann /private/f.txt",
                                                        p0 + " bob /private/f.txt", p1 + " ann /f.txt"}));
}
