// What a document read in recover mode must keep through a save, checked over any bytes (the tables of
// XMLDocTest, and the fuzz target XMLDocSaveFuzz): what is written of it reads back whole, without
// recover mode (as the channels list is read first at a start, and as an import reads a list), and what
// is written of that reads back whole again.
#pragma once

#include <string>

#include "core/XMLDoc.h"

namespace quillet::test {

// Empty when the bytes read in recover mode (or not at all) are written so; else what broke, with the
// text written.
inline std::string CheckRecoveredSaveReadsWhole(const std::string& bytes)
{
    CXMLDoc doc;
    doc.SetRecover(true);
    try {
        doc.LoadBytes(bytes);
    } catch (const CXMLDocException&) {
        return {}; // nothing read: nothing to write
    }
    std::string written = doc.GetXML();
    for (int time = 1; time <= 2; ++time) {
        CXMLDoc again;
        try {
            again.LoadBytes(written);
        } catch (const CXMLDocException& e) {
            return "what was written the " + std::string(time == 1 ? "first" : "second") +
                   " time does not read whole (" + e.GetMessage() + "):\n" + written;
        }
        written = again.GetXML();
    }
    return {};
}

} // namespace quillet::test
