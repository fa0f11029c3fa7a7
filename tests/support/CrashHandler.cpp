#include "support/CrashHandler.h"
#include "support/TestEnvironment.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <gtest/gtest.h>

#ifdef QUILLET_HAVE_LIBBACKTRACE
#include <backtrace.h>
#else
#include <execinfo.h>
#endif

#include "support/Sanitized.h"

namespace quillet::test {
namespace {

// Everything below runs inside signal handlers: no allocation, no locks, no stdio (but for the
// demangler, on the crashing thread alone, with the alarm as its bound).

constexpr int kMaxFrames = 96;
constexpr int kMaxThreads = 512;
// The bounds of a report, scaled by the time factor when the handlers are installed: the alarm that
// ends a report which hangs, and the wait for another thread's answer.
unsigned g_reportSeconds = 120;
long g_answerMs = 5000;

// The handlers and what only they use are left unused in a sanitizer build, whose runtime reports.
[[maybe_unused]] const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};

std::atomic<bool> g_installed{false};
std::atomic<pid_t> g_crashingThread{0};
int g_dumpSignal = 0;
char g_testName[512];
#ifdef QUILLET_HAVE_LIBBACKTRACE
backtrace_state* g_state = nullptr;
#endif

// The other thread's answer: its program counters, written by that thread in its handler.
enum : int { kIdle = 0, kAsked = 1, kWriting = 2, kAnswered = 3 };
std::atomic<int> g_dumpPhase{kIdle};
std::atomic<pid_t> g_dumpTarget{0};
uintptr_t g_dumpPcs[kMaxFrames];
int g_dumpCount = 0;

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Output, a line at a time, straight to the error output.
class Writer {
public:
    Writer& Text(const char* text)
    {
        if (!text)
            text = "(null)";
        while (*text) {
            if (m_used == sizeof m_buffer)
                Flush();
            m_buffer[m_used++] = *text++;
        }
        return *this;
    }
    Writer& Number(uint64_t value)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value);
        char text[24];
        for (int i = 0; i < n; ++i)
            text[i] = digits[n - 1 - i];
        text[n] = '\0';
        return Text(text);
    }
    Writer& Hex(uintptr_t value)
    {
        char text[2 + 16 + 1] = "0x";
        int n = 2;
        bool started = false;
        for (int shift = 60; shift >= 0; shift -= 4) {
            const unsigned digit = (value >> shift) & 0xf;
            started = started || digit || shift == 0;
            if (started)
                text[n++] = "0123456789abcdef"[digit];
        }
        text[n] = '\0';
        return Text(text);
    }
    void Flush()
    {
        size_t done = 0;
        while (done < m_used) {
            const ssize_t n = write(STDERR_FILENO, m_buffer + done, m_used - done);
            if (n <= 0 && errno != EINTR)
                break;
            if (n > 0)
                done += static_cast<size_t>(n);
        }
        m_used = 0;
    }
    ~Writer() { Flush(); }

private:
    char m_buffer[1024];
    size_t m_used = 0;
};

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
    }
}

void SleepMs(long ms)
{
    timespec pause{0, ms * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// Reads a small file of /proc into `buffer` (terminated); the bytes read.
size_t ReadProcFile(const char* path, char* buffer, size_t size)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        buffer[0] = '\0';
        return 0;
    }
    size_t used = 0;
    while (used + 1 < size) {
        const ssize_t n = read(fd, buffer + used, size - 1 - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += static_cast<size_t>(n);
    }
    close(fd);
    buffer[used] = '\0';
    return used;
}

// "/proc/self/task/<tid>/<leaf>"
void TaskPath(char* path, pid_t tid, const char* leaf)
{
    char digits[16];
    int n = 0;
    for (unsigned value = static_cast<unsigned>(tid); value || n == 0; value /= 10)
        digits[n++] = static_cast<char>('0' + value % 10);
    std::strcpy(path, "/proc/self/task/");
    size_t at = std::strlen(path);
    while (n)
        path[at++] = digits[--n];
    path[at++] = '/';
    std::strcpy(path + at, leaf);
}

void ThreadName(pid_t tid, char* name, size_t size)
{
    char path[64];
    TaskPath(path, tid, "comm");
    const size_t n = ReadProcFile(path, name, size);
    if (n > 0 && name[n - 1] == '\n')
        name[n - 1] = '\0';
}

// Whether the thread blocks `signal` (it would never answer).
bool BlocksSignal(pid_t tid, int signal)
{
    char path[64], status[4096];
    TaskPath(path, tid, "status");
    ReadProcFile(path, status, sizeof status);
    const char* line = std::strstr(status, "SigBlk:");
    if (!line)
        return false;
    line += 7;
    while (*line == ' ' || *line == '\t')
        ++line;
    // A hexadecimal mask, bit 0 for signal 1.
    uint64_t mask = 0;
    for (; (*line >= '0' && *line <= '9') || (*line >= 'a' && *line <= 'f'); ++line)
        mask = mask << 4 | static_cast<uint64_t>(*line <= '9' ? *line - '0' : *line - 'a' + 10);
    return (mask >> (signal - 1)) & 1;
}

// The threads of the process (from /proc/self/task).
int ListThreads(pid_t* tids, int capacity)
{
    const int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int count = 0;
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
            unsigned short length;
            std::memcpy(&length, buffer + at + 16, sizeof length);
            const char* name = buffer + at + 19;
            if (name[0] >= '0' && name[0] <= '9' && count < capacity) {
                pid_t tid = 0;
                for (const char* c = name; *c >= '0' && *c <= '9'; ++c)
                    tid = tid * 10 + (*c - '0');
                tids[count++] = tid;
            }
            at += length;
        }
    }
    close(fd);
    return count;
}

