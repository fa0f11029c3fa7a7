// Keeps one copy of the program running per user and hands a second start's command-line argument
// (a channel URL, a "feed:" or "quillet:" URL, an OPML file, or nothing) to the running copy.
//
// The first instance holds a lock file: an exclusive flock on "<name>.lock", a 0600 file of the user
// that holds its PID. The system lets go of the lock when its holder ends, however it ends, so a file
// left by a process that is gone is taken over, whatever it says; the holder removes the file before
// it lets go. From the moment it takes the lock, the first instance listens on a Unix domain socket
// beside it, on a thread of its own. Both live in the user's runtime folder ($XDG_RUNTIME_DIR, else a
// 0700 folder of ours under the configuration folder). The socket file is 0600 and a connection is
// served only when the peer process runs as the same user (SO_PEERCRED).
// Connections are served side by side, each given 2 seconds to deliver its message, so an idle or
// slow one holds up no other.
//
// A message is a 4-byte big-endian length and that many bytes of UTF-8 text (at most
// kMaxArgumentSize); the first instance answers one byte, kAccepted once its receiver has taken the
// text, kRefused when the text was not acceptable, kEnding when it takes no more texts (it is ending,
// its main window closed or closing, or its end was asked for: core/ProgramEnd.h). Nothing else
// crosses the socket but kHeld, below. A second start told kEnding waits for the first to end (its
// lock to be free, within the ending time-out) and then starts as the first itself, with its own
// argument; when another start takes the lock meanwhile, it hands its text to that one (or waits for
// it in turn, when it too is ending). When the first does not end in time it gets NoFirstInstance.
//
// A start takes long (a new profile's database is created, a busy machine), and a text is taken only
// by a copy that will show it. A second start during the first's start-up (before the first
// registered its receiver, once its main window exists) is answered kHeld at once: the connection
// stays open, without the serving deadline, and the final answer follows as soon as there is one:
// kAccepted or kEnding from the receiver once it is registered, kEnding once the first's end is asked
// for before that. The listening thread looks at the held texts every 50 ms and answers them
// in the order they came; a text that comes while earlier ones are held is held behind them, even
// once the receiver exists. A held second start waits for the final answer within the ending
// time-out; when the first closes the connection without one (it ended during its start-up, or its
// start-up failed), the text was not taken: the second start waits for it to end and starts itself,
// as after kEnding. A held connection whose second start hangs up is dropped, its text with it.
//
// A second start's waits for the first (its start-up, kStartingWaitText, or its end, kEndingWaitText)
// run through the waiter the program sets: it shows the wait once it lasts and lets the user give it
// up, which ends the hand-over (Cancelled). A wait that comes up inside another (a new holder of the
// lock that is starting up, met while waiting for an end) goes on under the box already shown.
//
// A second start ends every wait of its own once the program's end is asked for (a termination
// signal, core/ProgramEnd.h): it gets Cancelled and ends quietly, having handed nothing over.
//
// Start-up of the program:
//
//   CInstanceChecker checker("Quillet");
//   switch (checker.Start(argument)) {
//   case CInstanceChecker::Result::HandedOver:      return false;  // the running copy has it
//   case CInstanceChecker::Result::NoFirstInstance: show checker.GetErrorText(); return false;
//   case CInstanceChecker::Result::Cancelled:       return false;  // told to end while it waited
//   case CInstanceChecker::Result::First:           break;         // go on starting up (listening)
//   }
//   ... the slow steps of start-up; once the main window exists:
//   checker.RegisterFirstInstance([](const std::string& text) { return posted to the main window; });
//
// A second instance never waits without limit: it keeps trying to reach the first for the connect
// time-out (the first may be between taking the lock and listening), then allows the send and answer
// time-outs (and the ending time-out for a final answer after kHeld); when the first cannot be
// reached (its socket gone, or the process stopped) it gets NoFirstInstance and must start no window.
// When the first instance ends before it listened, a waiting second instance takes the lock over and
// becomes the first.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class IBackgroundWaiter;

class CInstanceChecker {
public:
    enum class Result {
        First,           // we are the first instance: go on starting up
        HandedOver,      // the running instance took the argument: exit
        NoFirstInstance, // another instance holds the lock but could not be reached: exit with the error text
        Cancelled,       // the wait was given up (the program's end was asked for, or the user cancelled
                         // the wait for an ending instance): exit quietly, nothing was handed over
    };

    // Time limits of a second instance, in milliseconds.
    struct Timeouts {
        int connectMs = 5000; // reaching a listening first instance (retried while it starts up)
        int sendMs = 3000;    // writing the message
        int ackMs = 5000;     // waiting for the answer
        int endingMs = 60000; // waiting for a first instance that is ending to end
    };

    // Receives each handed-over text on the listening thread (an empty text when the second start
    // had no argument); it should pass the text on quickly, never touch windows itself. It returns
    // false when the program takes no more texts (it is ending): the second start then waits for this
    // process to end and starts in its place.
    using Receiver = std::function<bool(const std::string& text)>;

    static constexpr size_t kMaxArgumentSize = 32 * 1024;
    static constexpr char kAccepted = 'A';
    static constexpr char kRefused = 'R';
    static constexpr char kEnding = 'E';
    // The first is still starting up: the final answer (one of the above) follows on the connection.
    static constexpr char kHeld = 'H';
    // What the waits for an instance that is ending, or still starting up, show when they show anything.
    static constexpr const char* kEndingWaitText = "Waiting for the copy of Quillet that is ending...";
    static constexpr const char* kStartingWaitText = "Waiting for the copy of Quillet that is starting...";

