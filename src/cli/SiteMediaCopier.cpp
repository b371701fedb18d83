/*
 * Gives pages relative links to recordings and attachments, copying each file into the site when
 * it is first asked for. Both address methods look the ID up, then hand _copy() a folder and a
 * file name; it answers from m_copied or prepares the folder, writes the file and records its
 * address. An empty address means there is no copy to link: an unknown ID leaves m_error alone,
 * while a failed copy sets it unless an earlier failure did.
 */
#include "SiteMediaCopier.h"

#include "SafeFileName.h"
#include "SiteExport.h"

#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

QString latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

SiteMediaCopier::SiteMediaCopier(ExportFiles& files, const QString& site_directory)
    : m_files(files), m_site(site_directory)
{}

std::string SiteMediaCopier::audio_address(std::string_view file_id)
{
    const auto found = m_files.find(ExportFiles::Kind::AUDIO, file_id);
    if (!found)
        return {};
    return _copy(ExportFiles::Kind::AUDIO, file_id, SiteExport::AUDIO_FOLDER,
                 latin1(file_id) + u'.' + latin1(found->format.extension));
}

std::string SiteMediaCopier::attachment_address(std::string_view file_id, std::string_view name)
{
    if (!m_files.find(ExportFiles::Kind::ATTACHMENT, file_id))
        return {};
    return _copy(ExportFiles::Kind::ATTACHMENT, file_id, SiteExport::ATTACHMENTS_FOLDER,
                 latin1(file_id) + u'-' + SafeFileName::of(name));
}

std::string SiteMediaCopier::_copy(ExportFiles::Kind kind, std::string_view file_id,
                                   const QString& folder, const QString& file_name)
{
    // The file name is no part of the key: an attachment asked for again under another name gets
    // the address of its first copy. Only successful copies are recorded, so a failed one is tried
    // again at the next request.
    const auto key = std::pair{kind, std::string(file_id)};
    if (const auto copied = m_copied.find(key); copied != m_copied.end())
        return copied->second;
    if (!_prepare_folder(folder))
        return {};
    const QString relative = folder + u'/' + file_name;
    const QString path = m_site.filePath(relative);
    // Copies are written inside the site only: a link in a copy's place is
    // replaced, not written through.
    if (QFileInfo(path).isSymLink() && !QFile::remove(path)) {
        if (m_error.isEmpty())
            m_error = u"Cannot replace the link %1."_s.arg(path);
        return {};
    }
    QSaveFile file(path);
    // The order matters: QSaveFile writes to a temporary file and puts it at the path only in
    // commit(), so a copy that fails halfway does not leave a partial file there.
    if (!file.open(QIODevice::WriteOnly) || !m_files.copy(kind, file_id, file) || !file.commit()) {
        file.cancelWriting();
        if (m_error.isEmpty())
            m_error = u"Cannot write %1: %2"_s.arg(path, file.errorString());
        return {};
    }
    std::string address = relative.toStdString();
    m_copied.emplace(key, address);
    return address;
}

bool SiteMediaCopier::_prepare_folder(const QString& folder)
{
    // A failure is remembered too, so later files for that folder fail without another attempt.
    if (const auto ready = m_folders_ready.find(folder); ready != m_folders_ready.end())
        return ready->second;
    const QString path = m_site.filePath(folder);
    bool ready = true;
    // The link has to go before mkpath(), which accepts a link to a directory as an existing
    // folder; the copies would then land in the link's target.
    if (QFileInfo(path).isSymLink() && !QFile::remove(path)) {
        if (m_error.isEmpty())
            m_error = u"Cannot replace the link %1."_s.arg(path);
        ready = false;
    } else if (!m_site.mkpath(folder)) {
        if (m_error.isEmpty())
            m_error = u"Cannot create the folder %1."_s.arg(path);
        ready = false;
    }
    m_folders_ready[folder] = ready;
    return ready;
}
