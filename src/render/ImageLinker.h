#pragma once

#include <QtGlobal>
#include <string>
#include <string_view>

// Where a conversation page finds the images its messages show. The renderer
// asks once for each image part; the answer is the address the page's img
// element loads, or empty text when the export holds no image for the ID,
// and the page then shows nothing for that part.
class ImageLinker
{
public:
    // The address of an image the window serves on the application's own
    // scheme: "vellumine://image/" followed by the file ID.
    static constexpr std::string_view SCHEME_ADDRESS_PREFIX = "vellumine://image/";

    ImageLinker() = default;
    virtual ~ImageLinker() = default;
    Q_DISABLE_COPY_MOVE(ImageLinker)

    // `file_id` is the ID of an image part's asset pointer (MessageImages).
    virtual std::string image_address(std::string_view file_id) = 0;

    static std::string scheme_address(std::string_view file_id)
    {
        return std::string(SCHEME_ADDRESS_PREFIX).append(file_id);
    }
};