    // `name` names the lock ("<name>.lock") and the socket ("<name>.sock") in `folder`; an empty
    // folder means GetDefaultFolder().
    explicit CInstanceChecker(std::string name = "Quillet", std::string folder = {});
    // Stops listening, removes the socket file and releases the lock.
    ~CInstanceChecker();
    CInstanceChecker(const CInstanceChecker&) = delete;
    CInstanceChecker& operator=(const CInstanceChecker&) = delete;

    // Start-up of any instance: Lock, and when another instance holds the lock,
    // ForwardToFirstInstance(argument). The first instance listens from here on and holds what is
    // handed over until RegisterFirstInstance (when the socket cannot be made, GetErrorText says
    // why and RegisterFirstInstance tries again). Throws CFileException when the folder or the lock
    // file cannot be made.
    Result Start(const std::string& argument);
    // Why the last Start or ForwardToFirstInstance did not hand over; empty after success.
    const std::string& GetErrorText() const { return m_errorText; }

    // Takes the lock file when no live process holds it. Throws CFileException as Start does, and
    // when the lock file's path names no file of this user (a symbolic link, a file of another user).
    void Lock();
    // True when another live process holds the lock (checked anew at each call).
    bool IsPreviousInstanceRunning();
    // Hands the text to the listening first instance within the time-outs. Gives First when the
    // holder of the lock went away meanwhile and this process took the lock over.
    Result ForwardToFirstInstance(const std::string& text);
    // From here on the listening thread gives `receiver` the texts held since Start, in their
    // order, then each text as it comes, and answers each second start with what the receiver says;
    // listens first when Start did not. A socket file left by an instance that is gone is replaced.
    // Returns false (with GetErrorText) when this process does not hold the lock or the socket
    // cannot be made. With a null receiver the texts stay held.
    bool RegisterFirstInstance(Receiver receiver);
    // How many texts of second starts wait for their final answer (held during the start-up).
    size_t HeldTexts() const { return m_held.load(); }

    void SetTimeouts(const Timeouts& timeouts) { m_timeouts = timeouts; }
    // How a second start waits for an instance that is ending or starting up: the wait runs through
    // `waiter` (a program shows it, kEndingWaitText or kStartingWaitText, and lets it be cancelled);
    // without one, in place.
    void SetWaiter(std::shared_ptr<IBackgroundWaiter> waiter) { m_waiter = std::move(waiter); }
    std::string GetLockPath() const { return m_folder + "/" + m_name + ".lock"; }
    std::string GetSocketPath() const { return m_folder + "/" + m_name + ".sock"; }

    // The user's runtime folder: $XDG_RUNTIME_DIR when it is a folder of this user, else the
    // folder "run" (0700) of the program's configuration folder. Created when missing.
    static std::string GetDefaultFolder();
    // True when the process at the other end of the connected Unix socket runs as this user.
    static bool IsPeerSameUser(int fd);

private:
    bool HoldsLock() const;
    // Removes the lock file while still holding the lock, then lets go of it.
    void Unlock();
    // Makes the socket and starts the listening thread (once); false with m_errorText.
    bool StartListening();
    void Listen();
    // Hands the text to the receiver: the answer for the second start; kHeld while there is no
    // receiver and the program's end is not asked for.
    char Deliver(const std::string& text);
    // Serves what one connection has sent so far; false when the connection is done with (answered,
    // closed by the peer, or broken).
    struct Connection;
    bool Step(Connection& c);
    // One attempt to hand the text over; false with m_errorText when the first could not be
    // reached, throws nothing. `connected` tells whether a connection was made at all, `ending`
    // whether the first answered that it is ending.
    bool TrySend(const std::string& text, bool& connected, bool& ending);
    // Waits, through the ending waiter, for the holder of the lock (process `ending`) to end and takes
    // the lock: First; HandedOver when another start took the lock meanwhile and took the text;
    // NoFirstInstance with m_errorText when the holder has not ended within the ending time-out (or
    // a new holder could not be reached); Cancelled when the wait was given up.
    Result WaitForEndingFirst(const std::string& text, int ending);
    Result WaitForEnd(const std::string& text, int ending);
    // The process that holds the lock as its file says; 0 when it cannot be read.
    int LockHolder() const;
    // Runs `wait` through the waiter, showing `what`, with Stopped() following the waiter's cancel
    // (and staying true once the user cancelled: the hand-over ends there); inside a wait that runs
    // already, or without a waiter, in place.
    void RunWait(const char* what, const std::function<void()>& wait);
    // True once the program's end was asked for, or a wait of this hand-over was cancelled.
    bool Stopped() const;
    // Sleeps `ms`, or until Stopped.
    void SleepUnlessStopped(int ms) const;

    std::string m_name;
    std::string m_folder;
    std::string m_errorText;
    Timeouts m_timeouts;
    int m_lockFd = -1; // the locked lock file; -1 when another process holds the lock
    std::mutex m_receiverLock; // the receiver, between the threads
    Receiver m_receiver;
    std::atomic<size_t> m_held{0}; // held connections; changed by the listening thread only
    uint64_t m_nextHeld = 0;       // the order number of the next held text
    std::shared_ptr<IBackgroundWaiter> m_waiter;
    const std::atomic<bool>* m_cancel = nullptr; // the cancel flag of the wait that runs
    bool m_cancelled = false;                    // a wait of the hand-over that runs was cancelled
    int m_listenFd = -1;
    int m_wakeFd = -1; // eventfd that stops the listening thread
    std::thread m_thread;
};
