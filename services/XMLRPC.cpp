#include "services/XMLRPC.h"

#include <climits>
#include <ctime>
#include <stdexcept>

#include "core/HttpHelpers.h"

namespace {

const char* const kLineBreak = "\r\n";

// A fault member whose value holds no typed element: the answer is not one this client can read.
class MalformedFault : public std::runtime_error {
public:
    MalformedFault() : std::runtime_error("The service's fault carries a value without a type.") {}
};

// The text of the typed element inside a fault member's "value" (whitespace between elements is not
// content). A value without a typed element is malformed.
std::string TypedValueText(const CXMLNode& value)
{
    for (CXMLNode child : value.GetChildren()) {
        if (child.IsElement())
            return child.GetText();
    }
    throw MalformedFault();
}

// An optional sign and decimal digits, up to the first other character; 0 without digits.
int32_t ParseFaultCode(const std::string& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            break;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Throws the CXMLRPCException of a "methodResponse/fault" when the response is one.
void ThrowFault(const CXMLDoc& response)
{
    if (!response.HasRoot())
        return;
    CXMLNode fault = response.SelectSingleNode("/methodResponse/fault");
    if (!fault)
        return;
    std::string message;
    int32_t code = 0;
    for (CXMLNode member : fault.SelectNodes("value/struct/member")) {
        const std::string name = member.SelectSingleNode("name").GetText();
        CXMLNode value = member.SelectSingleNode("value");
        if (name == "faultCode")
            code = ParseFaultCode(TypedValueText(value));
        else if (name == "faultString")
            message = TypedValueText(value);
    }
    throw CXMLRPCException(message, code);
}

} // namespace

CXMLRPCDoc::CXMLRPCDoc(const std::string& methodName)
{
    CXMLNode call = SetRootElement("methodCall");
    call.AppendText(kLineBreak);
    call.AppendElement("methodName").SetText(methodName);
    call.AppendElement("params").AppendText(kLineBreak);
}

CXMLRPCDoc::~CXMLRPCDoc() = default;

CXMLNode CXMLRPCDoc::AddParam(const std::string& type)
{
    CXMLNode params = HasRoot() ? SelectSingleNode("/methodCall/params") : CXMLNode();
    if (!params)
        throw CXMLDocException("Missing params node for XML-RPC document.");
    CXMLNode typed = params.AppendElement("param").AppendElement("value").AppendElement(type);
    params.AppendText(kLineBreak);
    return typed;
}

void CXMLRPCDoc::AddString(const std::string& text) { AddParam("string").SetText(text); }

void CXMLRPCDoc::AddCDataString(const std::string& text) { AddParam("string").AppendCData(text); }

void CXMLRPCDoc::AddBoolean(bool flag) { AddParam("boolean").SetText(flag ? "1" : "0"); }

CXMLNode CXMLRPCDoc::AddStruct() { return AddParam("struct"); }

CXMLNode CXMLRPCDoc::AddMember(CXMLNode structElement, const std::string& name, const std::string& type)
{
    CXMLNode member = structElement.AppendElement("member");
    member.AppendElement("name").SetText(name);
    CXMLNode typed = member.AppendElement("value").AppendElement(type);
    member.AppendText(kLineBreak);
    return typed;
}

void CXMLRPCDoc::AddStringMember(CXMLNode structElement, const std::string& name, const std::string& text)
{
    AddMember(structElement, name, "string").SetText(text);
}

void CXMLRPCDoc::AddDateMember(CXMLNode structElement, const std::string& name, CTime time)
{
    AddMember(structElement, name, "dateTime.iso8601").SetText(FormatDateTime(time));
}

std::string CXMLRPCDoc::FormatDateTime(CTime time)
{
    std::tm tm{};
    if (!time.GetGmtTm(tm))
        return {};
    return time.FormatGmt("%Y%m%dT%H:%M:%SZ");
}

void XMLRPCCall(const std::string& url, const CXMLRPCDoc& request, CXMLDoc& response, const char* user,
                const char* password)
{
    std::string answer;
    // The helper throws its own CHTTPException for the URL, the connection and the status.
    HTTPPost(url, "text/xml", request.GetXML(), answer, user, password);
    try {
        // The answer's bytes as the server sent them: its encoding declaration decides.
        response.LoadBytes(answer);
        ThrowFault(response);
    } catch (const CXMLRPCException&) {
        throw;
    } catch (...) {
        RethrowAsHttpException(url);
    }
}
