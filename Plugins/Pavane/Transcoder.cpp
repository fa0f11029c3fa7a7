/*
 * Converts media files into WMV2 video and WMA2 audio in an ASF file with the ffmpeg libraries,
 * and looks into files to tell whether they need that and what tags they carry.
 * CTranscoder::Transcode reads packets, Decode turns them into frames, and VideoFrame or
 * AudioFrame fits these to the profile and passes them through Encode and WritePackets to the
 * output. One SJob holds the state of a conversion and frees it however it ends. The helpers
 * report errors by throwing CFailure, which Transcode turns into a result code and a text. At the
 * end the stages have to be emptied in the order of the data flow.
 */
#include "Plugins/Pavane/Transcoder.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "Plugins/Devices/DeviceFileName.h"

namespace {

std::string AvErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// ffmpeg polls this during blocking input and output; a nonzero answer makes the call give up,
// commonly with AVERROR_EXIT.
int InterruptRequested(void* opaque) { return static_cast<const std::atomic<bool>*>(opaque)->load() ? 1 : 0; }

// Opens a file for reading its streams; null when it cannot be read.
AVFormatContext* OpenInput(const std::string& path, const std::atomic<bool>* cancel)
{
    AVFormatContext* input = avformat_alloc_context();
    if (!input)
        return nullptr;
    // Set before the open, so that a slow open can be interrupted as well. The flag is only read,
    // despite the const_cast, and must outlive the context.
    if (cancel)
        input->interrupt_callback = {&InterruptRequested, const_cast<std::atomic<bool>*>(cancel)};
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0)
        return nullptr; // freed by avformat_open_input
    if (avformat_find_stream_info(input, nullptr) < 0) {
        avformat_close_input(&input);
        return nullptr;
    }
    return input;
}

// Cover art is stored as a video stream with this disposition; without the test, a song with a
// cover would count as video.
bool IsPicture(const AVStream* stream) { return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0; }

// The lookup ignores case, as no match flag is given; a missing tag gives an empty string.
std::string Tag(AVDictionary* tags, const char* name)
{
    const AVDictionaryEntry* entry = av_dict_get(tags, name, nullptr, 0);
    return entry && entry->value ? entry->value : "";
}

// Everything one conversion holds; freed whichever way it ends.
struct SJob {
    AVFormatContext* input = nullptr;
    AVFormatContext* output = nullptr;
    int videoIndex = -1, audioIndex = -1;
    AVCodecContext* videoDecoder = nullptr;
    AVCodecContext* audioDecoder = nullptr;
    AVCodecContext* videoEncoder = nullptr;
    AVCodecContext* audioEncoder = nullptr;
    // Both streams belong to `output` and go with it, so the destructor does not free them.
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* decoded = nullptr;
    AVFrame* scaled = nullptr;
    AVFrame* audioFrame = nullptr;
    AVPacket* packet = nullptr;
    AVPacket* encoded = nullptr;
    std::int64_t origin = 0; // input start, AV_TIME_BASE units
    // In units of the video encoder's time base, that is, the number of the last output frame.
    // Starting at -1 lets frame 0 through.
    std::int64_t lastVideoPts = -1;
    // In samples at the encoder's rate; AudioFrame sets the real start when the first sound
    // arrives.
    std::int64_t nextAudioPts = -1;
    bool headerWritten = false;

    ~SJob()
    {
        // The ffmpeg free functions used here accept null, so a job that stopped halfway through
        // its setup is released the same way.
        av_packet_free(&packet);
        av_packet_free(&encoded);
        av_frame_free(&decoded);
        av_frame_free(&scaled);
        av_frame_free(&audioFrame);
        if (fifo)
            av_audio_fifo_free(fifo);
        swr_free(&resampler);
        sws_freeContext(scaler);
        avcodec_free_context(&videoDecoder);
        avcodec_free_context(&audioDecoder);
        avcodec_free_context(&videoEncoder);
        avcodec_free_context(&audioEncoder);
        if (output) {
            // avformat_free_context does not close the file, so this has to come first.
            if (output->pb)
                avio_closep(&output->pb);
            avformat_free_context(output);
        }
        if (input)
            avformat_close_input(&input);
    }
};

