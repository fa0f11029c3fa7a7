#include "core/InstanceChecker.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "core/BackgroundWork.h"
#include "core/ProgramEnd.h"
#include "platform/Exception.h"
#include "platform/Folders.h"
#include "platform/WideText.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the listening side gives one connection to deliver its message.
constexpr int kServeTimeoutMs = 2000;
// How many connections it serves at once.
constexpr size_t kMaxConnections = 64;
// How often a second start's waits look whether they are to end.
constexpr int kStopCheckMs = 50;
// How often a second start looks whether an ending first has ended.
constexpr int kEndingCheckMs = 50;
// How often the listening side looks whether the texts it holds can be answered.
constexpr int kHeldCheckMs = 50;

using StopCheck = std::function<bool()>;

std::string ErrnoText(int error) { return std::strerror(error); }

std::string FormatSeconds(int ms)
{
    char text[32];
    if (ms % 1000 == 0)
        std::snprintf(text, sizeof text, "%d", ms / 1000);
    else
        std::snprintf(text, sizeof text, "%.1f", ms / 1000.0);
    return text;
}

int RemainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on fd until the deadline; false on time-out, error, or once `stopped` says so.
bool WaitFor(int fd, short events, Clock::time_point deadline, const StopCheck& stopped)
{
    for (;;) {
        if (stopped())
            return false;
        pollfd p{fd, events, 0};
        const int left = RemainingMs(deadline);
        int rc = poll(&p, 1, std::min(left, kStopCheckMs));
        if (rc > 0)
            return true;
        if (rc == 0 && left > kStopCheckMs)
            continue;
        if (rc == 0 || errno != EINTR)
            return false;
    }
}