// The program counters of the calling thread, from its innermost frame.
int CollectFrames(uintptr_t* pcs, int capacity)
{
#ifdef QUILLET_HAVE_LIBBACKTRACE
    struct Collect {
        uintptr_t* pcs;
        int capacity;
        int count;
    } collect{pcs, capacity, 0};
    backtrace_simple(
        g_state, 0,
        [](void* data, uintptr_t pc) {
            auto* c = static_cast<Collect*>(data);
            if (c->count >= c->capacity)
                return 1;
            c->pcs[c->count++] = pc;
            return 0;
        },
        [](void*, const char*, int) {}, &collect);
    return collect.count;
#else
    void* frames[kMaxFrames];
    const int n = backtrace(frames, capacity < kMaxFrames ? capacity : kMaxFrames);
    for (int i = 0; i < n; ++i)
        pcs[i] = reinterpret_cast<uintptr_t>(frames[i]);
    return n;
#endif
}

// The frames from the one the signal interrupted (its program counter is `interrupted`) outward:
// the handler's own frames are left out. All of them when the interrupted frame is not found.
int FirstInterruptedFrame(const uintptr_t* pcs, int count, uintptr_t interrupted)
{
    for (int i = 0; i < count; ++i)
        if (pcs[i] == interrupted || pcs[i] + 1 == interrupted)
            return i;
    return 0;
}

uintptr_t InterruptedPc(void* context)
{
#if defined(__x86_64__)
    return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
    (void)context;
    return 0;
#endif
}

#ifdef QUILLET_HAVE_LIBBACKTRACE
// What the debug information says of one program counter: the function with its file and line, and
// before it the functions inlined into it, innermost first. Copied out of libbacktrace's callbacks
// into fixed buffers.
constexpr int kMaxInlined = 16;
struct SourcePlace {
    char function[512];
    char file[512];
    int line;
};
SourcePlace g_places[kMaxInlined];
char g_symbol[1024];

void CopyText(char* to, size_t size, const char* from)
{
    std::strncpy(to, from ? from : "", size - 1);
    to[size - 1] = '\0';
}

void WriteFunction(Writer& out, const char* function)
{
    int status = -1;
    char* readable = abi::__cxa_demangle(function, nullptr, nullptr, &status);
    out.Text(status == 0 && readable ? readable : function);
    std::free(readable);
}

void WriteModule(Writer& out, uintptr_t pc)
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(pc), &info) && info.dli_fname && *info.dli_fname) {
        const char* slash = std::strrchr(info.dli_fname, '/');
        out.Text(" (").Text(slash ? slash + 1 : info.dli_fname).Text(")");
    }
}

