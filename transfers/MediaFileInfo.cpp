/*
 * Turns small bitmaps into their stored byte image and back, and fills a media record from a file
 * through ffmpeg. CreateMediaThumbnail filters by content type, then the file is opened, its
 * streams picked, its numbers computed and, for video, one picture decoded, scaled and flipped
 * into a bottom-up CThumbnail. On the storage side a single header check, ReadBitmapShape, decides
 * which images are accepted, whether they arrive whole or only as a head. CStoredThumbnail holds
 * either the bytes or a reader that GetImage runs under a mutex on first need; Decode builds the
 * pixels from them.
 */
#include "transfers/MediaFileInfo.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "channels/ContentType.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

// ---- the bitmap and its stored image ---------------------------------------------------------

namespace {

// Pixels begin at byte 14 + 40 = 54. The writer, the header check and the reader all use this sum,
// so changing either size makes images already stored unreadable.
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr int kMaxStoredSide = 4096; // a stored thumbnail larger than this is not one of ours

// Stores the low byte first whatever the host's byte order: 0x1234 becomes 34 12. The buffer must
// already reach past `at + 1`, as nothing grows it here.
void PutU16(std::vector<uint8_t>& out, size_t at, uint16_t v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}
uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

} // namespace

CThumbnail::CThumbnail(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    m_width = width;
    m_height = height;
    // Widening the first factor makes the whole product a size_t, where int could overflow. 80 x
    // 60 takes 19200 bytes.
    m_bits.assign(size_t(width) * height * 4, 0);
}

uint32_t CThumbnail::GetPixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    // Row y from the top is row height - 1 - y in memory. In an 80 x 60 bitmap, pixel (2, 0) lies
    // at 59 * 320 + 8 = 18888.
    const uint8_t* p = &m_bits[size_t(m_height - 1 - y) * GetStride() + size_t(x) * 4];
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

std::vector<uint8_t> CThumbnail::ToBitmapImage() const
{
    std::vector<uint8_t> out;
    if (IsEmpty())
        return out;
    // Header fields not written below stay 0, among them the file header's own size and pixel
    // offset; ReadBitmapShape does not look at them. An 80 x 60 bitmap ends up as 54 + 19200 =
    // 19254 bytes.
    out.assign(kFileHeaderSize + kInfoHeaderSize, 0);
    out[0] = 'B';
    out[1] = 'M';
    size_t h = kFileHeaderSize;
    PutU32(out, h + 0, uint32_t(kInfoHeaderSize)); // biSize
    PutU32(out, h + 4, uint32_t(m_width));         // biWidth
    PutU32(out, h + 8, uint32_t(m_height));        // biHeight: positive, rows bottom-up
    PutU16(out, h + 12, 1);                        // biPlanes
    PutU16(out, h + 14, kBitCount);                // biBitCount
    PutU32(out, h + 16, 0);                        // biCompression: uncompressed RGB
    PutU32(out, h + 20, uint32_t(m_bits.size()));  // biSizeImage
    out.insert(out.end(), m_bits.begin(), m_bits.end());
    return out;
}