// Writes all bytes before the deadline.
bool WriteAll(int fd, const char* data, size_t size, Clock::time_point deadline, const StopCheck& stopped)
{
    while (size > 0) {
        if (!WaitFor(fd, POLLOUT, deadline, stopped))
            return false;
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly `size` bytes before the deadline; false on time-out, error or end of stream
// (`closed`, when given, tells the end of stream: the other side closed the connection).
bool ReadAll(int fd, char* data, size_t size, Clock::time_point deadline, const StopCheck& stopped,
             bool* closed = nullptr)
{
    while (size > 0) {
        if (!WaitFor(fd, POLLIN, deadline, stopped))
            return false;
        ssize_t n = recv(fd, data, size, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) {
            if (closed)
                *closed = true;
            return false;
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool MakeAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Creates the folder (0700) with its missing parents; an existing folder is left as it is.
void EnsurePrivateFolder(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return;
    CFolders::EnsureFolder(path);
    chmod(path.c_str(), 0700);
}

class FdGuard {
public:
    explicit FdGuard(int fd) : m_fd(fd) {}
    ~FdGuard()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

} // namespace

CInstanceChecker::CInstanceChecker(std::string name, std::string folder)
    : m_name(std::move(name)), m_folder(folder.empty() ? GetDefaultFolder() : std::move(folder))
{
}

CInstanceChecker::~CInstanceChecker()
{
    if (m_thread.joinable()) {
        uint64_t one = 1;
        ssize_t ignored = write(m_wakeFd, &one, sizeof one);
        (void)ignored;
        m_thread.join();
    }
    if (m_listenFd >= 0) {
        close(m_listenFd);
        unlink(GetSocketPath().c_str());
    }
    if (m_wakeFd >= 0)
        close(m_wakeFd);
    Unlock();
}

std::string CInstanceChecker::GetDefaultFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        struct stat st;
        if (stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid())
            return runtime;
    }
    std::string folder = CFolders::GetAppConfigFolder() + "/run";
    EnsurePrivateFolder(folder);
    chmod(folder.c_str(), 0700);
    return folder;
}

bool CInstanceChecker::IsPeerSameUser(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == getuid();
}

bool CInstanceChecker::HoldsLock() const { return m_lockFd >= 0; }

void CInstanceChecker::Lock()
{
    if (HoldsLock())
        return;
    EnsurePrivateFolder(m_folder);
    const std::string path = GetLockPath();
    auto fail = [&](int error, const std::string& what) {
        throw CFileException(error, "Cannot take the lock file [" + path + "]: " + what + ".");
    };
    for (;;) {
        // Whatever the file says (it may be empty, or name a process that is gone): only the lock on it
        // counts, and the system lets go of it when its holder ends, however it ends.
        FdGuard fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.get() < 0)
            fail(errno, ErrnoText(errno));
        struct stat locked;
        if (fstat(fd.get(), &locked) != 0)
            fail(errno, ErrnoText(errno));
        if (!S_ISREG(locked.st_mode) || locked.st_uid != getuid())
            fail(EACCES, "it is not a file of this user");
        int rc;
        while ((rc = flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            if (errno == EWOULDBLOCK)
                return; // another live process holds it
            fail(errno, ErrnoText(errno));
        }
        // A holder removes the file before it lets go of it: when the path no longer names the file
        // locked here, another start may hold the one it names now. Try that one.
        struct stat named;
        if (lstat(path.c_str(), &named) != 0 || named.st_dev != locked.st_dev || named.st_ino != locked.st_ino)
            continue;
        const std::string pid = std::to_string(getpid()) + "\n";
        if (fchmod(fd.get(), 0600) != 0 || ftruncate(fd.get(), 0) != 0 ||
            pwrite(fd.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
            const int error = errno;
            unlink(path.c_str());
            fail(error, ErrnoText(error));
        }
        m_lockFd = fd.release();
        return;
    }
}

void CInstanceChecker::Unlock()
{
    if (m_lockFd < 0)
        return;
    // Removed while still held: a start that opened the file meanwhile finds, once it has locked it,
    // that the path names it no more, and tries again.
    unlink(GetLockPath().c_str());
    close(m_lockFd);
    m_lockFd = -1;
}

bool CInstanceChecker::IsPreviousInstanceRunning()
{
    Lock();
    return !HoldsLock();
}

CInstanceChecker::Result CInstanceChecker::Start(const std::string& argument)
{
    m_errorText.clear();
    Lock();
    const Result result = HoldsLock() ? Result::First : ForwardToFirstInstance(argument);
    // The rest of start-up may take long: a second start meanwhile is heard at once.
    if (result == Result::First)
        StartListening();
    return result;
}

CInstanceChecker::Result CInstanceChecker::ForwardToFirstInstance(const std::string& text)
{
    m_errorText.clear();
    m_cancelled = false;
    if (text.size() > kMaxArgumentSize) {
        m_errorText = "The command-line argument is too long to hand over to the running Quillet (" +
                      std::to_string(text.size()) + " bytes, at most " + std::to_string(kMaxArgumentSize) + ").";
        return Result::NoFirstInstance;
    }
    if (!IsValidUtf8(text)) {
        m_errorText = "The command-line argument is not UTF-8 text and cannot be handed over to the running Quillet.";
        return Result::NoFirstInstance;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_timeouts.connectMs);
    for (;;) {
        bool connected = false;
        bool ending = false;
        // Who holds the lock as the text goes: the copy that may answer that it is ending (should the
        // lock change hands meanwhile, the wait for the end tries the new holder once more).
        const int holder = LockHolder();
        if (!Stopped() && TrySend(text, connected, ending)) {
            m_errorText.clear();
            return Result::HandedOver;
        }
        if (Stopped()) {
            m_errorText.clear();
            return Result::Cancelled;
        }
        // The first takes nothing more: this start waits for it to end and starts in its place.
        if (ending)
            return WaitForEndingFirst(text, holder);
        // Once connected, never send twice: the first may already have taken the text.
        if (connected || Clock::now() >= deadline)
            return Result::NoFirstInstance;
        // The first may still be starting up, or may have ended before it ever listened.
        if (!IsPreviousInstanceRunning()) {
            m_errorText.clear();
            return Result::First;
        }
        SleepUnlessStopped(std::min(100, RemainingMs(deadline) + 1));
    }
}

bool CInstanceChecker::Stopped() const
{
    return IsProgramEndRequested() || m_cancelled || (m_cancel && m_cancel->load());
}

void CInstanceChecker::RunWait(const char* what, const std::function<void()>& wait)
{
    if (m_cancel || !m_waiter) {
        wait();
        return;
    }
    m_waiter->Wait(what, [&](const std::atomic<bool>& cancel) {
        m_cancel = &cancel;
        try {
            wait();
        } catch (...) {
            m_cancel = nullptr;
            throw;
        }
        m_cancelled = cancel.load();
        m_cancel = nullptr;
    });
}

void CInstanceChecker::SleepUnlessStopped(int ms) const
{
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!Stopped() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kStopCheckMs, RemainingMs(until) + 1)));
}

int CInstanceChecker::LockHolder() const
{
    std::ifstream file(GetLockPath());
    int pid = 0;
    return file >> pid ? pid : 0;
}

CInstanceChecker::Result CInstanceChecker::WaitForEndingFirst(const std::string& text, int ending)
{
    Result result = Result::NoFirstInstance;
    RunWait(kEndingWaitText, [&] { result = WaitForEnd(text, ending); });
    return result;
}

CInstanceChecker::Result CInstanceChecker::WaitForEnd(const std::string& text, int ending)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(m_timeouts.endingMs);
    for (;;) {
        if (!IsPreviousInstanceRunning()) {
            m_errorText.clear();
            return Result::First;
        }
        if (Stopped()) {
            m_errorText.clear();
            return Result::Cancelled;
        }
        // Another start took the lock once the ending one had ended: it listens from then on, and
        // takes the text as any first instance does (or is ending in turn, and is waited for).
        if (const int holder = LockHolder(); holder != ending) {
            bool connected = false;
            bool isEnding = false;
            if (TrySend(text, connected, isEnding)) {
                m_errorText.clear();
                return Result::HandedOver;
            }
            if (Stopped()) {
                m_errorText.clear();
                return Result::Cancelled;
            }
            if (isEnding) {
                ending = holder;
                deadline = Clock::now() + std::chrono::milliseconds(m_timeouts.endingMs);
                continue;
            }
            // Once connected, never send twice: it may already have taken the text.
            if (connected)
                return Result::NoFirstInstance;
            // Not listening yet (or the lock is changing hands): looked at again below.
        }
        if (Clock::now() >= deadline) {
            m_errorText = "Quillet is still ending: the copy that is running did not end within " +
                          FormatSeconds(m_timeouts.endingMs) + " seconds. Start Quillet again once it has ended.";
            return Result::NoFirstInstance;
        }
        SleepUnlessStopped(std::min(kEndingCheckMs, RemainingMs(deadline) + 1));
    }
}