// "  #3  0x5555... in Class::Function(int) const at file.cpp:12", with a line before it for each
// function inlined there. The symbol table names the function in full (its class, namespace and
// parameters); the debug information gives the inlined functions, the file and the line.
void WriteFrame(Writer& out, int number, uintptr_t pc)
{
    struct Lookup {
        int places;
        bool symbol;
        uintptr_t offset;
    } found{0, false, 0};
    g_symbol[0] = '\0';
    backtrace_syminfo(
        g_state, pc,
        [](void* data, uintptr_t pc, const char* symbol, uintptr_t value, uintptr_t) {
            auto* f = static_cast<Lookup*>(data);
            if (!symbol)
                return;
            CopyText(g_symbol, sizeof g_symbol, symbol);
            f->symbol = true;
            f->offset = pc - value;
        },
        [](void*, const char*, int) {}, &found);
    backtrace_pcinfo(
        g_state, pc,
        [](void* data, uintptr_t, const char* file, int line, const char* function) {
            auto* f = static_cast<Lookup*>(data);
            if ((!function && !file) || f->places == kMaxInlined)
                return 0;
            SourcePlace& place = g_places[f->places++];
            CopyText(place.function, sizeof place.function, function ? function : "??");
            CopyText(place.file, sizeof place.file, file);
            place.line = line > 0 ? line : 0;
            return 0;
        },
        [](void*, const char*, int) {}, &found);

    out.Text("  #").Number(static_cast<uint64_t>(number)).Text(number < 10 ? "  " : " ").Hex(pc).Text(" in ");
    for (int i = 0; i < found.places; ++i) {
        const SourcePlace& place = g_places[i];
        const bool outermost = i == found.places - 1;
        if (i > 0)
            out.Text("      inlined into ");
        WriteFunction(out, outermost && found.symbol ? g_symbol : place.function);
        if (place.file[0])
            out.Text(" at ").Text(place.file).Text(":").Number(static_cast<uint64_t>(place.line));
        out.Text("\n").Flush();
    }
    if (found.places > 0)
        return;
    // No debug information: the symbol table's name, and the library.
    if (found.symbol) {
        WriteFunction(out, g_symbol);
        out.Text("+").Hex(found.offset);
    } else {
        out.Text("??");
    }
    WriteModule(out, pc);
    out.Text("\n").Flush();
}
#else
void WriteFrame(Writer& out, int number, uintptr_t pc)
{
    out.Text("  #").Number(static_cast<uint64_t>(number)).Text(number < 10 ? "  " : " ").Flush();
    void* frame = reinterpret_cast<void*>(pc);
    backtrace_symbols_fd(&frame, 1, STDERR_FILENO);
}
#endif

void WriteFrames(Writer& out, const uintptr_t* pcs, int count)
{
    if (count == 0)
        out.Text("  (no frames)\n").Flush();
    for (int i = 0; i < count; ++i)
        if (pcs[i] != ~uintptr_t{0}) // the unwinder's end mark
            WriteFrame(out, i, pcs[i]);
}

// Asks the thread for its stack and writes it.
void WriteOtherThread(Writer& out, pid_t tid)
{
    char name[64];
    ThreadName(tid, name, sizeof name);
    out.Text("\nThread ").Number(static_cast<uint64_t>(tid)).Text(" '").Text(name).Text("':\n").Flush();
    if (!g_dumpSignal || BlocksSignal(tid, g_dumpSignal)) {
        out.Text("  (blocks signals: no stack)\n").Flush();
        return;
    }
    g_dumpCount = 0;
    g_dumpTarget.store(tid);
    g_dumpPhase.store(kAsked);
    if (syscall(SYS_tgkill, getpid(), tid, g_dumpSignal) != 0) {
        g_dumpPhase.store(kIdle);
        out.Text("  (gone)\n").Flush();
        return;
    }
    for (long waited = 0; waited < g_answerMs && g_dumpPhase.load() != kAnswered; ++waited)
        SleepMs(1);
    int expected = kAsked;
    if (g_dumpPhase.compare_exchange_strong(expected, kIdle)) {
        out.Text("  (no answer)\n").Flush();
        return;
    }
    // Writing or answered: it is at it, and a stack is a few microseconds of work.
    while (g_dumpPhase.load() != kAnswered)
        SleepMs(1);
    WriteFrames(out, g_dumpPcs, g_dumpCount);
    g_dumpPhase.store(kIdle);
}

[[maybe_unused]] void OnDumpSignal(int, siginfo_t*, void* context)
{
    const int savedErrno = errno;
    int expected = kAsked;
    if (g_dumpTarget.load() == ThreadId() && g_dumpPhase.compare_exchange_strong(expected, kWriting)) {
        uintptr_t pcs[kMaxFrames];
        const int count = CollectFrames(pcs, kMaxFrames);
        const int first = FirstInterruptedFrame(pcs, count, InterruptedPc(context));
        g_dumpCount = count - first;
        std::memcpy(g_dumpPcs, pcs + first, sizeof(uintptr_t) * static_cast<size_t>(g_dumpCount));
        g_dumpPhase.store(kAnswered);
    }
    errno = savedErrno;
}

