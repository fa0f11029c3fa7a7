// What a settings file must keep through the store, checked over any bytes (the random damaged files of
// ConfigStoreTest, and the fuzz target ConfigStoreFuzz): the first opening reads it as far as it can
// (a damaged file is rewritten, a copy of it kept), every later opening reads the same from the same
// bytes, and a save that deletes a value or a section and adds two (in a section new to the file, and in one it
// holds) neither moves nor adds any other value. "Reads" is every value of every section, as the configuration
// reader itself reads the file.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "platform/ConfigStore.h"
#include "support/TestEnvironment.h"

namespace quillet::test {

// Every value the configuration reader reads from a file's bytes (after the file's byte-order mark):
// by its section's path and its name, in letter case as the reader tells them apart.
struct SFileValue {
    std::string section, name; // as the file spells them (the section: its path from the top, "/a/b")
    std::string value;
};
struct SFileValues {
    std::map<std::string, SFileValue> values;
    std::vector<std::string> sections; // every section's path, as the file spells it
    std::vector<std::string> twice;    // a name the reader holds twice in one section
    bool operator==(const SFileValues&) const = default;
};

inline std::string Utf8(const wxString& text) { return std::string(text.utf8_str()); }

// A value's key in SFileValues: its section's path and its name, lowered as the reader lowers them to
// tell names apart, with a NUL between (which no name in a file read holds; a '/' may stand in one).
inline std::string ValueKey(const std::string& section, const std::string& name)
{
    return Utf8(wxString::FromUTF8(section).Lower()) + std::string(1, '\0') + Utf8(wxString::FromUTF8(name).Lower());
}

inline SFileValues ReadEveryValue(const std::string& bytes)
{
    wxLogNull quiet;
    const size_t mark = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    wxMemoryInputStream in(bytes.data() + mark, bytes.size() - mark);
    wxFileConfig reader(in, wxConvUTF8);
    reader.SetExpandEnvVars(false);
    SFileValues read;
    std::function<void(const wxString&)> walk = [&](const wxString& section) {
        reader.SetPath(section.empty() ? wxString("/") : section);
        std::vector<wxString> names, sections;
        wxString name;
        long cookie = 0;
        for (bool more = reader.GetFirstEntry(name, cookie); more; more = reader.GetNextEntry(name, cookie))
            names.push_back(name);
        for (bool more = reader.GetFirstGroup(name, cookie); more; more = reader.GetNextGroup(name, cookie))
            sections.push_back(section + "/" + name);
        for (const wxString& entry : names) {
            // (A name holding '/' would be read as a path, and its sections made: its value is not read.)
            wxString value = "(a name with '/')";
            if (!entry.Contains("/"))
                reader.Read(entry, &value);
            const std::string key = ValueKey(Utf8(section), Utf8(entry));
            if (!read.values.emplace(key, SFileValue{Utf8(section), Utf8(entry), Utf8(value)}).second)
                read.twice.push_back(Utf8(section + "/" + entry));
        }
        for (const wxString& inner : sections) {
            read.sections.push_back(Utf8(inner));
            walk(inner);
        }
    };
    walk(wxString());
    return read;
}

inline std::string Describe(const SFileValues& read)
{
    std::string text;
    for (const auto& [key, value] : read.values)
        text += "  " + value.section + "/" + value.name + " = " + value.value.substr(0, 60) + "\n";
    for (const std::string& key : read.twice)
        text += "  twice: " + key + "\n";
    return text;
}

inline std::string Hex(const std::string& bytes)
{
    std::string hex;
    char digits[4];
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
    }
    return hex;
}