bool CInstanceChecker::TrySend(const std::string& text, bool& connected, bool& ending)
{
    connected = false;
    ending = false;
    const std::string path = GetSocketPath();
    sockaddr_un addr;
    if (!MakeAddress(path, addr)) {
        m_errorText = "The path of the running Quillet's socket is too long [" + path + "].";
        return false;
    }
    FdGuard fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) {
        m_errorText = "Cannot create a socket: " + ErrnoText(errno) + ".";
        return false;
    }
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Not listening yet (no file, refused) or its queue is full: the caller tries again.
        m_errorText = "Quillet is already running but does not answer: its hand-over socket [" + path +
                      "] could not be reached within " + FormatSeconds(m_timeouts.connectMs) + " seconds (" +
                      ErrnoText(errno) + ").";
        return false;
    }
    connected = true;
    if (!IsPeerSameUser(fd.get())) {
        m_errorText = "The socket [" + path + "] belongs to another user.";
        return false;
    }
    std::string message(4, '\0');
    const uint32_t size = static_cast<uint32_t>(text.size());
    for (int i = 0; i < 4; ++i)
        message[i] = static_cast<char>((size >> (24 - 8 * i)) & 0xFF);
    message += text;
    const StopCheck stopped = [this] { return Stopped(); };
    if (!WriteAll(fd.get(), message.data(), message.size(), Clock::now() + std::chrono::milliseconds(m_timeouts.sendMs),
                  stopped)) {
        m_errorText = "Quillet is already running but did not take the command-line argument within " +
                      FormatSeconds(m_timeouts.sendMs) + " seconds.";
        return false;
    }
    char answer = 0;
    if (!ReadAll(fd.get(), &answer, 1, Clock::now() + std::chrono::milliseconds(m_timeouts.ackMs), stopped)) {
        m_errorText = "Quillet is already running but did not answer within " + FormatSeconds(m_timeouts.ackMs) +
                      " seconds.";
        return false;
    }
    if (answer == kHeld) {
        // The first is still starting up: its final answer comes once it can take the text, or
        // once it knows that it is ending. When it ends without one (its start-up ended it), the
        // text is not taken: as with kEnding, this start waits for its end and starts in its place.
        bool answered = false;
        bool closed = false;
        RunWait(kStartingWaitText, [&] {
            answered = ReadAll(fd.get(), &answer, 1, Clock::now() + std::chrono::milliseconds(m_timeouts.endingMs),
                               stopped, &closed);
        });
        if (!answered) {
            if (Stopped())
                return false; // given up: the first drops the text with the connection
            if (closed) {
                ending = true;
                m_errorText = "The running Quillet ended during its start-up.";
                return false;
            }
            m_errorText = "Quillet is already running but did not finish its start-up within " +
                          FormatSeconds(m_timeouts.endingMs) + " seconds.";
            return false;
        }
    }
    if (answer == kEnding) {
        ending = true;
        m_errorText = "The running Quillet is ending.";
        return false;
    }
    if (answer != kAccepted) {
        m_errorText = "The running Quillet refused the command-line argument.";
        return false;
    }
    return true;
}