// Carries the user's text and the result code from any depth of the conversion to the catch in
// CTranscoder::Transcode.
class CFailure {
public:
    CFailure(std::string text, HRESULT code = E_FAIL) : m_text(std::move(text)), m_code(code) {}
    const std::string& Text() const { return m_text; }
    HRESULT Code() const { return m_code; }

private:
    std::string m_text;
    HRESULT m_code;
};

// Throws on a negative ffmpeg result.
int Check(int result, const char* what, const std::atomic<bool>& cancel)
{
    if (result >= 0)
        return result;
    // The cancel flag is looked at first, because an interrupted call may come back with some
    // other error code; the caller then still gets E_ABORT.
    if (cancel.load() || result == AVERROR_EXIT)
        throw CFailure("Cancelled.", E_ABORT);
    throw CFailure(std::string(what) + ": " + AvErrorText(result));
}

AVCodecContext* OpenDecoder(AVStream* stream, const std::atomic<bool>& cancel)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw CFailure("No decoder for the input's " +
                       std::string(av_get_media_type_string(stream->codecpar->codec_type)) + " stream");
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    if (!decoder)
        throw CFailure("Out of memory", E_OUTOFMEMORY);
    Check(avcodec_parameters_to_context(decoder, stream->codecpar), "Decoder parameters", cancel);
    // Gives the decoder the unit of the packet timestamps, which it needs for the times it works
    // out itself.
    decoder->pkt_timebase = stream->time_base;
    // Zero lets ffmpeg choose the number of threads.
    decoder->thread_count = 0;
    int result = avcodec_open2(decoder, codec, nullptr);
    if (result < 0) {
        // Nothing else owns the context yet, so it is freed before Check throws, which it does for
        // any negative result.
        avcodec_free_context(&decoder);
        Check(result, "Opening the decoder", cancel);
    }
    return decoder;
}

void WritePackets(SJob& job, AVCodecContext* encoder, AVStream* stream, const std::atomic<bool>& cancel)
{
    for (;;) {
        int result = avcodec_receive_packet(encoder, job.encoded);
        // EAGAIN means the encoder wants more frames before it gives another packet; EOF comes
        // once it has been flushed and emptied.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return;
        Check(result, "Encoding", cancel);
        // Writing the header may change the stream's time base, so the two can differ: with 1/30
        // in the encoder and 1/1000 in the stream, 45 becomes 1500.
        av_packet_rescale_ts(job.encoded, encoder->time_base, stream->time_base);
        job.encoded->stream_index = stream->index;
        // The muxer takes over the packet's data and leaves `encoded` blank, so it can be used
        // again without an unref.
        Check(av_interleaved_write_frame(job.output, job.encoded), "Writing the output", cancel);
    }
}

// A null frame flushes the encoder: it gives out what it still holds and accepts no frames after
// that.
void Encode(SJob& job, AVCodecContext* encoder, AVStream* stream, AVFrame* frame, const std::atomic<bool>& cancel)
{
    Check(avcodec_send_frame(encoder, frame), "Encoding", cancel);
    WritePackets(job, encoder, stream, cancel);
}

