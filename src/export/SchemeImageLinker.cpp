/*
 * Gives an image its scheme address, or an empty string when the export lacks it.
 */
#include "SchemeImageLinker.h"

#include "ExportImageFiles.h"

std::string SchemeImageLinker::image_address(std::string_view file_id)
{
    return m_files.find(file_id) ? scheme_address(file_id) : std::string();
}