bool CInstanceChecker::RegisterFirstInstance(Receiver receiver)
{
    m_errorText.clear();
    if (!StartListening())
        return false;
    // The listening thread hands it the held texts, in their order, within kHeldCheckMs.
    std::lock_guard lock(m_receiverLock);
    m_receiver = std::move(receiver);
    return true;
}

bool CInstanceChecker::StartListening()
{
    if (m_thread.joinable())
        return true;
    m_errorText.clear();
    if (!HoldsLock()) {
        m_errorText = "Another instance of Quillet holds the lock [" + GetLockPath() + "].";
        return false;
    }
    const std::string path = GetSocketPath();
    sockaddr_un addr;
    if (!MakeAddress(path, addr)) {
        m_errorText = "The socket path is too long [" + path + "].";
        return false;
    }
    // We hold the lock, so a socket file found here was left by an instance that is gone.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            m_errorText = "[" + path + "] exists and is not a socket.";
            return false;
        }
        unlink(path.c_str());
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        m_errorText = "Cannot create a socket: " + ErrnoText(errno) + ".";
        return false;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(path.c_str(), 0600) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        m_errorText = "Cannot listen on [" + path + "]: " + ErrnoText(errno) + ".";
        close(fd);
        unlink(path.c_str());
        return false;
    }
    m_wakeFd = eventfd(0, EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        m_errorText = "Cannot create an event: " + ErrnoText(errno) + ".";
        close(fd);
        unlink(path.c_str());
        return false;
    }
    m_listenFd = fd;
    m_thread = std::thread([this] { Listen(); });
    return true;
}

char CInstanceChecker::Deliver(const std::string& text)
{
    std::lock_guard lock(m_receiverLock);
    if (!m_receiver) {
        // A program told to end before its window exists would never offer the text: the second
        // start waits for it to end and starts with the text itself.
        return IsProgramEndRequested() ? kEnding : kHeld;
    }
    try {
        return m_receiver(text) ? kAccepted : kEnding;
    } catch (...) {
        return kRefused;
    }
}

// One connection of a second start, served a step at a time as its bytes come: the 4-byte length,
// the text, then the one-byte answer.
struct CInstanceChecker::Connection {
    int fd = -1;
    Clock::time_point deadline;
    std::string received;    // the header, then the text
    size_t wanted = 4;       // bytes of `received` needed for the current step
    bool haveHeader = false;
    bool answering = false;  // the answer is ready and waits to be written
    char answer = CInstanceChecker::kRefused;
    bool held = false;       // its text waits for the final answer (kHeld answered, or to be)
    uint64_t order = 0;      // among the held ones: when the text came
};

