// File, shell and identifier helpers shared by every subsystem: new GUIDs and their text form,
// file existence and size, copying, moving and deleting files without any user interface,
// opening documents and URLs with the user's programs, and telling URLs from file names.
// They hold no state and may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

struct QLTGuid {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
};

// Service types of GetUrlServiceType.
enum UrlServiceType : int {
    URL_SERVICE_FTP = 1,
    URL_SERVICE_GOPHER = 2,
    URL_SERVICE_HTTP = 3,
    URL_SERVICE_UNKNOWN = 0x1000,
    URL_SERVICE_FILE = 0x1001,
    URL_SERVICE_AFS = 0x1002,
    URL_SERVICE_MAILTO = 0x1003,
    URL_SERVICE_MID = 0x1004,
    URL_SERVICE_CID = 0x1005,
    URL_SERVICE_NEWS = 0x1006,
    URL_SERVICE_NNTP = 0x1007,
    URL_SERVICE_PROSPERO = 0x1008,
    URL_SERVICE_TELNET = 0x1009,
    URL_SERVICE_WAIS = 0x100A,
    URL_SERVICE_HTTPS = 0x100B,
};

// A new random (version 4) GUID from the system's random source; all zeros if it fails.
QLTGuid NewGuid();
// NewGuid as 32 lower-case hexadecimal digits without separators.
std::string NewGuidText();

// True when the path names an existing file or folder.
bool FileExists(const std::string& path);
// The size of the file; -1 when it cannot be opened, 0 when its size cannot be read.
int64_t GetFileSize64(const std::string& path);
// Copies the file; false when the target exists or the copy fails (no partial target stays), with
// errno saying why.
bool CopyFileNoReplace(const std::string& source, const std::string& target);
// Moves one file, replacing an existing target, also across file systems.
bool MoveFileSilently(const std::string& source, const std::string& target);
// Renames one file within its file system, never replacing anything at the target: the check and
// the move are one step (where the file system cannot do that, a hard link then removal of the
// source). False when it did not move; errno is then EEXIST when the target was there.
bool MoveFileNoReplace(const std::string& source, const std::string& target);
// The stored data (the database, the index, the channel lists, their marker files and folders) is the
// user's alone: the group's and others' permissions are taken away (and a file's execute and special
// bits), whatever mode it was made with. The owner's are never added: a read-only file stays read-only.
// False when the path is missing or its mode could not be set.
bool MakeOwnerOnly(const std::string& path);
// MakeOwnerOnly of the folder and of every folder and file inside it, at any depth. Symbolic links
// inside are neither followed nor changed. False when the folder is missing, or when something in it
// could not be read or set.
bool MakeTreeOwnerOnly(const std::string& folder);
// Moves one file to the trash. Where the file's file system keeps no trash (tmpfs), the file is
// deleted instead, as a recycle bin does with files it cannot hold; any other failure leaves it where
// it is. False when the file is still there (or was no file); `reason` (optional) then gets why.
bool DeleteFileToRecycleBin(const std::string& path, std::string* reason = nullptr);
// Deletes one file for good (not a folder).
bool DeleteFilePermanently(const std::string& path);
// Opens an existing local file or folder, or an http, https or mailto URL, with the user's
// program for it; anything else is refused. True when the opener was started.
bool OpenWithShell(const std::string& target);
// The same for a file, with the file's own folder as the working folder.
bool OpenWithShellInFolder(const std::string& path);
// Opens the target as OpenWithShell does; when the desktop has no program for it (the opener cannot
// be started, or ends with a failure), says `failureText` in a message box with a warning icon.
void OpenWithShellOrSay(const std::string& target, const std::string& failureText);
// The service type of a URL (URL_SERVICE_HTTP for http:, ...); -1 when the text is no URL (no
// scheme, or no server where the scheme needs one).
int GetUrlServiceType(const std::string& text);
