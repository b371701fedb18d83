#include "AudioFormat.h"

namespace {

// An MPEG audio frame header: eleven sync bits, then a version, a layer, a
// bit rate and a sample rate that are not the reserved values. ADTS (AAC)
// shares the sync bits but has layer 0, which MPEG audio never uses.
bool is_mpeg_audio_frame(std::string_view bytes)
{
    if (bytes.size() < 3)
        return false;
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    const auto b2 = static_cast<unsigned char>(bytes[2]);
    return static_cast<unsigned char>(bytes[0]) == 0xFF && (b1 & 0xE0) == 0xE0 &&
           ((b1 >> 3) & 0x03) != 0x01 && ((b1 >> 1) & 0x03) != 0x00 && (b2 >> 4) != 0x0F &&
           ((b2 >> 2) & 0x03) != 0x03;
}

} // namespace

std::optional<AudioFormat> AudioFormat::recognise(std::string_view first_bytes)
{
    using namespace std::string_view_literals;
    if (first_bytes.size() >= 12 && first_bytes.starts_with("RIFF"sv) &&
        first_bytes.substr(8, 4) == "WAVE"sv)
        return AudioFormat{"audio/wav", "wav"};
    if (first_bytes.starts_with("ID3"sv) || is_mpeg_audio_frame(first_bytes))
        return AudioFormat{"audio/mpeg", "mp3"};
    if (first_bytes.starts_with("OggS"sv))
        return AudioFormat{"audio/ogg", "ogg"};
    // An EBML header whose document type is "webm"; other Matroska files are
    // not something the page's player takes.
    if (first_bytes.starts_with("\x1A\x45\xDF\xA3"sv) &&
        first_bytes.substr(4).find("\x42\x82\x84webm"sv) != std::string_view::npos)
        return AudioFormat{"audio/webm", "webm"};
    if (first_bytes.size() >= 12 && first_bytes.substr(4, 4) == "ftyp"sv)
        return AudioFormat{"audio/mp4", "m4a"};
    return std::nullopt;
}

std::span<const std::string_view> AudioFormat::extensions_of(std::string_view media_type)
{
    static constexpr std::string_view WAV[] = {"wav", "wave"};
    static constexpr std::string_view MPEG[] = {"mp3", "mpga"};
    // Opus and Vorbis alike come in Ogg.
    static constexpr std::string_view OGG[] = {"ogg", "oga", "opus"};
    static constexpr std::string_view WEBM[] = {"webm", "weba"};
    static constexpr std::string_view MP4[] = {"m4a", "mp4", "m4b"};
    if (media_type == "audio/wav")
        return WAV;
    if (media_type == "audio/mpeg")
        return MPEG;
    if (media_type == "audio/ogg")
        return OGG;
    if (media_type == "audio/webm")
        return WEBM;
    if (media_type == "audio/mp4")
        return MP4;
    return {};
}
