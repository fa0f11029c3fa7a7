#include "Plugins/Devices/DeviceFileName.h"

#include "platform/AsciiText.h"

namespace {

constexpr size_t kMaxBaseBytes = 200;

} // namespace

std::string MakeDeviceTitle(const std::string& itemTitle, const std::string& channelTitle)
{
    return TrimBlanks(itemTitle) + " (" + TrimBlanks(channelTitle) + ")";
}

std::string FileExtension(const std::string& path)
{
    size_t slash = path.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < start)
        return {};
    return path.substr(dot);
}

std::string MakeDeviceFileName(const std::string& title, const std::string& localPath)
{
    std::string name;
    name.reserve(title.size());
    for (char c : title) {
        unsigned char u = static_cast<unsigned char>(c);
        // Control characters of the C locale (bytes of UTF-8 sequences are 0x80 and above: kept).
        if (u < 0x20 || u == 0x7F)
            continue;
        switch (c) {
        case '"':
            name += '\'';
            break;
        case '*': case '.': case ':': case '<': case '>': case '?': case '\\': case '|':
            break;
        case '/':
            name += ' ';
            break;
        default:
            name += c;
        }
    }
    name = TrimBlanks(name);
    // A file system takes names of up to 255 bytes: long titles are cut at a character boundary.
    if (name.size() > kMaxBaseBytes) {
        size_t cut = kMaxBaseBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name = TrimBlanks(name.substr(0, cut));
    }
    return name + FileExtension(localPath);
}
