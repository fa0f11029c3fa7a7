// Fuzz target of the XML document's save (libFuzzer): each input is a document read in recover mode, as
// the channels list is read when it is not well-formed, and saved; what is written must read back whole
// (XMLSaveRoundTrip.h). A promise broken is written to the error output and ends the run (abort), as
// does a sanitizer's report.
//
// Built with Clang when QUILLET_FUZZ is on, as tests/platform/ConfigStoreFuzz.cpp says, then:
//   cmake --build build-fuzz --target fuzz_XMLDocSave
//   build-fuzz/tests/fuzz_XMLDocSave -dict=tests/core/XMLDocSaveFuzz.dict -max_len=1024 corpus/
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/XMLSaveRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string broken = quillet::test::CheckRecoveredSaveReadsWhole(bytes);
    if (!broken.empty()) {
        std::fprintf(stderr, "%s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
