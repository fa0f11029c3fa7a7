// The toolkit's complaints in window tests: the critical messages that GLib, GTK and GDK log (a
// failed check inside the toolkit, such as a widget given a negative size) from the moment a watch
// is made. Every message still goes on to standard error as before.
#pragma once

#include <glib.h>

#include <mutex>
#include <string>
#include <vector>

namespace quillet::test {

class GtkCriticals {
public:
    GtkCriticals()
    {
        Install();
        std::lock_guard lk(Lock());
        m_first = Logged().size();
    }

    // What was logged since the watch was made, one "Domain: message" a line.
    std::vector<std::string> Messages() const
    {
        std::lock_guard lk(Lock());
        return {Logged().begin() + static_cast<std::ptrdiff_t>(m_first), Logged().end()};
    }

private:
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::string>& Logged()
    {
        static std::vector<std::string> logged;
        return logged;
    }
    static bool IsToolkit(const char* domain)
    {
        const std::string name = domain ? domain : "";
        return name == "Gtk" || name == "Gdk" || name == "GLib" || name == "GLib-GObject";
    }
    static GLogWriterOutput Write(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data)
    {
        if (level & G_LOG_LEVEL_CRITICAL) {
            const char* domain = nullptr;
            const char* message = nullptr;
            for (gsize i = 0; i < count; ++i) {
                const std::string key = fields[i].key;
                if (key == "GLIB_DOMAIN")
                    domain = static_cast<const char*>(fields[i].value);
                else if (key == "MESSAGE")
                    message = static_cast<const char*>(fields[i].value);
            }
            if (IsToolkit(domain)) {
                std::lock_guard lk(Lock());
                Logged().push_back(std::string(domain) + ": " + (message ? message : ""));
            }
        }
        return g_log_writer_default(level, fields, count, data);
    }
    // GLib takes one writer a process, for good: it is set once, by the first watch.
    static void Install()
    {
        static const bool installed = [] {
            g_log_set_writer_func(&GtkCriticals::Write, nullptr, nullptr);
            return true;
        }();
        (void)installed;
    }

    size_t m_first = 0;
};

} // namespace quillet::test
