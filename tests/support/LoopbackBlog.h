// A blog on a loopback server as "Blog It!" finds it: its page announces its RSD document, whose
// "blogger" entry names the MetaWeblog interface at /xmlrpc with the blog id 5. The test serves
// /xmlrpc itself (BlogPostedAnswer, a failure, ...).
#pragma once

#include <string>

#include "support/HttpTestServer.h"

namespace quillet::test {

inline void ServeBlogDiscovery(HttpTestServer& blog)
{
    blog.Serve("/", {.body = "<html><head><link rel=\"EditURI\" type=\"application/rsd+xml\" href=\"/rsd.xml\"></head></html>",
                     .contentType = "text/html"});
    blog.Serve("/rsd.xml", {.body = "<rsd><service><apis><api name=\"blogger\" blogID=\"5\" apiLink=\"" +
                                    blog.Url("/xmlrpc") + "\"/></apis></service></rsd>",
                            .contentType = "text/xml"});
}

// The interface's answer to a call that went through (a post published, a location added).
inline const std::string BlogPostedAnswer =
    "<?xml version=\"1.0\"?><methodResponse><params><param><value><boolean>1</boolean>"
    "</value></param></params></methodResponse>";

} // namespace quillet::test
