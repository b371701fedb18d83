#pragma once

// Small export files for the loading tests, written on the fly: JSON texts of
// conversations and ZIP archives made with libzip.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <zip.h>

namespace fixtures {

// A conversation that holds the text `text` (or none when empty), with the
// given JSON for "create_time" (omitted when empty) and extra members.
inline QByteArray conversation(const QByteArray& title, const QByteArray& create_time = {},
                               const QByteArray& text = "Hello", const QByteArray& extra = {})
{
    QByteArray json = "{\"title\":\"" + title + "\"";
    if (!create_time.isEmpty())
        json += ",\"create_time\":" + create_time;
    if (!extra.isEmpty())
        json += "," + extra;
    json += ",\"mapping\":{\"root\":{\"message\":null,\"children\":[\"n1\"]},"
            "\"n1\":{\"parent\":\"root\",\"message\":{\"author\":{\"role\":\"user\"},"
            "\"content\":{\"content_type\":\"text\",\"parts\":[\"" +
            text + "\"]}}}}}";
    return json;
}

inline QByteArray array(const QList<QByteArray>& elements)
{
    return "[" + elements.join(',') + "]";
}

struct Member
{
    QByteArray name;
    QByteArray bytes;
    bool deflated = true;
    bool encrypted = false;
};

// Whether this libzip can write (and so read) AES-encrypted members.
inline bool can_encrypt()
{
    return zip_encryption_method_supported(ZIP_EM_AES_256, 1) != 0;
}

// The bytes of an archive holding `members`, in this order; empty on failure.
inline QByteArray zip_archive(const QList<Member>& members)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("archive.zip")));
    int error = 0;
    zip_t* archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        return {};
    for (const Member& member : members) {
        // The buffer must live until zip_close, which is below.
        zip_source_t* source = zip_source_buffer(archive, member.bytes.constData(),
                                                 static_cast<zip_uint64_t>(member.bytes.size()), 0);
        const zip_int64_t index =
            zip_file_add(archive, member.name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return {};
        }
        const auto i = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(archive, i, member.deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        if (member.encrypted)
            zip_file_set_encryption(archive, i, ZIP_EM_AES_256, "secret");
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return {};
    }
    QFile file(dir.filePath(QStringLiteral("archive.zip")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// `archive` with the compression method of every member (local and central
// headers) set to `method`.
inline QByteArray with_method(QByteArray archive, quint16 method)
{
    auto patch = [&](const QByteArray& signature, int offset) {
        for (qsizetype at = archive.indexOf(signature); at >= 0;
             at = archive.indexOf(signature, at + 4)) {
            archive[at + offset] = static_cast<char>(method & 0xFF);
            archive[at + offset + 1] = static_cast<char>(method >> 8);
        }
    };
    patch(QByteArray("PK\x03\x04", 4), 8);
    patch(QByteArray("PK\x01\x02", 4), 10);
    return archive;
}

inline bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace fixtures
