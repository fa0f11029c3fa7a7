#include "transfers/MediaFileInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "channels/ContentType.h"
#include "support/TestEnvironment.h"
#include "support/TestMedia.h"

using namespace quillet::test;

namespace {

class MediaFileInfoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        LoadContentTypesFile(quillet::test::SourceDir() + "/res/ContentTypes.xml");
        s_dir = new TempDir;
    }
    static void TearDownTestSuite() { delete s_dir; }
    static std::string PathOf(const std::string& name) { return (*s_dir / name).string(); }

    static TempDir* s_dir;
};
TempDir* MediaFileInfoTest::s_dir = nullptr;

int Channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }

} // namespace

TEST(FitThumbnailSizeTest, FitsIntoEightyBySixty)
{
    struct Case {
        int w, h, fitW, fitH;
    } cases[] = {{640, 360, 80, 45}, {480, 640, 45, 60}, {1280, 720, 80, 45}, {100, 100, 60, 60},
                 {320, 240, 80, 60}, {4000, 10, 80, 1}, {0, 240, 0, 0}};
    for (const Case& c : cases) {
        int w = -1, h = -1;
        FitThumbnailSize(c.w, c.h, kThumbnailMaxWidth, kThumbnailMaxHeight, w, h);
        EXPECT_EQ(w, c.fitW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.fitH) << c.w << "x" << c.h;
    }
}