void VideoFrame(SJob& job, const STranscodeProfile& profile, const std::atomic<bool>& cancel)
{
    AVFrame* frame = job.decoded;
    AVStream* in = job.input->streams[job.videoIndex];
    std::int64_t ts = frame->best_effort_timestamp;
    std::int64_t pts;
    if (ts == AV_NOPTS_VALUE) {
        // Without a timestamp the frame simply takes the next output slot.
        pts = job.lastVideoPts + 1;
    } else {
        // Subtracting the input's start makes the output begin near 0 even when the input's clock
        // does not.
        std::int64_t origin = av_rescale_q(job.origin, AV_TIME_BASE_Q, in->time_base);
        // The result is an output frame number. From 60 to 30 frames a second, input frames 0, 1,
        // 2, 3 give 0, 0.5, 1, 1.5, rounded to 0, 1, 1, 2; the second 1 is dropped below. The
        // min/max flag passes the extreme values through unscaled.
        pts = av_rescale_q_rnd(ts - origin, in->time_base, job.videoEncoder->time_base,
                               static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    }
    // Frames beyond the profile's rate fall between two output frames: they are dropped.
    if (pts <= job.lastVideoPts || pts < 0)
        return;
    // Reuses the scaler while size and pixel format stay the same and builds a new one when the
    // input changes them midway.
    job.scaler = sws_getCachedContext(job.scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                      profile.width, profile.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                      nullptr);
    if (!job.scaler)
        throw CFailure("Cannot scale the input's pictures");
    // The encoder may still hold a reference to the last picture; this gives the frame a buffer of
    // its own before it is overwritten.
    Check(av_frame_make_writable(job.scaled), "Scaling", cancel);
    sws_scale(job.scaler, frame->data, frame->linesize, 0, frame->height, job.scaled->data, job.scaled->linesize);
    job.scaled->pts = pts;
    job.lastVideoPts = pts;
    Encode(job, job.videoEncoder, job.videoStream, job.scaled, cancel);
}

// Encodes whole encoder frames from the FIFO; at the end (`flush`) the rest, padded with silence.
void DrainAudio(SJob& job, bool flush, const std::atomic<bool>& cancel)
{
    // The fallback must match the one in OpenEncoders, which sizes audioFrame's buffer. With 2048
    // samples to a frame and 5000 waiting, two frames go out and 904 stay; a flush sends those 904
    // followed by 1144 samples of silence.
    const int frameSize = job.audioEncoder->frame_size > 0 ? job.audioEncoder->frame_size : 1024;
    while (av_audio_fifo_size(job.fifo) >= frameSize || (flush && av_audio_fifo_size(job.fifo) > 0)) {
        Check(av_frame_make_writable(job.audioFrame), "Encoding", cancel);
        int n = std::min(frameSize, av_audio_fifo_size(job.fifo));
        if (n < frameSize)
            av_samples_set_silence(job.audioFrame->extended_data, n, frameSize - n, job.audioEncoder->ch_layout.nb_channels,
                                   job.audioEncoder->sample_fmt);
        av_audio_fifo_read(job.fifo, reinterpret_cast<void**>(job.audioFrame->extended_data), n);
        job.audioFrame->pts = job.nextAudioPts;
        // Time is counted in samples sent, so the frames follow each other without gaps or
        // overlaps.
        job.nextAudioPts += frameSize;
        Encode(job, job.audioEncoder, job.audioStream, job.audioFrame, cancel);
    }
}

void Resample(SJob& job, const std::uint8_t** data, int samples, const std::atomic<bool>& cancel)
{
    // An upper bound that includes what the resampler still holds from earlier calls, so the
    // converted samples fit the buffer.
    int room = swr_get_out_samples(job.resampler, samples);
    if (room <= 0)
        return;
    std::uint8_t** converted = nullptr;
    Check(av_samples_alloc_array_and_samples(&converted, nullptr, job.audioEncoder->ch_layout.nb_channels, room,
                                             job.audioEncoder->sample_fmt, 0),
          "Resampling", cancel);
    // With null data and 0 samples, as Transcode calls it at the end, this draws out the
    // resampler's remaining samples.
    int made = swr_convert(job.resampler, converted, room, data, samples);
    if (made > 0)
        av_audio_fifo_write(job.fifo, reinterpret_cast<void**>(converted), made);
    // The samples are one block that starts at the first pointer, and the pointer array is a
    // second one. Both are freed before Check, which may throw.
    av_freep(&converted[0]);
    av_freep(&converted);
    Check(made, "Resampling", cancel);
}

void AudioFrame(SJob& job, const std::atomic<bool>& cancel)
{
    AVFrame* frame = job.decoded;
    // Built from the first decoded frame, since only then are the real sample format, rate and
    // layout certain.
    if (!job.resampler) {
        AVChannelLayout layout{};
        // Some inputs give only a channel count; then the usual layout for that count is assumed,
        // or stereo when even the count is missing.
        if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_copy(&layout, &frame->ch_layout);
        else
            av_channel_layout_default(&layout, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 2);
        int result = swr_alloc_set_opts2(&job.resampler, &job.audioEncoder->ch_layout, job.audioEncoder->sample_fmt,
                                         job.audioEncoder->sample_rate, &layout, static_cast<AVSampleFormat>(frame->format),
                                         frame->sample_rate, 0, nullptr);
        // Released before the result is checked, so a throw does not leak it.
        av_channel_layout_uninit(&layout);
        Check(result, "Resampling", cancel);
        Check(swr_init(job.resampler), "Resampling", cancel);
        // The audio starts where the input's first sound starts.
        AVStream* in = job.input->streams[job.audioIndex];
        std::int64_t ts = frame->best_effort_timestamp;
        job.nextAudioPts = 0;
        if (ts != AV_NOPTS_VALUE) {
            std::int64_t origin = av_rescale_q(job.origin, AV_TIME_BASE_Q, in->time_base);
            // At 44100 Hz, sound that starts half a second after the input's start begins at
            // sample 22050, which keeps it in step with the pictures. A start before the origin
            // becomes 0.
            job.nextAudioPts = std::max<std::int64_t>(
                0, av_rescale_q(ts - origin, in->time_base, AVRational{1, job.audioEncoder->sample_rate}));
        }
    }
    Resample(job, const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples, cancel);
    DrainAudio(job, false, cancel);
}

// Sends a packet (or null: the end) to a decoder and handles every frame that comes out.
void Decode(SJob& job, AVCodecContext* decoder, AVPacket* packet, bool video, const STranscodeProfile& profile,
            const std::atomic<bool>& cancel)
{
    int result = avcodec_send_packet(decoder, packet);
    if (result < 0 && result != AVERROR_EOF && packet)
        return; // a damaged packet: skip it as players do
    // Empties the decoder until it asks for more; otherwise it could refuse the next packet.
    for (;;) {
        result = avcodec_receive_frame(decoder, job.decoded);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return;
        if (result < 0)
            return; // a damaged frame
        if (video)
            VideoFrame(job, profile, cancel);
        else
            AudioFrame(job, cancel);
        av_frame_unref(job.decoded);
    }
}

void OpenEncoders(SJob& job, const STranscodeProfile& profile, const std::atomic<bool>& cancel)
{
    // Such containers keep the codec's setup data in the file header, so the encoders must be told
    // before they are opened.
    const bool globalHeader = (job.output->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    if (job.videoIndex >= 0) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMV2);
        if (!codec)
            throw CFailure("No Windows Media Video encoder");
        // Stored in the job at once, so the context is freed even when a later step throws.
        AVCodecContext* e = job.videoEncoder = avcodec_alloc_context3(codec);
        e->width = profile.width;
        e->height = profile.height;
        e->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is one output frame, which is what VideoFrame relies on when it computes `pts`.
        e->time_base = AVRational{1, profile.frameRate};
        e->framerate = AVRational{profile.frameRate, 1};
        e->bit_rate = profile.videoBitrate;
        // A key frame at least every three seconds, for instance every 90 frames at 30 a second,
        // which bounds how far a player has to seek back.
        e->gop_size = profile.frameRate * 3;
        e->sample_aspect_ratio = AVRational{1, 1};
        e->thread_count = 0;
        if (globalHeader)
            e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        Check(avcodec_open2(e, codec, nullptr), "Opening the video encoder", cancel);
        // The streams have to exist before Transcode writes the header.
        job.videoStream = avformat_new_stream(job.output, nullptr);
        Check(avcodec_parameters_from_context(job.videoStream->codecpar, e), "Video stream", cancel);
        job.videoStream->time_base = e->time_base;
        job.scaled = av_frame_alloc();
        job.scaled->format = e->pix_fmt;
        job.scaled->width = e->width;
        job.scaled->height = e->height;
        Check(av_frame_get_buffer(job.scaled, 0), "Video frame", cancel);
    }
    if (job.audioIndex >= 0) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
        if (!codec)
            throw CFailure("No Windows Media Audio encoder");
        AVCodecContext* e = job.audioEncoder = avcodec_alloc_context3(codec);
        // Takes the first format the encoder lists, and the resampler converts to it; planar float
        // is the fallback when there is no list.
        e->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        e->sample_rate = profile.sampleRate;
        av_channel_layout_default(&e->ch_layout, profile.channels);
        e->bit_rate = profile.audioBitrate;
        e->time_base = AVRational{1, profile.sampleRate};
        if (globalHeader)
            e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        Check(avcodec_open2(e, codec, nullptr), "Opening the audio encoder", cancel);
        job.audioStream = avformat_new_stream(job.output, nullptr);
        Check(avcodec_parameters_from_context(job.audioStream->codecpar, e), "Audio stream", cancel);
        job.audioStream->time_base = e->time_base;
        // The size of 1 is only a start, as the FIFO grows when more is written.
        job.fifo = av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, 1);
        job.audioFrame = av_frame_alloc();
        job.audioFrame->format = e->sample_fmt;
        job.audioFrame->sample_rate = e->sample_rate;
        av_channel_layout_copy(&job.audioFrame->ch_layout, &e->ch_layout);
        job.audioFrame->nb_samples = e->frame_size > 0 ? e->frame_size : 1024;
        Check(av_frame_get_buffer(job.audioFrame, 0), "Audio frame", cancel);
    }
}

} // namespace

