// Opening documents and web addresses with the user's preferred programs (xdg-open), started
// without a shell. Only existing local files and folders, and http, https and mailto URLs, are
// opened; everything else is refused.
#pragma once

#include <functional>
#include <string>

class CShell {
public:
    // True when `target` is something Open accepts.
    static bool IsOpenable(const std::string& target);
    // Hands the file or URL to the opener, in `workingFolder` when it is not empty. True when the
    // opener was started; false when the target was refused or no opener could be started.
    static bool Open(const std::string& target, const std::string& workingFolder = {});
    // The same; `failed` is also called (on a thread of its own) when the opener ends with a failure
    // within kFailureWindow of its start: the desktop had no program for the target (xdg-open says so
    // only on its standard error). An opener that runs longer (a browser it started in front) is
    // taken to have succeeded.
    static constexpr int kFailureWindowMs = 20000;
    static bool Open(const std::string& target, const std::string& workingFolder, std::function<void()> failed);
    // Replaces the opener program (xdg-open) by another executable; empty restores it. For tests.
    static void SetOpener(const std::string& program);
};
