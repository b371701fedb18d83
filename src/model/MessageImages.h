#pragma once

#include <RecordView.h>
#include <string_view>
#include <vector>

// The images a message shows: the "image_asset_pointer" parts of its content,
// as uploads and image generation leave them. A pointer names its file by an
// ID, "file-service://file-..." in older exports and "sediment://file_..." in
// newer ones; the archive keeps the file under a name that begins with that ID.
class MessageImages final
{
public:
    MessageImages() = delete;

    // The longest file ID taken from a pointer.
    static constexpr std::size_t MAX_FILE_ID_LENGTH = 128;

    // The file IDs of the message's image parts, in the order of its parts. A
    // part whose pointer names no usable ID is left out. The views point into
    // the record.
    static std::vector<std::string_view> file_ids(RecordView message);
    // The same for a message's "content.parts" value.
    static std::vector<std::string_view> file_ids_of_parts(RecordView parts);

    // The file ID an asset pointer names, or empty text.
    static std::string_view file_id_of(std::string_view asset_pointer);

    // Whether `text` has the shape of a file ID: "file-" or "file_" and more,
    // ASCII letters, digits, "-" and "_" only, so it can never name a folder
    // or lead out of one.
    static bool is_file_id(std::string_view text);
};
