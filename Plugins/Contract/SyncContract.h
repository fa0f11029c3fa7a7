// The device-sync contract between the program (the host) and its plug-ins.
//
// A plug-in serves one kind of device: it converts a file when the device needs another format
// (Transcode) and puts it on the device (Synchronize). The host finds plug-ins by the component
// category DeviceSyncHandlerCategory (Plugins/Contract/ComponentLoader.h), creates one handler per
// sync task, fills a QYTranscodeInfo / QYSyncInfo object (created from the QYSync module by CLSID)
// for every job, and hands in a progress sink of its own (IQYProgress, IQYProgress2, IQYProgress3).
//
// Method order is part of the contract: the virtual functions are declared in the order of their
// method numbers (noted as "7:", "8:" ...; 0-2 are IQYUnknown's, 3-6 have no counterpart here).
// Strings cross as UTF-16 (char16_t) and are zero-terminated.
//
// Rules every implementation keeps:
//  1. String getters: the caller passes a buffer of at least nMaxChars units; the callee writes at
//     most nMaxChars units including the terminating zero (a longer text is cut to nMaxChars - 1 and
//     terminated). A null buffer or nMaxChars < 1 gives E_INVALIDARG and leaves the buffer untouched.
//     QYCopyToBuffer implements it; QYGetText (QYText.h) reads a whole text without cutting it.
//  2. String setters: a null pointer gives E_INVALIDARG; otherwise the object keeps its own copy.
//  3. GetTranscodeInfo / GetSyncInfo: S_OK with the current object and a reference added, or S_OK and
//     a null pointer when there is none; the caller releases what it got.
//  4. Initialize before any other use; Uninitialize once when the host is done with the instance.
//     E_NOINTERFACE from Initialize: the plug-in cannot work on this computer; the host skips it.
//  5. Transcode reads the input file name (and may read titles and video limits) and sets the output
//     file name: the input itself when no conversion is needed, else a new file that the host deletes
//     after a successful copy.
//  6. Synchronize reads the input file name and the titles, may set the output file name to the name
//     the file got on the device, and puts the file on the device.
//  7. Progress: Begin (or Begin3) once with the total in the plug-in's own unit, Progress (or
//     Progress3) with the units done, End (End2, End3) once. A plug-in may report Begin(0) and End
//     only, and then calls no Progress in between.
//  8. Failure: a negative result; a text may be put into the info's error message.
//  9. Synchronize returns QY_E_DEVICE_ABSENT when the device is not connected.
// 10. Cancel may come from another thread during Transcode/Synchronize; it asks the job to stop and
//     returns at once; S_OK when nothing runs.
// 11. GetDeviceName gives the name of the device served (the host's DeviceID); GetManufacturer the maker.
// 12. Reserved returns S_OK and is never called.
#pragma once

#include <cstdint>

#include "Plugins/Contract/QYUnknown.h"

// Component category of device-sync handlers {7EBD0766-B87A-4748-AE7C-4466D093D1BE}.
inline constexpr QYGUID DeviceSyncHandlerCategory = {0x7EBD0766, 0xB87A, 0x4748, {0xAE, 0x7C, 0x44, 0x66, 0xD0, 0x93, 0xD1, 0xBE}};

inline constexpr QYGUID IID_IQYSyncHandler = {0xD7163C8B, 0x0565, 0x45D2, {0x87, 0x61, 0x91, 0xD5, 0xCE, 0x2F, 0x93, 0x34}};
inline constexpr QYGUID IID_IQYTranscodeInfo = {0x84C5CA23, 0x44C5, 0x458B, {0x9E, 0x22, 0x06, 0x14, 0x59, 0xC7, 0x7C, 0xA0}};
inline constexpr QYGUID IID_IQYSyncInfo = {0x70D4288C, 0x3566, 0x46C5, {0x83, 0x47, 0xC7, 0xD6, 0x45, 0xE2, 0xE6, 0x2D}};
inline constexpr QYGUID IID_IQYProgress = {0x1DCB3A0C, 0x33ED, 0x11D3, {0x84, 0x70, 0x00, 0xC0, 0x4F, 0x79, 0xDB, 0xC0}};
inline constexpr QYGUID IID_IQYProgress2 = {0x3A43F550, 0xB383, 0x4E92, {0xB0, 0x4A, 0xE6, 0xBB, 0xC6, 0x60, 0xFE, 0xFC}};
inline constexpr QYGUID IID_IQYProgress3 = {0x21DE01CB, 0x3BB4, 0x4929, {0xB2, 0x1A, 0x17, 0xAF, 0x3F, 0x80, 0xF6, 0x58}};
// The plug-ins' own interfaces; they declare no methods of their own.
inline constexpr QYGUID IID_IPavaneHandler = {0xB32FC936, 0xEC01, 0x43F0, {0xB8, 0xDE, 0x50, 0x55, 0x2B, 0x58, 0xE9, 0xE3}};
inline constexpr QYGUID IID_IITessaryHandler = {0xAA9F3EBC, 0x2076, 0x4D6C, {0x8B, 0x08, 0xC9, 0x36, 0x75, 0x43, 0xBD, 0x5F}};