// The configuration reader's assertions, kept for the scope (the program's own handler logs them; an
// unattended reader must never meet one).
class CAssertionsKept {
public:
    CAssertionsKept() : m_previous(wxSetAssertHandler(&Keep)) { Kept().clear(); }
    ~CAssertionsKept() { wxSetAssertHandler(m_previous); }
    static std::string& Kept()
    {
        static std::string kept;
        return kept;
    }

private:
    static void Keep(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
    {
        Kept() += "assertion in " + Utf8(func) + ": " + Utf8(cond) + " " + Utf8(msg) + "; ";
    }
    wxAssertHandler_t m_previous;
};

// Opens the settings file `bytes`, written at `folder`/Quillet.conf, as the program does: three times,
// then with a save that deletes a value (or a section) and writes two, then once more. What broke of the promises
// above, one sentence a promise; empty when every one held.
inline std::string CheckReadTheSameAndSavedInPlace(const std::filesystem::path& folder, const std::string& bytes,
                                                   size_t deleted = 0, bool deleteSection = false)
{
    const std::string path = (folder / "Quillet.conf").string();
    const std::string copy = path + ".unreadable";
    std::string broken;
    auto expect = [&](bool held, const std::string& what) {
        if (!held && broken.size() < 20000)
            broken += what + "\n";
        return held;
    };
    CAssertionsKept assertions;
    WriteFile(path, bytes);
    const std::string top = "/Software/Brackwood/Quillet/";
    // (the file may spell the program's key in other letter cases)
    auto UnderTop = [&](const std::string& section) {
        return section.size() > top.size() && wxString::FromUTF8(section.substr(0, top.size())).CmpNoCase(top) == 0;
    };
    // The store reads what the reader reads from the file: the program's sections and their values.
    auto storeReads = [&](const CConfigStore& store, const SFileValues& read, const std::string& when) {
        std::vector<std::string> listed, inFile;
        for (const std::string& section : store.GetSections())
            listed.push_back(Utf8(wxString::FromUTF8(section).Lower()));
        for (const std::string& section : read.sections)
            if (UnderTop(section) && section.find('/', top.size()) == std::string::npos)
                inFile.push_back(Utf8(wxString::FromUTF8(section.substr(top.size())).Lower()));
        std::sort(listed.begin(), listed.end());
        std::sort(inFile.begin(), inFile.end());
        auto join = [](const std::vector<std::string>& names) {
            std::string text;
            for (const std::string& name : names)
                text += " [" + name + "]";
            return text;
        };
        expect(listed == inFile, when + ": the store lists the sections" + join(listed) + ", the file holds" + join(inFile));
        for (const auto& [key, value] : read.values) {
            if (!UnderTop(value.section))
                continue;
            const std::string section = value.section.substr(top.size());
            if (section.find('/') != std::string::npos || value.name.find('/') != std::string::npos)
                continue;
            const std::optional<std::string> got = store.ReadString(section, value.name);
            expect(got == value.value, when + ": the store reads " + section + "/" + value.name + " as " +
                                           (got ? "\"" + got->substr(0, 60) + "\"" : "nothing") + ", the file says \"" +
                                           value.value.substr(0, 60) + "\"");
        }
    };
    std::string report, repaired;
    std::vector<std::string> sections;
    SFileValues read;
    {
        CConfigStore store(path);
        report = store.GetReadReport();
        sections = store.GetSections();
        repaired = ReadFile(path);
        read = ReadEveryValue(repaired);
        storeReads(store, read, "opening 1");
    }
    expect(read.twice.empty(), "the file as the store left it holds a name twice in a section:\n" + Describe(read));
    if (report.empty())
        expect(Hex(repaired) == Hex(bytes), "a file read whole is not left as it was: " + Hex(repaired));
    else
        expect(ReadFile(copy) == bytes, "the damaged file's copy is not the file as it was");
    for (int again = 2; again <= 3; ++again) {
        const std::string when = "opening " + std::to_string(again);
        CConfigStore store(path);
        expect(store.GetReadReport().empty(), when + ": read with damage: " + store.GetReadReport());
        storeReads(store, read, when);
        expect(Hex(ReadFile(path)) == Hex(repaired), when + " rewrote the file: " + Hex(ReadFile(path)));
    }

    // A save: a value of the file deleted (the `deleted`th of the program's, in the order of their keys)
    // or with `deleteSection` a section (the `deleted`th the store lists, with its sections), a value in
    // a section the file does not hold, and a value in the first it holds.
    SFileValues expected = read;
    {
        CConfigStore store(path);
        if (deleteSection && !sections.empty()) {
            const std::string& section = sections[deleted % sections.size()];
            expect(store.DeleteSection(section), "the section " + section + " is not deleted");
            const std::string gone = Utf8(wxString::FromUTF8(top + section).Lower());
            std::erase_if(expected.values, [&](const auto& value) {
                const std::string in = Utf8(wxString::FromUTF8(value.second.section).Lower());
                return in == gone || in.rfind(gone + "/", 0) == 0;
            });
        }
        std::vector<std::string> deletable;
        for (const auto& [key, value] : read.values)
            if (UnderTop(value.section) && value.section.find('/', top.size()) == std::string::npos &&
                !value.name.empty() && value.name.find('/') == std::string::npos)
                deletable.push_back(key);
        if (!deleteSection && !deletable.empty()) {
            const SFileValue& value = read.values.at(deletable[deleted % deletable.size()]);
            expect(store.DeleteValue(value.section.substr(top.size()), value.name),
                   "the value " + value.section + "/" + value.name + " is not deleted");
            expected.values.erase(deletable[deleted % deletable.size()]);
        }
        auto write = [&](const std::string& section, const std::string& value) {
            std::string name = "Written";
            const std::string path = top + section;
            for (int n = 1; read.values.count(ValueKey(path, name)); ++n)
                name = "Written" + std::to_string(n);
            if (store.WriteString(section, name, value))
                expected.values[ValueKey(path, name)] = {path, name, value};
        };
        std::string fresh = "CommandBars";
        for (int n = 1; std::find_if(sections.begin(), sections.end(), [&](const std::string& s) {
                            return wxString::FromUTF8(s).CmpNoCase(wxString::FromUTF8(fresh)) == 0;
                        }) != sections.end();
             ++n)
            fresh = "CommandBars" + std::to_string(n);
        expect(store.WriteString(fresh, "Written", "in a new section"), "a value in a new section is not written");
        expected.values[ValueKey(top + fresh, "Written")] = {top + fresh, "Written", "in a new section"};
        if (!sections.empty())
            write(sections.front(), "in a section of the file");
    }
    const std::string saved = ReadFile(path);
    const SFileValues afterSave = ReadEveryValue(saved);
    // (compared by key and value: a section named in two letter cases may be spelt either way)
    std::map<std::string, std::string> want, got;
    for (const auto& [key, value] : expected.values)
        want[key] = value.value;
    for (const auto& [key, value] : afterSave.values)
        got[key] = value.value;
    expect(want == got && afterSave.twice.empty(),
           "after a save the file reads\n" + Describe(afterSave) + "in place of\n" + Describe(expected));
    {
        CConfigStore store(path);
        expect(store.GetReadReport().empty(), "after a save: read with damage: " + store.GetReadReport());
        storeReads(store, afterSave, "after a save");
        expect(ReadFile(path) == saved, "the opening after a save rewrote the file");
    }

    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("Quillet.conf.unreadable", 0) == 0)
            copies.push_back(entry.path().filename().string());
    expect(copies == (report.empty() ? std::vector<std::string>{} : std::vector<std::string>{"Quillet.conf.unreadable"}),
           "copies kept: " + std::to_string(copies.size()));
    if (!report.empty())
        expect(ReadFile(copy) == bytes, "the copy of the file as it was did not stay");
    expect(CAssertionsKept::Kept().empty(), CAssertionsKept::Kept());
    if (!broken.empty())
        broken = "file " + Hex(bytes.substr(0, 400)) + (report.empty() ? "" : " (read with damage: " + report.substr(0, 300) + ")") +
                 "\n" + broken;
    return broken;
}

} // namespace quillet::test