[[maybe_unused]] void OnFatalSignal(int signal, siginfo_t* info, void* context)
{
    const pid_t self = ThreadId();
    pid_t none = 0;
    if (!g_crashingThread.compare_exchange_strong(none, self)) {
        // Another thread is writing its report (and ends the process): this one waits for that,
        // answering for its stack meanwhile.
        for (;;)
            SleepMs(1000);
    }
    alarm(g_reportSeconds);
    {
        Writer out;
        char name[64];
        ThreadName(self, name, sizeof name);
        out.Text("\n*** Fatal signal ").Number(static_cast<uint64_t>(signal)).Text(" (").Text(SignalName(signal));
        if (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL)
            out.Text(", address ").Hex(reinterpret_cast<uintptr_t>(info->si_addr));
        out.Text(")");
        if (g_testName[0])
            out.Text(" in test ").Text(g_testName);
        out.Text("\n\nThread ").Number(static_cast<uint64_t>(self)).Text(" '").Text(name).Text("' (received the signal):\n").Flush();
        uintptr_t pcs[kMaxFrames];
        const int count = CollectFrames(pcs, kMaxFrames);
        const int first = FirstInterruptedFrame(pcs, count, InterruptedPc(context));
        WriteFrames(out, pcs + first, count - first);

        static pid_t tids[kMaxThreads];
        const int threads = ListThreads(tids, kMaxThreads);
        for (int i = 0; i < threads; ++i)
            if (tids[i] != self)
                WriteOtherThread(out, tids[i]);
        out.Text("\n*** End of the stacks (").Text(SignalName(signal)).Text(")\n").Flush();
    }
    // The signal ends the process as it would have without the handler (core dump included): it is
    // pending once the handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    syscall(SYS_tgkill, getpid(), self, signal);
}

// The name of the running test, for the first line of a report.
class TestNameListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        std::snprintf(g_testName, sizeof g_testName, "%s.%s", test.test_suite_name(), test.name());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { g_testName[0] = '\0'; }
};

// A real-time signal nobody in the process handles.
[[maybe_unused]] int FreeSignal()
{
    for (int signal = SIGRTMAX; signal > SIGRTMIN; --signal) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
            current.sa_handler == SIG_DFL)
            return signal;
    }
    return 0;
}

} // namespace

bool CrashHandlerInstalled() { return g_installed.load(); }

bool BuiltWithSanitizer()
{
#ifdef QUILLET_SANITIZED
    return true;
#else
    return false;
#endif
}

bool InstallCrashHandler()
{
#ifdef QUILLET_SANITIZED
    return false;
#else
    if (g_installed.load())
        return true;
#ifdef QUILLET_HAVE_LIBBACKTRACE
    g_state = backtrace_create_state(nullptr, 1, [](void*, const char*, int) {}, nullptr);
    if (!g_state)
        return false;
#else
    // The first call loads the unwinder: never inside a handler.
    void* warm[1];
    backtrace(warm, 1);
#endif
    // Its own stack for the handler on the main thread, so that a stack overflow there is reported.
    constexpr size_t kAltStack = 256 * 1024;
    if (void* memory = mmap(nullptr, kAltStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        memory != MAP_FAILED) {
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = kAltStack;
        sigaltstack(&stack, nullptr);
    }
    g_reportSeconds = static_cast<unsigned>(ScaledMs(120000) / 1000);
    g_answerMs = ScaledMs(5000);
    g_dumpSignal = FreeSignal();
    if (g_dumpSignal) {
        struct sigaction dump {};
        dump.sa_sigaction = OnDumpSignal;
        dump.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
        sigemptyset(&dump.sa_mask);
        sigaction(g_dumpSignal, &dump, nullptr);
    }
    struct sigaction fatal {};
    fatal.sa_sigaction = OnFatalSignal;
    fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&fatal.sa_mask);
    for (int signal : kFatalSignals)
        sigaction(signal, &fatal, nullptr);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestNameListener);
    g_installed.store(true);
    return true;
#endif
}

} // namespace quillet::test