// Classes (module file in the program's plug-in folder, ProgIDs).
// Pavane.so: "Pavane.PavaneHandle.1" / "Pavane.PavaneHandler" (the versioned ProgID is one letter shorter).
inline constexpr QYGUID CLSID_PavaneHandler = {0x80DDEB31, 0xC5BA, 0x429D, {0xAF, 0xA9, 0x0C, 0xD7, 0x8F, 0x36, 0x80, 0xB0}};
// Tessary.so: "Tessary.ITessaryHandler.1" / "Tessary.ITessaryHandler".
inline constexpr QYGUID CLSID_ITessaryHandler = {0x34FCA3E5, 0x4916, 0x4ED9, {0x92, 0xDB, 0x61, 0x6F, 0xF5, 0x51, 0x10, 0xB6}};
// QYSync.so: "QYSync.QYTranscodeInfo.1" / "QYSync.QYTranscodeInfo".
inline constexpr QYGUID CLSID_QYTranscodeInfo = {0x3C7DFF94, 0x886A, 0x4575, {0x9C, 0xA0, 0xCD, 0x3E, 0x8D, 0xA1, 0x57, 0xA7}};
// QYSync.so: "QYSync.QYSyncInfo.1" / "QYSync.QYSyncInfo".
inline constexpr QYGUID CLSID_QYSyncInfo = {0xE4004070, 0x8284, 0x4BC4, {0xA7, 0x58, 0x92, 0xCD, 0xE3, 0x53, 0x5F, 0xDF}};

class IQYTranscodeInfo;
class IQYSyncInfo;

// The host's progress sink, version 1 (what Transcode and Synchronize are declared with).
class IQYProgress : public IQYUnknown {
public:
    // 3: the expected total, in the plug-in's own unit (0: unknown; then no Progress follows).
    virtual HRESULT Begin(std::uint32_t estimatedTicks) = 0;
    // 4: the units done so far.
    virtual HRESULT Progress(std::uint32_t ticks) = 0;
    // 5: the job has ended.
    virtual HRESULT End() = 0;

protected:
    ~IQYProgress() = default;
};

// Version 2: End with the job's result.
class IQYProgress2 : public IQYProgress {
public:
    // 6
    virtual HRESULT End2(HRESULT completion) = 0;

protected:
    ~IQYProgress2() = default;
};

// Version 3: 64-bit counts, an event identifier and a context pointer the sink does not look at.
class IQYProgress3 : public IQYProgress2 {
public:
    // 7
    virtual HRESULT Begin3(const QYGUID& eventId, std::uint64_t estimatedTicks, void* context) = 0;
    // 8
    virtual HRESULT Progress3(const QYGUID& eventId, std::uint64_t ticks, void* context) = 0;
    // 9
    virtual HRESULT End3(const QYGUID& eventId, HRESULT completion, void* context) = 0;

protected:
    ~IQYProgress3() = default;
};

// Implemented by every plug-in class, called by the host.
class IQYSyncHandler : public IQYUnknown {
public:
    virtual HRESULT Initialize() = 0;                                               // 7
    virtual HRESULT Uninitialize() = 0;                                             // 8
    virtual HRESULT Transcode(IQYTranscodeInfo* info, IQYProgress* progress) = 0;   // 9
    virtual HRESULT Synchronize(IQYSyncInfo* info, IQYProgress* progress) = 0;      // 10
    virtual HRESULT GetDeviceName(char16_t* buffer, std::int32_t nMaxChars) = 0;    // 11
    virtual HRESULT GetManufacturer(char16_t* buffer, std::int32_t nMaxChars) = 0;  // 12
    virtual HRESULT GetTranscodeInfo(IQYTranscodeInfo** info) = 0;                  // 13
    virtual HRESULT GetSyncInfo(IQYSyncInfo** info) = 0;                            // 14
    virtual HRESULT Cancel() = 0;                                                   // 15
    virtual HRESULT Reserved() = 0;                                                 // 16

protected:
    ~IQYSyncHandler() = default;
};

