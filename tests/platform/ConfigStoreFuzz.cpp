// Fuzz target of the settings store (libFuzzer): each input is a settings file, opened, saved into and
// opened again as ConfigStoreRoundTrip.h checks it; a promise broken is written to the error output and
// ends the run (abort), as does a sanitizer's report or an assertion of the configuration reader. The
// input's first byte picks the locale (its lowest bit: "C" or "C.UTF-8"), whether the save deletes a
// value or a section (the next bit) and which (the rest of it); the file is the bytes after it.
//
// Built with Clang when QUILLET_FUZZ is on, beside the sanitizers, in a build folder of its own:
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
//       -DQUILLET_SANITIZE=address,undefined -DQUILLET_FUZZ=ON
//   cmake --build build-fuzz --target fuzz_ConfigStore
//   build-fuzz/tests/fuzz_ConfigStore -dict=tests/platform/ConfigStoreFuzz.dict -max_len=2048 corpus/
// The files are written under $TMPDIR (best a memory file system: /dev/shm).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <wx/init.h>
#include <wx/log.h>

#include "platform/ConfigStoreRoundTrip.h"
#include "support/ScopedLocale.h"

namespace {

std::filesystem::path g_folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static wxInitializer wx;
    if (!wx.IsOk())
        std::abort();
    wxLog::EnableLogging(false); // (the reader tells each damaged line)
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillet-fuzz-XXXXXX";
    if (!::mkdtemp(folder.data()))
        std::abort();
    g_folder = folder;
    std::atexit([] { std::filesystem::remove_all(g_folder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    quillet::test::ScopedLocale locale(data[0] & 1 ? "C.UTF-8" : "C");
    const std::filesystem::path folder = g_folder / "file";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    const std::string broken = quillet::test::CheckReadTheSameAndSavedInPlace(folder, bytes, data[0] >> 2, data[0] & 2);
    if (!broken.empty()) {
        std::fprintf(stderr, "in the locale %s:\n%s\n", data[0] & 1 ? "C.UTF-8" : "C", broken.c_str());
        std::abort();
    }
    return 0;
}