bool NeedsTranscoding(const std::string& path)
{
    static const char* const kPassThrough[] = {".mp3", ".asf", ".wmv", ".dvr-ms", ".wma"};
    std::string extension = FileExtension(path);
    bool listed = false;
    for (const char* ext : kPassThrough)
        listed = listed || extension == ext;
    if (!listed)
        return true;
    AVFormatContext* input = OpenInput(path, nullptr);
    if (!input)
        return false;
    bool needs = false;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || IsPicture(stream))
            continue;
        AVCodecID codec = stream->codecpar->codec_id;
        if (codec != AV_CODEC_ID_WMV3 && codec != AV_CODEC_ID_WMV2)
            needs = true;
    }
    avformat_close_input(&input);
    return needs;
}

// Works by fallbacks: "author" stands in for a missing artist and "year" for a missing date. An
// unreadable file gives the default values, not an error.
SDeviceMetadata ReadMediaMetadata(const std::string& path)
{
    SDeviceMetadata data;
    AVFormatContext* input = OpenInput(path, nullptr);
    if (!input)
        return data;
    AVDictionary* tags = input->metadata;
    data.title = Tag(tags, "title");
    data.artist = Tag(tags, "artist");
    if (data.artist.empty())
        data.artist = Tag(tags, "author");
    data.album = Tag(tags, "album");
    data.genre = Tag(tags, "genre");
    data.year = Tag(tags, "date");
    if (data.year.empty())
        data.year = Tag(tags, "year");
    // strtoul stops at the first character that is not a digit, so "3/12" gives 3; a missing tag
    // gives 0.
    data.track = static_cast<std::uint32_t>(std::strtoul(Tag(tags, "track").c_str(), nullptr, 10));
    if (input->bit_rate > 0)
        data.bitrate = static_cast<std::uint32_t>(std::min<std::int64_t>(input->bit_rate, UINT32_MAX));
    // The duration is in microseconds: 215000000 becomes 215000 ms. An unknown one leaves the
    // default in place.
    if (input->duration > 0)
        data.durationMs = static_cast<std::uint32_t>(std::min<std::int64_t>(input->duration / 1000, UINT32_MAX));
    avformat_close_input(&input);
    return data;
}

