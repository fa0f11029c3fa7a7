// Result codes of the device-sync plug-in contract. Every operation across the contract returns a
// signed 32-bit result: zero or positive is success, negative is failure. The values are part of the
// contract between the program and its plug-ins and never change.
#pragma once

#include <cstdint>

using HRESULT = std::int32_t;

constexpr HRESULT QYCode(std::uint32_t value) { return static_cast<HRESULT>(value); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = QYCode(0x80004001);
// Initialize: the plug-in cannot work on this computer; the host skips it for the run.
constexpr HRESULT E_NOINTERFACE = QYCode(0x80004002);
constexpr HRESULT E_POINTER = QYCode(0x80004003);
// A job stopped by Cancel.
constexpr HRESULT E_ABORT = QYCode(0x80004004);
constexpr HRESULT E_FAIL = QYCode(0x80004005);
constexpr HRESULT E_UNEXPECTED = QYCode(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = QYCode(0x8007000E);
// A null pointer, or a bad size or value.
constexpr HRESULT E_INVALIDARG = QYCode(0x80070057);
// A text did not fit the largest buffer a reader offers (QYGetText): the reader never uses a cut text.
constexpr HRESULT QY_E_TEXT_TOO_LONG = QYCode(0x800700CE);
// Synchronize: the device is not connected. The host treats this code alone as "wait for the device".
constexpr HRESULT QY_E_DEVICE_ABSENT = QYCode(0x80030006);
// Synchronize: the device has no folder for files of this kind.
constexpr HRESULT QY_E_NO_FOLDER = QYCode(0x80080004);
// Component layer: the class is not registered, or its module is not one the program may load.
constexpr HRESULT REGDB_E_CLASSNOTREG = QYCode(0x80040154);
// Component layer: the module does not offer the class.
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = QYCode(0x80040111);
// Component layer: the registry file cannot be written.
constexpr HRESULT SELFREG_E_CLASS = QYCode(0x80040201);

constexpr bool QYSucceeded(HRESULT hr) { return hr >= 0; }
constexpr bool QYFailed(HRESULT hr) { return hr < 0; }
// A failure result for a system error number (errno), in the family of 0x8007xxxx codes.
constexpr HRESULT QYResultFromErrno(int error)
{
    return error == 0 ? E_FAIL : QYCode(0x80070000u | (static_cast<std::uint32_t>(error) & 0xFFFFu));
}
