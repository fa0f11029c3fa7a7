// XML-RPC calls to the online service: the request document (CXMLRPCDoc) and the transport
// (XMLRPCCall), one synchronous POST per call.
//
//   CXMLRPCDoc request("quillet.login_user");
//   request.AddString(userId);
//   request.AddString(passwordHash);
//   CXMLDoc response;
//   XMLRPCCall(settings.GetXmlRpcURL(), request, response);   // throws on every failure
//   ... read the result from response ...
//
// The request is a "methodCall" document: a CR LF text node, "methodName", then "params", which holds
// a CR LF text node and, for each parameter in the order added, a "param" followed by a CR LF text
// node. Each "param" holds one "value" with one typed element ("string", "boolean" or "struct"); a
// struct's "member"s each hold "name", "value" (with "string" or "dateTime.iso8601") and a CR LF text
// node. The document is posted as UTF-8 text ("Content-Type: text/xml").
#pragma once

#include <cstdint>
#include <string>

#include "core/XMLDoc.h"
#include "platform/Time.h"

class CXMLRPCDoc : public CXMLDoc {
public:
    // A request for the method (the name is sent character for character) with no parameters.
    explicit CXMLRPCDoc(const std::string& methodName);
    ~CXMLRPCDoc() override;

    // Each appends one parameter. Throws CXMLDocException "Missing params node for XML-RPC
    // document." when the document has lost its "params" element.
    void AddString(const std::string& text);
    // A string parameter whose text travels as CDATA (CXMLNode::AppendCData): the service reads back
    // exactly `text`, whatever markup it holds.
    void AddCDataString(const std::string& text);
    // "1" for true, "0" for false.
    void AddBoolean(bool flag);
    // An empty "struct" parameter; members are then added to the returned element.
    CXMLNode AddStruct();

    // Members of a struct that AddStruct returned.
    void AddStringMember(CXMLNode structElement, const std::string& name, const std::string& text);
    // The time in UTC as "%Y%m%dT%H:%M:%SZ" (20070305T14:02:09Z); empty when the time has no calendar
    // date.
    void AddDateMember(CXMLNode structElement, const std::string& name, CTime time);

    // The text a dateTime.iso8601 value carries for the time.
    static std::string FormatDateTime(CTime time);

private:
    // A new "param" at the end of "params" holding "value" with an element of `type`; returns it.
    CXMLNode AddParam(const std::string& type);
    // A new "member" at the end of the struct holding "name" and "value" with an element of `type`.
    static CXMLNode AddMember(CXMLNode structElement, const std::string& name, const std::string& type);
};

// Posts the request to the service's endpoint `url` (http or https) with the program's user agent
// and proxy settings, and loads the "methodResponse" that comes back into `response`. `user` and
// `password` (may be null) log in to the HTTP server. Throws:
// - CXMLRPCException with the fault's faultString and faultCode (0 when the fault has none) when the
//   answer is a fault;
// - CHTTPException "Invalid URL [<url>]." for a URL that cannot be parsed;
// - CHTTPException "HTTP Error for URL [<url>]: <reason>..." for a failed connection, a status other
//   than 200 (its code is the status), an answer that is not XML (the parser's reason, code 0) and a
//   fault whose members carry no typed value.
// The URL is never shown with its user:password part.
void XMLRPCCall(const std::string& url, const CXMLRPCDoc& request, CXMLDoc& response, const char* user = nullptr,
                const char* password = nullptr);
