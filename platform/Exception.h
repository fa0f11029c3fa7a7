// The framework's exception family, in our own form: exceptions are thrown by value and caught by
// reference (never as heap pointers), and every one carries a message that GetErrorMessage returns.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// Root of every exception the program's own layers throw (the "framework exception").
class CException : public std::exception {
public:
    CException() = default;
    explicit CException(std::string message) : m_message(std::move(message)) {}
    ~CException() override = default;

    // Copies the message into `text`; returns false when the exception has no message to give.
    virtual bool GetErrorMessage(std::string& text) const
    {
        text = m_message;
        return true;
    }
    // The message text.
    const std::string& GetMessage() const { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

protected:
    std::string m_message;
};

// A failure of the internet layer, with the layer's error code (an HTTP status or a transfer error).
class CInternetException : public CException {
public:
    explicit CInternetException(uint32_t error, std::string message = {})
        : CException(std::move(message)), m_dwError(error) {}
    uint32_t m_dwError;
};

// A file-system failure, with the system's errno value.
class CFileException : public CException {
public:
    CFileException(int error, std::string message) : CException(std::move(message)), m_error(error) {}
    int m_error;
};
