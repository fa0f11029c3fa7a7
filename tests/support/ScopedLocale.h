// The process's character classes and letter case (LC_CTYPE: which characters are blanks, what a
// letter lowers to) set for the life of a test, and the ones it found put back after. The program runs
// in the "C" locale; libraries it loads may set the user's.
#pragma once

#include <clocale>
#include <string>

namespace quillet::test {

class ScopedLocale {
public:
    // `name`: a locale's name ("C", "C.UTF-8"). Made() is false when the system has no such locale.
    explicit ScopedLocale(const char* name) : m_saved(std::setlocale(LC_CTYPE, nullptr))
    {
        m_made = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_CTYPE, m_saved.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool Made() const { return m_made; }

private:
    std::string m_saved;
    bool m_made = false;
};

} // namespace quillet::test
