#pragma once

#include "ImageLinker.h"

#include <QtGlobal>

class ExportImageFiles;

// Links the images of a page as the window does, by the application's
// scheme, for each image the export holds; so a printed page is the page the
// window shows.
class SchemeImageLinker final : public ImageLinker
{
public:
    explicit SchemeImageLinker(ExportImageFiles& files) : m_files(files) {}
    Q_DISABLE_COPY_MOVE(SchemeImageLinker)

    std::string image_address(std::string_view file_id) override;

private:
    ExportImageFiles& m_files;
};
