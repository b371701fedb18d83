/*
 * Turns a file ID into the relative address of a copy in the export's folder, making the copy the
 * first time the address is asked for. The address methods look the ID up, build a file name and
 * pass both to _copy, which prepares the folder, streams the bytes and remembers the address. An
 * ID the export lacks gives an empty address and sets no error. A folder or file that can't be
 * written gives an empty address too, but the first such error text is kept in m_error.
 */
#include "MediaCopier.h"

#include "AudioFormat.h"
#include "ExportFolder.h"
#include "ImageFormat.h"
#include "SafeFileName.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QStringList MediaCopier::folders()
{
    return {IMAGES_FOLDER, AUDIO_FOLDER, ATTACHMENTS_FOLDER};
}

MediaCopier::MediaCopier(ExportFiles& files, const ExportFolder& folder)
    : m_files(files), m_folder(folder)
{}

std::string MediaCopier::image_address(std::string_view file_id)
{
    const auto found = m_files.find(ExportFiles::Kind::IMAGE, file_id);
    if (!found)
        return {};
    return _copy(ExportFiles::Kind::IMAGE, file_id, IMAGES_FOLDER,
                 latin1(file_id) + u'.' +
                     _extension(ExportFiles::Kind::IMAGE, file_id, found->format));
}

std::string MediaCopier::audio_address(std::string_view file_id)
{
    const auto found = m_files.find(ExportFiles::Kind::AUDIO, file_id);
    if (!found)
        return {};
    return _copy(ExportFiles::Kind::AUDIO, file_id, AUDIO_FOLDER,
                 latin1(file_id) + u'.' +
                     _extension(ExportFiles::Kind::AUDIO, file_id, found->format));
}

std::string MediaCopier::attachment_address(std::string_view file_id, std::string_view name)
{
    if (!m_files.find(ExportFiles::Kind::ATTACHMENT, file_id))
        return {};
    // The given name is used first; when it is empty or nothing of it remains, the original name
    // from the export takes its place.
    QString safe_name = name.empty() ? QString() : SafeFileName::of(name);
    if (safe_name.isEmpty())
        safe_name =
            m_files.original_name(ExportFiles::Kind::ATTACHMENT, file_id).value_or(QString());
    // The ID in front keeps apart two attachments that users gave the same name.
    return _copy(ExportFiles::Kind::ATTACHMENT, file_id, ATTACHMENTS_FOLDER,
                 safe_name.isEmpty() ? latin1(file_id) : latin1(file_id) + u'-' + safe_name);
}

std::string MediaCopier::attachment_name(std::string_view file_id)
{
    return m_files.original_name(ExportFiles::Kind::ATTACHMENT, file_id)
        .value_or(QString())
        .toStdString();
}

QString MediaCopier::_extension(ExportFiles::Kind kind, std::string_view file_id,
                                const ExportFiles::Format& format)
{
    // A page's browser goes by the extension of a copy as much as by its
    // bytes: a name the map got wrong ("x.svg" for PNG bytes) is not kept.
    const std::span<const std::string_view> family =
        kind == ExportFiles::Kind::IMAGE ? ImageFormat::extensions_of(format.media_type)
                                         : AudioFormat::extensions_of(format.media_type);
    // Without an original name this works on an empty string, and the format's usual extension is
    // the way out when no family member equals the result.
    const QString original =
        SafeFileName::extension_of(m_files.original_name(kind, file_id).value_or(QString()));
    const bool in_family = std::any_of(family.begin(), family.end(), [&](std::string_view known) {
        return original == QLatin1StringView(known.data(), static_cast<qsizetype>(known.size()));
    });
    return in_family ? original : latin1(format.extension);
}

std::string MediaCopier::_copy(ExportFiles::Kind kind, std::string_view file_id,
                               const QString& folder, const QString& file_name)
{
    // The file name is no part of the key: an attachment asked for again under another name gets
    // the address of its first copy.
    auto key = std::pair{kind, std::string(file_id)};
    if (const auto copied = m_copied.find(key); copied != m_copied.end())
        return copied->second;
    if (!_prepare_folder(folder))
        return {};
    const QString relative = folder + u'/' + file_name;
    QString error;
    const bool written = m_folder.write_file(
        relative, [&](QIODevice& destination) { return m_files.copy(kind, file_id, destination); },
        &error);
    // A failed write is not entered in m_copied, so it doesn't count as copied and a later request
    // for the file tries again.
    if (!written) {
        if (m_error.isEmpty())
            m_error = error;
        return {};
    }
    std::string address = relative.toStdString();
    m_copied.emplace(std::move(key), address);
    return address;
}

bool MediaCopier::_prepare_folder(const QString& folder)
{
    // Unlike a failed write, a failed folder is remembered: later files of its kind give up here
    // without another attempt.
    if (const auto ready = m_folders_ready.find(folder); ready != m_folders_ready.end())
        return ready->second;
    QString error;
    const bool ready = m_folder.make_folder(folder, &error);
    if (!ready && m_error.isEmpty())
        m_error = error;
    m_folders_ready.emplace(folder, ready);
    return ready;
}