// Every container the library meets gives the frame size, the duration in whole seconds, a bit rate
// and an 80 x 60 thumbnail; the MPEG file starts at 5 s, so its first frame lies after time 0.
TEST_F(MediaFileInfoTest, VideoFilesGiveSizeDurationBitRateAndThumbnail)
{
    struct Case {
        std::string name;
        std::vector<std::string> extra;
    } cases[] = {{"clip.mp4", {}},  {"clip.webm", {}}, {"clip.ogv", {}},
                 {"clip.wmv", {}},  {"clip.flv", {}},  {"late.mpg", {"-output_ts_offset", "5"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2",
                                         "-pix_fmt", "yuv420p"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back(PathOf(c.name));
        ASSERT_TRUE(MakeMedia(args));

        CMediaFileInfo info;
        EXPECT_EQ(CreateMediaThumbnail(PathOf(c.name), info), 1);
        EXPECT_EQ(info.SizeX, 320);
        EXPECT_EQ(info.SizeY, 240);
        EXPECT_EQ(info.Duration, 2);
        EXPECT_GT(info.Bitrate, 0);
        EXPECT_EQ(info.Thumbnail.GetWidth(), 80);
        EXPECT_EQ(info.Thumbnail.GetHeight(), 60);
        EXPECT_EQ(info.Thumbnail.GetBits().size(), 80u * 60u * 4u);

        // A second reading sets the same values; nothing accumulates.
        CMediaFileInfo again = info;
        CreateMediaThumbnail(PathOf(c.name), again);
        EXPECT_EQ(again.Bitrate, info.Bitrate);
        EXPECT_EQ(again.Duration, info.Duration);
        EXPECT_EQ(again.Thumbnail, info.Thumbnail);
    }
}

TEST_F(MediaFileInfoTest, WideVideoGivesWideThumbnail)
{
    ASSERT_TRUE(MakeTestVideo(PathOf("wide.mp4"), 1, 1280, 720));
    CMediaFileInfo info;
    CreateMediaThumbnail(PathOf("wide.mp4"), info);
    EXPECT_EQ(info.Thumbnail.GetWidth(), 80);
    EXPECT_EQ(info.Thumbnail.GetHeight(), 45);
}

TEST_F(MediaFileInfoTest, AudioFilesGiveDurationAndBitRateWithoutPicture)
{
    for (std::string name : {"tone.mp3", "tone.ogg"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(MakeTestAudio(PathOf(name)));
        CMediaFileInfo info;
        EXPECT_EQ(CreateMediaThumbnail(PathOf(name), info), 1);
        EXPECT_EQ(info.Duration, 2);
        EXPECT_GT(info.Bitrate, 0);
        EXPECT_EQ(info.SizeX, 0);
        EXPECT_TRUE(info.Thumbnail.IsEmpty());
    }
}

// A file's header may claim any frame size (a damaged 728-byte AVI claimed a width of -1107296240):
// a side outside 1..65535 leaves the size unknown.
TEST_F(MediaFileInfoTest, AFrameSizeOutOfRangeIsUnknown)
{
    struct Case {
        int32_t width, height; // what the header claims
        int32_t sizeX, sizeY;  // what is read
    } cases[] = {
        {16, 16, 16, 16},       {65535, 1, 65535, 1}, {-1107296240, 16, 0, 0}, {16, -1107296240, 0, 0},
        {16, 1107296240, 0, 0}, {65536, 16, 0, 0},    {0, 16, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::string path = PathOf("claims.avi");
        ASSERT_TRUE(MakeVideoClaimingFrameSize(path, c.width, c.height));
        CMediaFileInfo info;
        info.SizeX = info.SizeY = 7;
        EXPECT_EQ(CreateMediaThumbnail(path, info), 1);
        EXPECT_EQ(info.SizeX, c.sizeX);
        EXPECT_EQ(info.SizeY, c.sizeY);
    }
}

TEST_F(MediaFileInfoTest, OtherFilesAreLeftAlone)
{
    WriteFile(*s_dir / "notes.txt", "hello");
    ASSERT_TRUE(MakeTestVideo(PathOf("intro.swf"), 1)); // an animation: no facts are read
    ASSERT_EQ(FindContentType(PathOf("intro.swf"))->MediaKind, MEDIA_KIND_ANIMATION);
    WriteFile(*s_dir / "broken.mp4", "not a movie at all");
    CMediaFileInfo info;
    info.Duration = 7;
    EXPECT_EQ(CreateMediaThumbnail(PathOf("notes.txt"), info), 0);
    EXPECT_EQ(CreateMediaThumbnail(PathOf("noextension"), info), 0);
    EXPECT_EQ(CreateMediaThumbnail(PathOf("intro.swf"), info), 0);
    EXPECT_EQ(info.Duration, 7);
    // A media name whose file cannot be read is examined but yields nothing new.
    EXPECT_EQ(CreateMediaThumbnail(PathOf("broken.mp4"), info), 1);
    EXPECT_EQ(CreateMediaThumbnail(PathOf("missing.mp4"), info), 1);
    EXPECT_TRUE(info.Thumbnail.IsEmpty());
}

// Top half red, bottom half blue: the stored rows run bottom-up and every pixel is blue, green, red,
// unused.
TEST_F(MediaFileInfoTest, ThumbnailIsBottomUpBgr)
{
    ASSERT_TRUE(MakeMedia({"-f", "lavfi", "-i", "color=c=red:size=320x240:rate=25,drawbox=y=120:h=120:color=blue:t=fill",
                           "-t", "1", "-pix_fmt", "yuv420p", PathOf("halves.mp4")}));
    CMediaFileInfo info;
    CreateMediaThumbnail(PathOf("halves.mp4"), info);
    const CThumbnail& t = info.Thumbnail;
    ASSERT_EQ(t.GetWidth(), 80);
    ASSERT_EQ(t.GetHeight(), 60);
    uint32_t top = t.GetPixel(40, 5), bottom = t.GetPixel(40, 55);
    EXPECT_GT(Channel(top, 16), 200);
    EXPECT_LT(Channel(top, 0), 60);
    EXPECT_GT(Channel(bottom, 0), 200);
    EXPECT_LT(Channel(bottom, 16), 60);
    // The first stored row is the lowest (blue) one: byte 0 is blue, byte 2 red, byte 3 unused.
    const auto& bits = t.GetBits();
    EXPECT_GT(bits[0], 200);
    EXPECT_LT(bits[2], 60);
    EXPECT_EQ(bits[3], 0);
}

TEST(ThumbnailImageTest, StoredImageLayoutAndRoundTrip)
{
    CThumbnail t(3, 2);
    for (size_t i = 0; i < t.GetBits().size(); ++i)
        t.GetBits()[i] = (i % 4 == 3) ? 0 : uint8_t(i * 7);
    std::vector<uint8_t> image = t.ToBitmapImage();
    ASSERT_EQ(image.size(), 14u + 40u + 3u * 2u * 4u);
    EXPECT_EQ(image[0], 'B');
    EXPECT_EQ(image[1], 'M');
    for (int i = 2; i < 14; ++i)
        EXPECT_EQ(image[i], 0) << i;
    auto u32 = [&](size_t at) { return uint32_t(image[at] | image[at + 1] << 8 | image[at + 2] << 16 | image[at + 3] << 24); };
    EXPECT_EQ(u32(14), 40u);      // biSize
    EXPECT_EQ(u32(18), 3u);       // biWidth
    EXPECT_EQ(u32(22), 2u);       // biHeight, positive: bottom-up
    EXPECT_EQ(image[26], 1);      // biPlanes
    EXPECT_EQ(image[28], 32);     // biBitCount
    EXPECT_EQ(u32(30), 0u);       // BI_RGB
    EXPECT_EQ(u32(34), 24u);      // biSizeImage
    EXPECT_TRUE(std::equal(t.GetBits().begin(), t.GetBits().end(), image.begin() + 54));

    EXPECT_EQ(CThumbnail::FromBitmapImage(image.data(), image.size()), t);
    EXPECT_TRUE(CThumbnail().ToBitmapImage().empty());
}

// A 24-bit image stored top-down (negative height), rows padded to four bytes: 2 x 2 pixels, top
// row red, bottom row blue.
static std::vector<uint8_t> TopDownRgb24Image()
{
    std::vector<uint8_t> rgb24(14 + 40, 0);
    rgb24[0] = 'B';
    rgb24[1] = 'M';
    rgb24[14] = 40;
    rgb24[18] = 2;
    int32_t minusTwo = -2;
    std::memcpy(&rgb24[22], &minusTwo, 4);
    rgb24[26] = 1;
    rgb24[28] = 24;
    uint8_t rows[] = {0, 0, 255, 0, 0, 255, 0, 0, /* top: red */ 255, 0, 0, 255, 0, 0, 0, 0 /* bottom: blue */};
    rgb24.insert(rgb24.end(), std::begin(rows), std::end(rows));
    return rgb24;
}

TEST(ThumbnailImageTest, ForeignOrBrokenImages)
{
    CThumbnail t(4, 4);
    t.GetBits()[0] = 9;
    std::vector<uint8_t> image = t.ToBitmapImage();

    std::vector<uint8_t> notBitmap = image;
    notBitmap[0] = 'P';
    EXPECT_TRUE(CThumbnail::FromBitmapImage(notBitmap.data(), notBitmap.size()).IsEmpty());
    EXPECT_TRUE(CThumbnail::FromBitmapImage(image.data(), image.size() - 1).IsEmpty());
    EXPECT_TRUE(CThumbnail::FromBitmapImage(image.data(), 20).IsEmpty());
    EXPECT_TRUE(CThumbnail::FromBitmapImage(nullptr, 0).IsEmpty());

    const std::vector<uint8_t> rgb24 = TopDownRgb24Image();
    CThumbnail read = CThumbnail::FromBitmapImage(rgb24.data(), rgb24.size());
    ASSERT_EQ(read.GetWidth(), 2);
    EXPECT_EQ(read.GetPixel(1, 0), 0xFF0000u);
    EXPECT_EQ(read.GetPixel(1, 1), 0x0000FFu);

    // Heights at the ends of the range: none is read (and none is negated past its type).
    for (int32_t height : {INT32_MIN, INT32_MIN + 1, INT32_MAX, 0}) {
        std::vector<uint8_t> odd = rgb24;
        std::memcpy(&odd[22], &height, 4);
        EXPECT_TRUE(CThumbnail::FromBitmapImage(odd.data(), odd.size()).IsEmpty()) << height;
        EXPECT_FALSE(CStoredThumbnail::FromBitmapImage(odd)) << height;
    }
}

// A thumbnail kept as stored gives its size from the header alone and its pixels when decoded; it
// holds an image of the table's own form whatever form it was given in, and none for broken bytes.
TEST(ThumbnailImageTest, StoredThumbnailKeepsTheImage)
{
    CThumbnail t(5, 3);
    t.GetBits()[4] = 77;
    const std::vector<uint8_t> image = t.ToBitmapImage();
    auto stored = CStoredThumbnail::FromBitmapImage(image);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetWidth(), 5);
    EXPECT_EQ(stored->GetHeight(), 3);
    EXPECT_EQ(stored->GetImage(), image) << "kept as given";
    EXPECT_EQ(stored->Decode(), t);
    ASSERT_TRUE(CStoredThumbnail::FromThumbnail(t));
    EXPECT_EQ(CStoredThumbnail::FromThumbnail(t)->GetImage(), image);
    EXPECT_FALSE(CStoredThumbnail::FromThumbnail(CThumbnail()));

    // 24 bits, top-down: stored again as 32-bit rows, bottom-up.
    const std::vector<uint8_t> rgb24 = TopDownRgb24Image();
    auto converted = CStoredThumbnail::FromBitmapImage(rgb24);
    ASSERT_TRUE(converted);
    const CThumbnail pixels = CThumbnail::FromBitmapImage(rgb24.data(), rgb24.size());
    EXPECT_EQ(converted->GetImage(), pixels.ToBitmapImage());
    EXPECT_EQ(converted->Decode().GetPixel(1, 0), 0xFF0000u);

    std::vector<uint8_t> cut(image.begin(), image.end() - 1), foreign = image;
    foreign[1] = 'X';
    EXPECT_FALSE(CStoredThumbnail::FromBitmapImage(cut)) << "pixels cut short";
    EXPECT_FALSE(CStoredThumbnail::FromBitmapImage(foreign));
    EXPECT_FALSE(CStoredThumbnail::FromBitmapImage({}));
}