// The data of one transcode job (QYTranscodeInfo in QYSync.so). Defaults: bit rate 780288, frame
// rate 3000, video size 320 x 240, empty texts.
class IQYTranscodeInfo : public IQYUnknown {
public:
    virtual HRESULT GetInputFileName(char16_t* pwszFileName, std::int32_t nMaxChars) = 0;                 // 7
    virtual HRESULT SetInputFileName(const char16_t* pwszFileName) = 0;                                   // 8
    virtual HRESULT GetOutputFileName(char16_t* pwszFileName, std::int32_t nMaxChars) = 0;                // 9
    virtual HRESULT SetOutputFileName(const char16_t* pwszFileName) = 0;                                  // 10
    virtual HRESULT GetMaxBitrate(std::int32_t* pdwMaxBitrate) = 0;                                       // 11
    virtual HRESULT SetMaxBitrate(std::int32_t dwMaxBitrate) = 0;                                         // 12
    virtual HRESULT GetFrameRate(std::int32_t* pdwFrameRate) = 0;                                         // 13
    virtual HRESULT SetFrameRate(std::int32_t dwFrameRate) = 0;                                           // 14
    virtual HRESULT GetVideoSize(std::int32_t* plWidth, std::int32_t* plHeight) = 0;                      // 15
    // Width or height of 0 or less: E_INVALIDARG, nothing changes.
    virtual HRESULT SetVideoSize(std::int32_t lWidth, std::int32_t lHeight) = 0;                          // 16
    virtual HRESULT GetChannelTitle(char16_t* pszChannelTitleName, std::int32_t nMaxChars) = 0;           // 17
    virtual HRESULT SetChannelTitle(const char16_t* pszChannelTitleName) = 0;                             // 18
    virtual HRESULT GetItemTitle(char16_t* pwszFeedItemTitle, std::int32_t nMaxChars) = 0;                // 19
    virtual HRESULT SetItemTitle(const char16_t* pwszFeedItemTitle) = 0;                                  // 20
    virtual HRESULT GetErrorMessage(char16_t* pwszFeedErrorMessage, std::int32_t nMaxChars) = 0;          // 21
    virtual HRESULT SetErrorMessage(const char16_t* pwszFeedErrorMessage) = 0;                            // 22

protected:
    ~IQYTranscodeInfo() = default;
};

// The data of one copy job (QYSyncInfo in QYSync.so). The canonical name methods only check their
// pointer: nothing is stored, the getter leaves the buffer as it was.
class IQYSyncInfo : public IQYUnknown {
public:
    virtual HRESULT GetInputFileName(char16_t* pwszFileName, std::int32_t nMaxChars) = 0;                 // 7
    virtual HRESULT SetInputFileName(const char16_t* pwszFileName) = 0;                                   // 8
    virtual HRESULT GetOutputFileName(char16_t* pwszFileName, std::int32_t nMaxChars) = 0;                // 9
    virtual HRESULT SetOutputFileName(const char16_t* pwszFileName) = 0;                                  // 10
    virtual HRESULT GetDeviceCanonicalName(char16_t* pwszCanonicalName, std::int32_t nMaxChars) = 0;      // 11
    virtual HRESULT SetDeviceCanonicalName(const char16_t* pwszCanonicalName) = 0;                        // 12
    virtual HRESULT GetChannelTitle(char16_t* pszChannelTitleName, std::int32_t nMaxChars) = 0;           // 13
    virtual HRESULT SetChannelTitle(const char16_t* pszChannelTitleName) = 0;                             // 14
    virtual HRESULT GetItemTitle(char16_t* pwszFeedItemTitle, std::int32_t nMaxChars) = 0;                // 15
    virtual HRESULT SetItemTitle(const char16_t* pwszFeedItemTitle) = 0;                                  // 16
    virtual HRESULT GetErrorMessage(char16_t* pwszFeedErrorMessage, std::int32_t nMaxChars) = 0;          // 17
    virtual HRESULT SetErrorMessage(const char16_t* pwszFeedErrorMessage) = 0;                            // 18

protected:
    ~IQYSyncInfo() = default;
};
