#pragma once

#include "MediaLinker.h"

#include <QtGlobal>

class ExportFiles;

// Links the recordings and attachments of a page as the window does, by the
// application's scheme, for each file the export holds; so a printed page is
// the page the window shows.
class SchemeMediaLinker final : public MediaLinker
{
public:
    explicit SchemeMediaLinker(ExportFiles& files) : m_files(files) {}
    Q_DISABLE_COPY_MOVE(SchemeMediaLinker)

    std::string audio_address(std::string_view file_id) override;
    std::string attachment_address(std::string_view file_id, std::string_view name) override;
    std::string attachment_name(std::string_view file_id) override;

private:
    ExportFiles& m_files;
};
