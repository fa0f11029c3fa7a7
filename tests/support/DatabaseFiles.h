// The bytes of files that lie where the database file should be and are no database, for tests of
// what the program makes of them.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace quillet::test {

// `count` bytes of noise, the same for the same seed.
inline std::string RandomBytes(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// The first page of another program's database: an SQLite file's header (page size 4096), then zeros.
inline std::string OtherProgramDatabase()
{
    std::string bytes = "SQLite format 3";
    bytes.resize(8192, '\0');
    bytes[16] = 0x10;
    return bytes;
}

} // namespace quillet::test
