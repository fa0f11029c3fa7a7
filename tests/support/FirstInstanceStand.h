// A running copy of the program as a second start finds it, played by the test process: it holds the
// single-instance lock and listens (CInstanceChecker, in `folder`; empty: where the program looks)
// and, to each text handed to it, answers that it is ending, or never answers (a copy that hangs)
// until the stand ends, or holds it (a copy that is still starting up: it never registers its
// receiver).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "core/InstanceChecker.h"
#include "support/TestEnvironment.h"

namespace quillet::test {

class FirstInstanceStand {
public:
    enum class Answer {
        Ending, // the second start waits for this copy to end
        None,   // the second start waits for an answer that never comes
        Held    // the second start waits for the final answer after kHeld
    };

    explicit FirstInstanceStand(Answer answer, const std::string& folder = {})
        : m_answer(answer), m_checker("Quillet", folder)
    {
        m_holds = m_checker.Start("") == CInstanceChecker::Result::First &&
                  (m_answer == Answer::Held ||
                   m_checker.RegisterFirstInstance([this](const std::string&) {
                      std::unique_lock lock(m_mutex);
                      ++m_offered;
                      m_changed.notify_all();
                      if (m_answer == Answer::None)
                          m_changed.wait(lock, [this] { return m_ending; });
                      return false;
                  }));
    }
    // The listening thread is let go before the checker ends.
    ~FirstInstanceStand()
    {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_changed.notify_all();
    }
    FirstInstanceStand(const FirstInstanceStand&) = delete;
    FirstInstanceStand& operator=(const FirstInstanceStand&) = delete;

    // Whether it holds the lock and listens.
    bool Holds() const { return m_holds; }
    // Waits (the scaled `ms`) until a text has been handed to it (Held: is held by it), or `gaveUp`
    // holds; whether one was.
    template <class GaveUp>
    bool WaitForText(int ms, GaveUp gaveUp)
    {
        std::unique_lock lock(m_mutex);
        const auto got = [this] { return m_offered > 0 || (m_answer == Answer::Held && m_checker.HeldTexts() > 0); };
        const auto end = std::chrono::steady_clock::now() + Scaled(std::chrono::milliseconds(ms));
        while (!got() && !gaveUp() && std::chrono::steady_clock::now() < end)
            m_changed.wait_for(lock, std::chrono::milliseconds(20));
        return got();
    }
    bool WaitForText(int ms)
    {
        return WaitForText(ms, [] { return false; });
    }
    CInstanceChecker& Checker() { return m_checker; }

private:
    Answer m_answer;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_offered = 0;
    bool m_ending = false;
    bool m_holds = false;
    CInstanceChecker m_checker; // last: it ends (its listening thread joined) first
};

} // namespace quillet::test