namespace {

// The shape of a stored image, read from its headers; false when FromBitmapImage would not read it.
struct SBitmapShape {
    int32_t width = 0, height = 0;
    uint16_t bitCount = 0;
    bool topDown = false;
    size_t stride = 0; // bytes of one stored row
};

// `bytes`: the first `length` bytes of an image of `wholeLength` bytes.
bool ReadBitmapShape(const uint8_t* bytes, size_t length, size_t wholeLength, SBitmapShape& shape)
{
    // The order matters: the pointer and length are tested before a byte is read. Requiring
    // wholeLength >= length >= 54 also keeps the unsigned subtraction in the final check from
    // wrapping.
    if (!bytes || length < kFileHeaderSize + kInfoHeaderSize || wholeLength < length || bytes[0] != 'B' || bytes[1] != 'M')
        return false;
    const uint8_t* info = bytes + kFileHeaderSize;
    uint32_t headerSize = GetU32(info);
    shape.width = int32_t(GetU32(info + 4));
    // A negative height (rows top-down) is turned in 64 bits: -2^31 has no positive 32-bit twin.
    const int64_t height = int32_t(GetU32(info + 8));
    shape.bitCount = GetU16(info + 14);
    uint32_t compression = GetU32(info + 16);
    shape.topDown = height < 0;
    const int64_t rows = shape.topDown ? -height : height;
    // The side limits come before the row count is narrowed to 32 bits and before the size is
    // multiplied out, so the largest accepted image needs 4096 * 4096 * 4 bytes.
    if (headerSize < kInfoHeaderSize || compression != 0 || (shape.bitCount != 24 && shape.bitCount != 32) ||
        shape.width <= 0 || rows <= 0 || shape.width > kMaxStoredSide || rows > kMaxStoredSide)
        return false;
    shape.height = int32_t(rows);
    // Stored rows are padded to a multiple of 4 bytes. Width 5 at 24 bits: (120 + 31) / 32 = 4,
    // times 4 = 16 bytes, of which 15 are pixels. At 32 bits the result is simply width * 4.
    shape.stride = ((size_t(shape.width) * shape.bitCount + 31) / 32) * 4;
    // The pixels follow the two headers directly.
    return wholeLength - kFileHeaderSize - kInfoHeaderSize >= shape.stride * size_t(shape.height);
}

bool ReadBitmapShape(const uint8_t* bytes, size_t length, SBitmapShape& shape)
{
    return ReadBitmapShape(bytes, length, length, shape);
}

// The image in the table's own form (32-bit rows, bottom-up) with its shape; empty when
// CThumbnail::FromBitmapImage would not read it.
std::vector<uint8_t> InStoredForm(std::vector<uint8_t> image, SBitmapShape& shape)
{
    if (!ReadBitmapShape(image.data(), image.size(), shape))
        return {};
    // An image already in the right form is handed back without decoding. Otherwise it is
    // re-encoded, and `shape` still describes the source: width and height hold for the result
    // too, but depth, row order and stride may not.
    if (shape.bitCount == CThumbnail::kBitCount && !shape.topDown)
        return image;
    return CThumbnail::FromBitmapImage(image.data(), image.size()).ToBitmapImage();
}

} // namespace

CThumbnail CThumbnail::FromBitmapImage(const uint8_t* bytes, size_t length)
{
    SBitmapShape shape;
    if (!ReadBitmapShape(bytes, length, shape))
        return {};
    const int32_t width = shape.width, height = shape.height;
    const uint16_t bitCount = shape.bitCount;
    const bool topDown = shape.topDown;
    const size_t srcStride = shape.stride;
    const uint8_t* pixels = bytes + kFileHeaderSize + kInfoHeaderSize;
    CThumbnail bitmap(width, height);
    size_t bytesPerPixel = bitCount / 8;
    for (int row = 0; row < height; ++row) {
        // `row` counts in memory order, lowest row first. With three top-down rows, row 0 is taken
        // from stored row 2, row 1 from 1 and row 2 from 0.
        const uint8_t* src = pixels + srcStride * size_t(topDown ? height - 1 - row : row);
        uint8_t* dst = &bitmap.m_bits[size_t(row) * bitmap.GetStride()];
        if (bytesPerPixel == 4) { // the stored bitmaps' own depth: whole rows
            std::memcpy(dst, src, size_t(width) * 4);
            // The unused byte is cleared because operator== compares the raw bytes; stray values
            // there would make equal pictures differ.
            for (int x = 0; x < width; ++x)
                dst[x * 4 + 3] = 0;
            continue;
        }
        for (int x = 0; x < width; ++x) {
            dst[x * 4 + 0] = src[x * bytesPerPixel + 0];
            dst[x * 4 + 1] = src[x * bytesPerPixel + 1];
            dst[x * 4 + 2] = src[x * bytesPerPixel + 2];
            dst[x * 4 + 3] = 0;
        }
    }
    return bitmap;
}

std::shared_ptr<const CStoredThumbnail> CStoredThumbnail::FromBitmapImage(std::vector<uint8_t> image)
{
    SBitmapShape shape;
    std::vector<uint8_t> stored = InStoredForm(std::move(image), shape);
    if (stored.empty())
        return nullptr;
    // Filled in while still mutable; callers receive it only as a pointer to const.
    auto thumbnail = std::make_shared<CStoredThumbnail>();
    thumbnail->m_width = shape.width;
    thumbnail->m_height = shape.height;
    thumbnail->m_image = std::move(stored);
    return thumbnail;
}

size_t CStoredThumbnail::StoredHeadLength() { return kFileHeaderSize + kInfoHeaderSize; }

std::shared_ptr<const CStoredThumbnail> CStoredThumbnail::FromStoredHead(const uint8_t* head, size_t headLength,
                                                                         size_t length, ImageReader read)
{
    // The shape needs the headers; the length stands for the pixels that follow them.
    SBitmapShape shape;
    // The reader is not run here. The head supplies the shape and `length` alone proves the pixels
    // are complete: a 54-byte head of an 80 x 60, 32-bit image needs a length of at least 19254.
    // An unset reader is refused because GetImage takes that to mean the image is already in
    // memory.
    if (!read || !ReadBitmapShape(head, headLength, length, shape))
        return nullptr;
    auto stored = std::make_shared<CStoredThumbnail>();
    stored->m_width = shape.width;
    stored->m_height = shape.height;
    stored->m_read = std::move(read);
    return stored;
}

