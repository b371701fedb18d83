/*
 * Tells an image's format by comparing its first bytes with known signatures.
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
    // Bytes 4 to 7 of a RIFF file hold its size, which varies, so "WEBP" is compared from offset
    // 8.
    if (first_bytes.size() >= 12 && first_bytes.starts_with("RIFF"sv) &&
        first_bytes.substr(8, 4) == "WEBP"sv)
        return ImageFormat{"image/webp", "webp"};
    return std::nullopt;
}
