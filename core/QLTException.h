// The program's own exceptions. Each carries one message text; the classes differ only by type, so
// that handlers can tell them apart. Thrown by value, caught by reference.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Exception.h"

class CQLTException : public CException {
public:
    explicit CQLTException(std::string message) : CException(std::move(message)) {}
};

// Storage failures. Built from a text, or from a context and the database library's exception,
// whose message is then "<context>: <library message>".
class CQLTDatabaseException : public CQLTException {
public:
    explicit CQLTDatabaseException(std::string message) : CQLTException(std::move(message)) {}
    CQLTDatabaseException(const std::string& context, const std::exception& cause)
        : CQLTException(context + ": " + cause.what()) {}
};

class CXMLDocException : public CQLTException {
public:
    using CQLTException::CQLTException;
};

// A failure of a call to the online service: the service's fault (its fault string and code), or
// a refused argument (code -1, nothing was sent).
class CXMLRPCException : public CQLTException {
public:
    CXMLRPCException(std::string message, int32_t code) : CQLTException(std::move(message)), m_code(code) {}
    int32_t GetCode() const { return m_code; }

private:
    int32_t m_code;
};

class CDownloadException : public CQLTException {
public:
    using CQLTException::CQLTException;
};

// An HTTP transfer's failure. With a code above 0 the message is "<text>: Code: [<code>]."; the code
// (an HTTP status or 0) is kept.
class CHTTPDownloadException : public CDownloadException {
public:
    explicit CHTTPDownloadException(std::string message) : CDownloadException(std::move(message)) {}
    CHTTPDownloadException(const std::string& text, int code)
        : CDownloadException(code > 0 ? text + ": Code: [" + std::to_string(code) + "]." : text), m_code(code) {}
    int GetCode() const { return m_code; }

private:
    int m_code = 0;
};

class CBitTorrentException : public CDownloadException {
public:
    using CDownloadException::CDownloadException;
};

class CMediaPlayerException : public CQLTException {
public:
    using CQLTException::CQLTException;
};
