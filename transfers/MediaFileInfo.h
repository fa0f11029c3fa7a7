// Facts about a media file - frame size, duration, bit rate and a small thumbnail picture - and the
// routine that reads them from the file through the ffmpeg libraries (no display needed).
//
// The thumbnail is kept the way the Library table stores it: a device-independent bitmap of at most
// 80 x 60 pixels, 32 bits a pixel in blue-green-red-unused byte order, rows bottom-up. Its stored
// image is a bitmap file image: "BM", twelve zero bytes, the 40-byte info header (compression 0,
// uncompressed RGB) and the pixel rows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

inline constexpr int kThumbnailMaxWidth = 80;
inline constexpr int kThumbnailMaxHeight = 60;

// A small bitmap: 32-bit BGRX pixels, rows bottom-up (the first row in memory is the lowest one).
class CThumbnail {
public:
    CThumbnail() = default;
    // A black bitmap of the size; an empty one when either side is not positive.
    CThumbnail(int width, int height);

    bool IsEmpty() const { return m_width <= 0 || m_height <= 0; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    static constexpr int kBitCount = 32;
    // Bytes of one row (no padding at 32 bits a pixel).
    int GetStride() const { return m_width * 4; }
    // The pixel rows, bottom-up.
    const std::vector<uint8_t>& GetBits() const { return m_bits; }
    std::vector<uint8_t>& GetBits() { return m_bits; }
    // The pixel (x, y), y counted from the top, as 0xRRGGBB.
    uint32_t GetPixel(int x, int y) const;

    // The stored image: "BM", twelve zero bytes, the 40-byte info header, the pixel rows. Empty when
    // the bitmap is empty.
    std::vector<uint8_t> ToBitmapImage() const;
    // Reads a stored image. An image that does not begin with "BM", whose header is not an
    // uncompressed 24- or 32-bit bitmap of a sane size, or whose pixels are cut short gives an empty
    // bitmap. Rows stored top-down (negative height) are turned bottom-up.
    static CThumbnail FromBitmapImage(const uint8_t* bytes, size_t length);

    bool operator==(const CThumbnail& other) const = default;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_bits;
};

// A thumbnail kept as its stored image (32-bit rows, bottom-up), as small as the table holds it: its
// size is read from the header, its pixels only when it is drawn. Its image may stay where it is
// stored until first asked for (FromStoredHead). Never changed once made, but for that first read.
class CStoredThumbnail {
public:
    // Reads a whole stored image; throws when it cannot be read.
    using ImageReader = std::function<std::vector<uint8_t>()>;

    // Null when the bytes are not an image CThumbnail::FromBitmapImage reads; an image of another
    // depth or row order is stored again in the table's own form.
    static std::shared_ptr<const CStoredThumbnail> FromBitmapImage(std::vector<uint8_t> image);
    // Null for an empty bitmap.
    static std::shared_ptr<const CStoredThumbnail> FromThumbnail(const CThumbnail& thumbnail);
    // A stored image known by its start (`head`: `headLength` bytes, at least its two headers) and
    // its whole `length`, read by `read` when first asked for. Null when they do not describe an
    // image FromBitmapImage reads.
    static std::shared_ptr<const CStoredThumbnail> FromStoredHead(const uint8_t* head, size_t headLength,
                                                                  size_t length, ImageReader read);
    // The bytes of the start of a stored image that FromStoredHead needs.
    static size_t StoredHeadLength();

    bool IsEmpty() const { return m_width <= 0 || m_height <= 0; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // The stored image, read first when it is still where it is stored (then throws when it cannot
    // be read, and is read again at the next call). An image that is no longer one FromBitmapImage
    // reads is empty.
    const std::vector<uint8_t>& GetImage() const;
    // The pixels; empty when the image cannot be read.
    CThumbnail Decode() const;

private:
    mutable std::mutex m_readLock;
    mutable ImageReader m_read; // set until the image is read
    mutable std::vector<uint8_t> m_image;
    int m_width = 0;
    int m_height = 0;
};

// The media facts of one library file; all numbers 0 and no thumbnail when unknown.
struct CMediaFileInfo {
    int32_t SizeX = 0;    // video frame width in pixels
    int32_t SizeY = 0;    // video frame height in pixels
    int64_t Duration = 0; // whole seconds
    CThumbnail Thumbnail; // at most 80 x 60
    int32_t Bitrate = 0;  // kbit/s (1 kbit = 1024 bits)
};

// A playback or transfer position handed to the views; -1 stands for unknown.
struct CProgressInfo {
    CProgressInfo(int64_t current, int64_t total) : current(current), total(total) {}
    int64_t current;
    int64_t total;
};

// The size of a W x H frame fitted into maxW x maxH: as wide as the limit when the frame is at least
// as wide as the limit's shape (height H * maxW / W), else as high (width W * maxH / H), computed in
// floating point and truncated; never below 1 pixel. 640 x 360 gives 80 x 45, 480 x 640 gives 45 x 60.
void FitThumbnailSize(int width, int height, int maxWidth, int maxHeight, int& fitWidth, int& fitHeight);

// Fills `info` from the file when its content type (by name) is video or audio: frame size, duration,
// bit rate and, for video, a thumbnail of the first frame (at the stream's start) fitted into 80 x 60.
// A frame size with a side outside 1..65535 (as a damaged or hostile file may claim) is unknown (0 x 0).
// Every field is set, not added to, so reading a file again gives the same record. Returns 1 when the
// file was examined (fields may stay 0 when it could not be read), 0 for other files. Never throws.
int CreateMediaThumbnail(const std::string& path, CMediaFileInfo& info);