HRESULT CTranscoder::Transcode(const std::string& inputPath, const std::string& outputPath,
                               const STranscodeProfile& profile, const std::string& title,
                               const std::atomic<bool>& cancel, const std::function<void(std::int64_t)>& begin,
                               const Progress& progress, std::string& error)
{
    HRESULT hr = S_OK;
    {
        // The inner scope ends the job, and so closes the output file, before a failed
        // conversion's file is removed below.
        SJob job;
        try {
            job.input = OpenInput(inputPath, &cancel);
            if (!job.input)
                throw cancel.load() ? CFailure("Cancelled.", E_ABORT) : CFailure("Cannot read [" + inputPath + "]");
            for (unsigned i = 0; i < job.input->nb_streams; ++i) {
                AVStream* stream = job.input->streams[i];
                // All streams are switched off first, and only the chosen ones are switched on
                // again, so the reader can skip the rest. The first video stream that is not cover
                // art and the first audio stream are taken.
                stream->discard = AVDISCARD_ALL;
                if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !IsPicture(stream) && job.videoIndex < 0)
                    job.videoIndex = static_cast<int>(i);
                else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && job.audioIndex < 0)
                    job.audioIndex = static_cast<int>(i);
            }
            if (job.videoIndex < 0 && job.audioIndex < 0)
                throw CFailure("[" + inputPath + "] holds neither sound nor pictures");
            if (job.videoIndex >= 0) {
                job.input->streams[job.videoIndex]->discard = AVDISCARD_DEFAULT;
                job.videoDecoder = OpenDecoder(job.input->streams[job.videoIndex], cancel);
            }
            if (job.audioIndex >= 0) {
                job.input->streams[job.audioIndex]->discard = AVDISCARD_DEFAULT;
                job.audioDecoder = OpenDecoder(job.input->streams[job.audioIndex], cancel);
            }
            job.origin = job.input->start_time != AV_NOPTS_VALUE ? job.input->start_time : 0;

            Check(avformat_alloc_output_context2(&job.output, nullptr, "asf", outputPath.c_str()), "ASF output", cancel);
            OpenEncoders(job, profile, cancel);
            av_dict_copy(&job.output->metadata, job.input->metadata, 0);
            // The input's own title has priority; the given one only fills the gap.
            if (!title.empty() && Tag(job.output->metadata, "title").empty())
                av_dict_set(&job.output->metadata, "title", title.c_str(), 0);
            AVIOInterruptCB interrupt{&InterruptRequested, const_cast<std::atomic<bool>*>(&cancel)};
            Check(avio_open2(&job.output->pb, outputPath.c_str(), AVIO_FLAG_WRITE, &interrupt, nullptr),
                  "Cannot write the output", cancel);
            Check(avformat_write_header(job.output, nullptr), "Writing the output", cancel);
            job.headerWritten = true;

            const std::int64_t totalMs = job.input->duration > 0 ? job.input->duration / 1000 : 0;
            if (begin)
                begin(totalMs);
            // Created once and reused for the whole loop.
            job.packet = av_packet_alloc();
            job.encoded = av_packet_alloc();
            job.decoded = av_frame_alloc();
            auto lastReport = std::chrono::steady_clock::now();
            for (;;) {
                if (cancel.load())
                    throw CFailure("Cancelled.", E_ABORT);
                int result = av_read_frame(job.input, job.packet);
                if (result == AVERROR_EOF)
                    break;
                // A read error other than the end of the file fails the whole conversion, whereas
                // Decode skips over a packet that the decoder rejects.
                Check(result, "Reading the input", cancel);
                int index = job.packet->stream_index;
                if (index == job.videoIndex || index == job.audioIndex) {
                    Decode(job, index == job.videoIndex ? job.videoDecoder : job.audioDecoder, job.packet,
                           index == job.videoIndex, profile, cancel);
                    auto now = std::chrono::steady_clock::now();
                    // Media time every 200 ms; nothing when the total is not known.
                    if (progress && totalMs > 0 && now - lastReport >= std::chrono::milliseconds(200) &&
                        job.packet->pts != AV_NOPTS_VALUE) {
                        AVStream* stream = job.input->streams[index];
                        // With a time base of 1/90000, a pts of 450000 is 5000 ms; if the input
                        // starts at 1400000 microseconds, 3600 ms is reported. The clamp below
                        // covers timestamps before the start or past the stated length.
                        std::int64_t at = av_rescale_q(job.packet->pts, stream->time_base, AVRational{1, 1000}) -
                                          job.origin / 1000;
                        progress(std::clamp<std::int64_t>(at, 0, totalMs), totalMs);
                        lastReport = now;
                    }
                }
                av_packet_unref(job.packet);
            }
            // The flush follows the data: decoders first, then the resampler and the FIFO, then
            // the encoders, and last the trailer. An encoder flushed earlier would refuse the
            // frames still to come.
            if (job.videoDecoder)
                Decode(job, job.videoDecoder, nullptr, true, profile, cancel);
            if (job.audioDecoder) {
                Decode(job, job.audioDecoder, nullptr, false, profile, cancel);
                // No resampler means that no sound was ever decoded, so there is nothing to drain.
                if (job.resampler) {
                    Resample(job, nullptr, 0, cancel);
                    DrainAudio(job, true, cancel);
                }
            }
            if (job.videoEncoder)
                Encode(job, job.videoEncoder, job.videoStream, nullptr, cancel);
            if (job.audioEncoder)
                Encode(job, job.audioEncoder, job.audioStream, nullptr, cancel);
            Check(av_write_trailer(job.output), "Writing the output", cancel);
            // The last timed report may fall short of the total, so completion is reported
            // explicitly.
            if (progress && totalMs > 0)
                progress(totalMs, totalMs);
        } catch (const CFailure& failure) {
            error = failure.Text();
            hr = failure.Code();
        } catch (const std::bad_alloc&) {
            error = "Out of memory";
            hr = E_OUTOFMEMORY;
        }
    }
    // A partial file is of no use, so any failure caught above, including a cancel, removes the
    // output, even one the caller had created beforehand.
    if (QYFailed(hr))
        ::unlink(outputPath.c_str());
    return hr;
}
