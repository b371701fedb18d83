#pragma once

#include <optional>
#include <span>
#include <string_view>

// The recordings a conversation page plays, told apart by their first bytes,
// never by a file's name: WAV, MP3, Ogg, WebM and MPEG-4 audio (M4A).
class AudioFormat final
{
public:
    // Enough bytes to recognise every format: WebM names its document type
    // a few dozen bytes into its header.
    static constexpr std::size_t SIGNATURE_SIZE = 64;

    static std::optional<AudioFormat> recognise(std::string_view first_bytes);
    // Every extension, lower-cased and without the dot, that a file of the
    // format with `media_type` goes by, the usual one first; none for a
    // media type that is not one of these formats.
    static std::span<const std::string_view> extensions_of(std::string_view media_type);

    std::string_view media_type;
    // The usual file name extension, without the dot.
    std::string_view extension;

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};
