// Starting helper programs without a shell: the program is found on PATH by the caller's process
// and started with an explicit argument vector, so no text is ever interpreted by a shell.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CProcess {
public:
    // The full path of a program found on PATH (or the name itself when it holds a '/' and is
    // executable); empty when there is none.
    static std::string FindProgram(const std::string& name);

    // Starts argv[0] (a full path) with the arguments, in `workingFolder` when it is not empty,
    // with standard input from /dev/null, and does not wait for it (it is reaped in the
    // background). True when the program was started.
    static bool Start(const std::vector<std::string>& argv, const std::string& workingFolder = {});
    // The same; when the program ends, `ended` is called with its exit status (128 + the signal for a
    // program a signal ended) on the thread that reaped it.
    static bool Start(const std::vector<std::string>& argv, const std::string& workingFolder,
                      std::function<void(int status)> ended);

    // Starts the program as Start does and waits at most `timeoutMs` for it; a program still
    // running then is killed. Its exit status, or -1 when it could not start, was killed or failed.
    static int Run(const std::vector<std::string>& argv, int timeoutMs);

    // The full path of the running executable; empty when it cannot be had.
    static std::string GetExecutablePath();
};
