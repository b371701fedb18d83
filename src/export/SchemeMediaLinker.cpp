/*
 * Each lookup asks the export for the id under its own kind and gives an empty string when nothing
 * is found.
 */
#include "SchemeMediaLinker.h"

#include "ExportFiles.h"

std::string SchemeMediaLinker::audio_address(std::string_view file_id)
{
    return m_files.find(ExportFiles::Kind::AUDIO, file_id) ? audio_scheme_address(file_id)
                                                           : std::string();
}

// The name passed in plays no part: the id alone makes the address.
std::string SchemeMediaLinker::attachment_address(std::string_view file_id, std::string_view)
{
    return m_files.find(ExportFiles::Kind::ATTACHMENT, file_id) ? attachment_scheme_address(file_id)
                                                                : std::string();
}

std::string SchemeMediaLinker::attachment_name(std::string_view file_id)
{
    return m_files.original_name(ExportFiles::Kind::ATTACHMENT, file_id)
        .value_or(QString())
        .toStdString();
}
