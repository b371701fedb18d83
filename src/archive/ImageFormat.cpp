/*
 * Matches a file's leading bytes against fixed signatures, and maps a media type to its file
 * extensions, keeping no state.
 */
#include "ImageFormat.h"

std::optional<ImageFormat> ImageFormat::recognise(std::string_view first_bytes)
{
    using namespace std::string_view_literals;
    if (first_bytes.starts_with("\x89PNG\r\n\x1A\n"sv))
        return ImageFormat{"image/png", "png"};
    if (first_bytes.starts_with("\xFF\xD8\xFF"sv))
        return ImageFormat{"image/jpeg", "jpg"};
    if (first_bytes.starts_with("GIF87a"sv) || first_bytes.starts_with("GIF89a"sv))
        return ImageFormat{"image/gif", "gif"};
    // RIFF also begins other files, such as WAV, so bytes 8 to 11 must say WEBP; bytes 4 to 7 hold
    // a length and are skipped. Fewer than 12 bytes never match.
    if (first_bytes.size() >= 12 && first_bytes.starts_with("RIFF"sv) &&
        first_bytes.substr(8, 4) == "WEBP"sv)
        return ImageFormat{"image/webp", "webp"};
    return std::nullopt;
}

std::span<const std::string_view> ImageFormat::extensions_of(std::string_view media_type)
{
    // Static, because the returned span points into these arrays after the call ends.
    static constexpr std::string_view PNG[] = {"png"};
    static constexpr std::string_view JPEG[] = {"jpg", "jpeg", "jpe", "jfif"};
    static constexpr std::string_view GIF[] = {"gif"};
    static constexpr std::string_view WEBP[] = {"webp"};
    if (media_type == "image/png")
        return PNG;
    if (media_type == "image/jpeg")
        return JPEG;
    if (media_type == "image/gif")
        return GIF;
    if (media_type == "image/webp")
        return WEBP;
    return {};
}