const std::vector<uint8_t>& CStoredThumbnail::GetImage() const
{
    // The lock is held while the reader runs, so concurrent callers wait and share one successful
    // read. The reader must therefore not call GetImage on this same object. The returned
    // reference stays usable after unlocking, since m_image is not written again once m_read is
    // cleared.
    std::lock_guard<std::mutex> guard(m_readLock);
    if (m_read) {
        std::vector<uint8_t> image = m_read(); // a throw leaves it to be read again
        m_read = nullptr;
        // Scratch only: m_width and m_height keep the values set at creation, so they can be read
        // without the lock.
        SBitmapShape shape;
        m_image = InStoredForm(std::move(image), shape);
    }
    return m_image;
}

CThumbnail CStoredThumbnail::Decode() const
{
    // Whatever the reader throws ends here as an empty bitmap, and the next call tries again. The
    // pixels are not cached; each call decodes anew.
    try {
        const std::vector<uint8_t>& image = GetImage();
        return CThumbnail::FromBitmapImage(image.data(), image.size());
    } catch (...) {
        return {};
    }
}

std::shared_ptr<const CStoredThumbnail> CStoredThumbnail::FromThumbnail(const CThumbnail& thumbnail)
{
    if (thumbnail.IsEmpty())
        return nullptr;
    auto stored = std::make_shared<CStoredThumbnail>();
    stored->m_width = thumbnail.GetWidth();
    stored->m_height = thumbnail.GetHeight();
    stored->m_image = thumbnail.ToBitmapImage();
    return stored;
}

void FitThumbnailSize(int width, int height, int maxWidth, int maxHeight, int& fitWidth, int& fitHeight)
{
    if (width <= 0 || height <= 0) {
        fitWidth = fitHeight = 0;
        return;
    }
    // 1920 x 800 into 80 x 60: 2.4 >= 1.33, so the width is 80 and the height 800 * 80 / 1920 =
    // 33.3, cut to 33. Frames smaller than the limits are enlarged: 40 x 30 gives 80 x 60. The
    // limits themselves must be positive.
    if (double(width) / height >= double(maxWidth) / maxHeight) {
        fitWidth = maxWidth;
        fitHeight = int(double(height) * maxWidth / width);
    } else {
        fitHeight = maxHeight;
        fitWidth = int(double(width) * maxHeight / height);
    }
    // Truncation can reach 0 for very long shapes: 4000 x 10 gives a height of 0.2, raised to 1.
    if (fitWidth < 1)
        fitWidth = 1;
    if (fitHeight < 1)
        fitHeight = 1;
}

// ---- reading a media file ----------------------------------------------------------------------

