// Keeps one copy of the program running per user and hands a second start's command-line argument
// (a channel URL, a "feed:" or "quillet:" URL, an OPML file, or nothing) to the running copy.
//
// The first instance holds a lock file (wxSingleInstanceChecker: 0600, with its PID; a lock left
// by a process that is gone is taken over) and, once its main window exists, listens on a Unix
// domain socket beside it, on a thread of its own. Both live in the user's runtime folder
// ($XDG_RUNTIME_DIR, else a 0700 folder of ours under the configuration folder). The socket file is
// 0600 and a connection is served only when the peer process runs as the same user (SO_PEERCRED).
// Connections are served side by side, each given 2 seconds to deliver its message, so an idle or
// slow one holds up no other.
//
// A message is a 4-byte big-endian length and that many bytes of UTF-8 text (at most
// kMaxArgumentSize); the first instance answers one byte, kAccepted after its receiver has taken
// the text, kRefused when the text was not acceptable. Nothing else crosses the socket.
//
// Start-up of the program:
//
//   CInstanceChecker checker("Quillet");
//   switch (checker.Start(argument)) {
//   case CInstanceChecker::Result::HandedOver:      return false;  // the running copy has it
//   case CInstanceChecker::Result::NoFirstInstance: show checker.GetErrorText(); return false;
//   case CInstanceChecker::Result::First:           break;         // go on starting up
//   }
//   ... once the main window exists:
//   checker.RegisterFirstInstance([](const std::string& text) { post it to the main window });
//
// A second instance never waits without limit: it keeps trying to reach the first for the connect
// time-out (the first may still be starting and not listen yet), then allows the send and answer
// time-outs; when the first cannot be reached it gets NoFirstInstance and must start no window.
// When the first instance ends before it ever listened, a waiting second instance takes the lock
// over and becomes the first.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class wxSingleInstanceChecker;

class CInstanceChecker {
public:
    enum class Result {
        First,           // we are the first instance: go on starting up
        HandedOver,      // the running instance took the argument: exit
        NoFirstInstance, // another instance holds the lock but could not be reached: exit with the error text
    };

    // Time limits of a second instance, in milliseconds.
    struct Timeouts {
        int connectMs = 5000; // reaching a listening first instance (retried while it starts up)
        int sendMs = 3000;    // writing the message
        int ackMs = 5000;     // waiting for the answer
    };

    // Receives each handed-over text on the listening thread (an empty text when the second start
    // had no argument); it should pass the text on quickly, never touch windows itself.
    using Receiver = std::function<void(const std::string& text)>;

    static constexpr size_t kMaxArgumentSize = 32 * 1024;
    static constexpr char kAccepted = 'A';
    static constexpr char kRefused = 'R';

    // `name` names the lock ("<name>.lock") and the socket ("<name>.sock") in `folder`; an empty
    // folder means GetDefaultFolder().
    explicit CInstanceChecker(std::string name = "Quillet", std::string folder = {});
    // Stops listening, removes the socket file and releases the lock.
    ~CInstanceChecker();
    CInstanceChecker(const CInstanceChecker&) = delete;
    CInstanceChecker& operator=(const CInstanceChecker&) = delete;

    // Start-up of any instance: Lock, and when another instance holds the lock,
    // ForwardToFirstInstance(argument). Throws CFileException when the folder or the lock file
    // cannot be made.
    Result Start(const std::string& argument);
    // Why the last Start or ForwardToFirstInstance did not hand over; empty after success.
    const std::string& GetErrorText() const { return m_errorText; }

    // Takes the lock file when no live process holds it. Throws CFileException as Start does.
    void Lock();
    // True when another live process holds the lock (checked anew at each call).
    bool IsPreviousInstanceRunning();
    // Hands the text to the listening first instance within the time-outs. Gives First when the
    // holder of the lock went away meanwhile and this process took the lock over.
    Result ForwardToFirstInstance(const std::string& text);
    // Listens for hand-overs on a thread of its own and gives each text to `receiver`. A socket
    // file left by an instance that is gone is replaced. Returns false (with GetErrorText) when
    // this process does not hold the lock or the socket cannot be made.
    bool RegisterFirstInstance(Receiver receiver);

    void SetTimeouts(const Timeouts& timeouts) { m_timeouts = timeouts; }
    std::string GetLockPath() const { return m_folder + "/" + m_name + ".lock"; }
    std::string GetSocketPath() const { return m_folder + "/" + m_name + ".sock"; }

    // The user's runtime folder: $XDG_RUNTIME_DIR when it is a folder of this user, else the
    // folder "run" (0700) of the program's configuration folder. Created when missing.
    static std::string GetDefaultFolder();
    // True when the process at the other end of the connected Unix socket runs as this user.
    static bool IsPeerSameUser(int fd);

private:
    bool HoldsLock() const;
    void Listen();
    // Serves what one connection has sent so far; false when the connection is done with (answered,
    // closed by the peer, or broken).
    struct Connection;
    bool Step(Connection& c);
    // One attempt to hand the text over; false with m_errorText when the first could not be
    // reached, throws nothing. `reachable` tells whether a connection was made at all.
    bool TrySend(const std::string& text, bool& connected);

    std::string m_name;
    std::string m_folder;
    std::string m_errorText;
    Timeouts m_timeouts;
    std::unique_ptr<wxSingleInstanceChecker> m_lock;
    Receiver m_receiver;
    int m_listenFd = -1;
    int m_wakeFd = -1; // eventfd that stops the listening thread
    std::thread m_thread;
};