void CInstanceChecker::Listen()
{
    // Connections are served side by side: an idle or slow one holds up no other, and each ends at
    // its own deadline. Beyond kMaxConnections the oldest that is not held makes room for the
    // newest. A held connection has no deadline: it waits for its final answer, and is dropped when
    // its second start hangs up.
    std::vector<Connection> connections;
    auto closeAt = [&](size_t i) {
        if (connections[i].held)
            --m_held;
        close(connections[i].fd);
        connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
    };
    auto waiting = [](const Connection& c) { return c.held && !c.answering; };
    for (;;) {
        std::vector<pollfd> fds{{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        int timeoutMs = m_held > 0 ? kHeldCheckMs : -1;
        for (const Connection& c : connections) {
            fds.push_back({c.fd, static_cast<short>(c.answering ? POLLOUT : POLLIN), 0});
            if (waiting(c))
                continue;
            int left = RemainingMs(c.deadline);
            timeoutMs = timeoutMs < 0 ? left : std::min(timeoutMs, left);
        }
        if (poll(fds.data(), fds.size(), timeoutMs) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents)
            break;
        // Progress on the open connections first, in the order they came (the indices of `fds`
        // follow `connections`), so that texts that are there at once are held in that order.
        std::vector<size_t> done;
        for (size_t i = 0; i < connections.size(); ++i)
            if (fds[i + 2].revents && !Step(connections[i]))
                done.push_back(i);
        for (size_t k = done.size(); k-- > 0;)
            closeAt(done[k]);
        for (size_t i = connections.size(); i-- > 0;)
            if (!waiting(connections[i]) && Clock::now() >= connections[i].deadline)
                closeAt(i);
        // The held texts, in the order they came, as far as each can be answered now.
        if (m_held > 0) {
            std::vector<size_t> held;
            for (size_t i = 0; i < connections.size(); ++i)
                if (connections[i].held)
                    held.push_back(i);
            std::sort(held.begin(), held.end(),
                      [&](size_t a, size_t b) { return connections[a].order < connections[b].order; });
            done.clear();
            for (size_t i : held) {
                Connection& c = connections[i];
                if (c.answering)
                    break; // its kHeld is not written yet
                const char answer = Deliver(c.received);
                if (answer == kHeld)
                    break;
                c.held = false;
                --m_held;
                c.answer = answer;
                c.answering = true;
                c.deadline = Clock::now() + std::chrono::milliseconds(kServeTimeoutMs);
                if (!Step(c))
                    done.push_back(i);
            }
            std::sort(done.begin(), done.end());
            for (size_t k = done.size(); k-- > 0;)
                closeAt(done[k]);
        }
        if (fds[0].revents & POLLIN) {
            for (;;) {
                int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0)
                    break;
                // Text only from processes of this user; others get no answer at all.
                if (!IsPeerSameUser(fd)) {
                    close(fd);
                    continue;
                }
                if (connections.size() >= kMaxConnections) {
                    auto oldest = std::find_if(connections.begin(), connections.end(),
                                               [](const Connection& c) { return !c.held; });
                    closeAt(oldest == connections.end() ? 0 : static_cast<size_t>(oldest - connections.begin()));
                }
                Connection c;
                c.fd = fd;
                c.deadline = Clock::now() + std::chrono::milliseconds(kServeTimeoutMs);
                connections.push_back(std::move(c));
            }
        }
    }
    for (Connection& c : connections)
        close(c.fd);
}

bool CInstanceChecker::Step(Connection& c)
{
    if (c.answering) {
        ssize_t n = send(c.fd, &c.answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return true;
        if (n == 1 && c.held) {
            c.answering = false; // told to wait: the final answer follows
            return true;
        }
        return false; // answered (or the peer went away): done
    }
    if (c.held) {
        // A held connection sends nothing more: it has hung up (its start was told to end).
        char byte;
        ssize_t n = recv(c.fd, &byte, 1, MSG_DONTWAIT);
        return n < 0 && (errno == EINTR || errno == EAGAIN);
    }
    for (;;) {
        char buffer[4096];
        const size_t want = std::min(sizeof buffer, c.wanted - c.received.size());
        ssize_t n = recv(c.fd, buffer, want, MSG_DONTWAIT);
        if (n == 0)
            return false;
        if (n < 0)
            return errno == EINTR || errno == EAGAIN;
        c.received.append(buffer, static_cast<size_t>(n));
        if (c.received.size() < c.wanted)
            continue;
        if (!c.haveHeader) {
            const auto* h = reinterpret_cast<const unsigned char*>(c.received.data());
            const uint32_t size = (uint32_t(h[0]) << 24) | (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | h[3];
            c.haveHeader = true;
            c.received.clear();
            c.wanted = size;
            if (size > kMaxArgumentSize) {
                c.answer = kRefused;
                break;
            }
            if (size > 0)
                continue;
        }
        c.answer = kRefused;
        if (IsValidUtf8(c.received)) {
            // Behind a held text, a text is held too: they are answered in the order they came.
            c.answer = m_held > 0 ? kHeld : Deliver(c.received);
            if (c.answer == kHeld) {
                c.held = true;
                c.order = m_nextHeld++;
                ++m_held;
            }
        }
        break;
    }
    c.answering = true;
    return Step(c);
}
