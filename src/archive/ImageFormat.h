#pragma once

#include <optional>
#include <span>
#include <string_view>

// The raster formats a conversation page shows, told apart by their first
// bytes, never by a file's name. None of them can carry script (SVG, which
// can, is not one of them).
class ImageFormat final
{
public:
    // Enough bytes to recognise every format.
    static constexpr std::size_t SIGNATURE_SIZE = 12;

    static std::optional<ImageFormat> recognise(std::string_view first_bytes);
    // Every extension, lower-cased and without the dot, that a file of the
    // format with `media_type` goes by, the usual one first; none for a
    // media type that is not one of these formats.
    static std::span<const std::string_view> extensions_of(std::string_view media_type);

    std::string_view media_type;
    // The usual file name extension, without the dot.
    std::string_view extension;

    friend bool operator==(const ImageFormat&, const ImageFormat&) = default;
};