namespace {

// The ffmpeg release functions take the address of a pointer and null it; here that is the
// deleter's own copy. These closers let every early return below release what it holds.
struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Packets read at most while looking for the first picture.
constexpr int kMaxPacketsForFrame = 2000;

// Widest and highest frame a file may claim.
constexpr int kMaxFrameSide = 65535;
bool IsFrameSide(int side) { return side >= 1 && side <= kMaxFrameSide; }

// Integer division drops the remainder: 128000 gives 125. Zero or negative rates, meaning unknown,
// give 0.
int32_t ToKbits(int64_t bitsPerSecond) { return bitsPerSecond > 0 ? int32_t(bitsPerSecond / 1024) : 0; }

// The first decodable picture of the stream, from the stream's start; null when there is none.
std::unique_ptr<AVFrame, FrameCloser> DecodeFirstFrame(AVFormatContext* format, AVStream* stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return nullptr;

    // Time 0 of the stream is its start time: some containers (ASF, FLV) start after 0.
    int64_t target = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    av_seek_frame(format, stream->index, target, AVSEEK_FLAG_BACKWARD); // a failed seek reads on from here

    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    if (!packet || !frame)
        return nullptr;
    // Packets of other streams count towards the limit too, which bounds the reading when the
    // wanted stream has few packets or none.
    for (int count = 0; count < kMaxPacketsForFrame; ++count) {
        int read = av_read_frame(format, packet.get());
        if (read < 0) {
            avcodec_send_packet(decoder.get(), nullptr); // drain what the decoder holds
        } else if (packet->stream_index != stream->index) {
            av_packet_unref(packet.get());
            continue;
        } else {
            int sent = avcodec_send_packet(decoder.get(), packet.get());
            // The decoder keeps its own reference to the data it accepted, so the packet is
            // released at once and reused for the next read.
            av_packet_unref(packet.get());
            // A packet the decoder rejects is skipped. EAGAIN is different: it means output is
            // waiting, so the receive below must still be tried.
            if (sent < 0 && sent != AVERROR(EAGAIN))
                continue;
        }
        // A failure here usually means the decoder needs more input, so the loop reads on; after
        // the end of the file there is no more to give. The returned frame holds references to its
        // buffers and outlives the decoder.
        if (avcodec_receive_frame(decoder.get(), frame.get()) == 0)
            return frame;
        if (read < 0)
            return nullptr;
    }
    return nullptr;
}

// The picture scaled into the fitted size, as the bottom-up BGRX bitmap.
CThumbnail DrawThumbnail(const AVFrame* frame)
{
    int fitWidth = 0, fitHeight = 0;
    FitThumbnailSize(frame->width, frame->height, kThumbnailMaxWidth, kThumbnailMaxHeight, fitWidth, fitHeight);
    if (fitWidth <= 0 || fitHeight <= 0)
        return {};
    SwsContext* scaler = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), fitWidth,
                                        fitHeight, AV_PIX_FMT_BGR0, SWS_AREA, nullptr, nullptr, nullptr);
    if (!scaler)
        return {};
    CThumbnail bitmap(fitWidth, fitHeight);
    // The scaler writes rows top-down, so it fills a separate buffer that is then copied in
    // reverse: with 45 rows, row 0 goes to row 44.
    std::vector<uint8_t> topDown(bitmap.GetBits().size());
    uint8_t* dst[4] = {topDown.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {bitmap.GetStride(), 0, 0, 0};
    int rows = sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    sws_freeContext(scaler);
    if (rows != fitHeight)
        return {};
    size_t stride = size_t(bitmap.GetStride());
    for (int row = 0; row < fitHeight; ++row)
        std::memcpy(&bitmap.GetBits()[size_t(fitHeight - 1 - row) * stride], &topDown[size_t(row) * stride], stride);
    // Clears the unused byte just as FromBitmapImage does, so a bitmap stored and decoded again
    // compares equal to this one.
    for (size_t i = 3; i < bitmap.GetBits().size(); i += 4)
        bitmap.GetBits()[i] = 0;
    return bitmap;
}

void ReadMediaFile(const std::string& path, CMediaFileInfo& info)
{
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0)
        return;
    std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return;

    // The first stream of each kind wins. Cover art is marked as an attached picture and passed
    // over, so a song with a cover is still treated as audio only.
    AVStream* video = nullptr;
    AVStream* audio = nullptr;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* s = format->streams[i];
        if (!video && s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            video = s;
        if (!audio && s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            audio = s;
    }

    // The container's duration is in microseconds: 90500000 gives 90. Failing that, the stream's
    // own ticks are scaled by its time base: 900000 ticks of 1/90000 s give 10.
    int64_t seconds = 0;
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        seconds = format->duration / AV_TIME_BASE;
    else if (AVStream* s = video ? video : audio; s && s->duration != AV_NOPTS_VALUE && s->duration > 0)
        seconds = int64_t(double(s->duration) * av_q2d(s->time_base));
    info.Duration = seconds;

    AVStream* main = video ? video : audio;
    // The chosen stream's own rate is preferred; the container's overall rate stands in when the
    // stream states none.
    int64_t bitRate = main && main->codecpar->bit_rate > 0 ? main->codecpar->bit_rate : format->bit_rate;
    info.Bitrate = ToKbits(bitRate);

    if (!video) {
        info.SizeX = info.SizeY = 0;
        info.Thumbnail = CThumbnail();
        return;
    }
    // The sizes come from the file's headers as written: a frame size with a side outside 1..65535
    // is unknown.
    const bool sane = IsFrameSide(video->codecpar->width) && IsFrameSide(video->codecpar->height);
    info.SizeX = sane ? video->codecpar->width : 0;
    info.SizeY = sane ? video->codecpar->height : 0;
    if (auto frame = DecodeFirstFrame(format.get(), video))
        info.Thumbnail = DrawThumbnail(frame.get());
}

} // namespace

int CreateMediaThumbnail(const std::string& path, CMediaFileInfo& info)
{
    try {
        const CContentType* type = FindContentType(path);
        if (!type || (type->MediaKind != MEDIA_KIND_VIDEO && type->MediaKind != MEDIA_KIND_AUDIO))
            return 0;
        static std::once_flag quiet;
        // The log level is global to the process, so this silences ffmpeg for its other users too;
        // call_once keeps concurrent first calls from setting it twice.
        std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
        ReadMediaFile(path, info);
        return 1;
    } catch (...) {
        return 0;
    }
}
