#pragma once

// ZIP archives written byte by byte, for the faults a well-behaved writer
// never makes: a member whose headers declare a size its data does not have
// (far larger, or just wrong), and sizes that need the ZIP64 fields without
// the data to go with them.

#include <optional>
#include <QByteArray>
#include <QList>
#include <QtEndian>
#include <zlib.h>

namespace hand_made {

struct Member
{
    QByteArray name;
    QByteArray contents;
    bool deflated = true;
    // The uncompressed size both headers declare; the true one when unset.
    std::optional<quint64> declared_size;
    // zlib's strategy (Z_FIXED: no block with codes of its own).
    int strategy = Z_DEFAULT_STRATEGY;
};

inline QByteArray raw_deflate(const QByteArray& bytes, int strategy = Z_DEFAULT_STRATEGY)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, strategy);
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

template <typename T> void put(QByteArray& out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// An archive of `members`; a declared size of 4 GiB or more is written in
// the ZIP64 fields, as a writer must.
inline QByteArray archive(const QList<Member>& members)
{
    QByteArray out;
    QByteArray central;
    for (const Member& member : members) {
        const QByteArray data =
            member.deflated ? raw_deflate(member.contents, member.strategy) : member.contents;
        const quint64 size =
            member.declared_size.value_or(static_cast<quint64>(member.contents.size()));
        const auto crc = static_cast<quint32>(
            crc32(0, reinterpret_cast<const Bytef*>(member.contents.constData()),
                  static_cast<uInt>(member.contents.size())));
        const bool zip64 = size >= 0xFFFFFFFFu;
        QByteArray extra;
        if (zip64) {
            put<quint16>(extra, 0x0001);
            put<quint16>(extra, 16);
            put<quint64>(extra, size);
            put<quint64>(extra, static_cast<quint64>(data.size()));
        }
        const auto write_header = [&](QByteArray& into, bool in_central, quint32 offset) {
            put<quint32>(into, in_central ? 0x02014b50 : 0x04034b50);
            if (in_central)
                put<quint16>(into, 45); // made by
            put<quint16>(into, zip64 ? 45 : 20);
            put<quint16>(into, 0x0800); // UTF-8 names
            put<quint16>(into, member.deflated ? 8 : 0);
            put<quint16>(into, 0);    // time
            put<quint16>(into, 0x21); // date
            put<quint32>(into, crc);
            put<quint32>(into, zip64 ? 0xFFFFFFFFu : static_cast<quint32>(data.size()));
            put<quint32>(into, zip64 ? 0xFFFFFFFFu : static_cast<quint32>(size));
            put<quint16>(into, static_cast<quint16>(member.name.size()));
            put<quint16>(into, static_cast<quint16>(extra.size()));
            if (in_central) {
                put<quint16>(into, 0); // comment
                put<quint16>(into, 0); // disk
                put<quint16>(into, 0); // internal attributes
                put<quint32>(into, 0); // external attributes
                put<quint32>(into, offset);
            }
            into += member.name;
            into += extra;
        };
        const auto offset = static_cast<quint32>(out.size());
        write_header(out, false, offset);
        out += data;
        write_header(central, true, offset);
    }
    const auto central_offset = static_cast<quint32>(out.size());
    out += central;
    put<quint32>(out, 0x06054b50);
    put<quint16>(out, 0);
    put<quint16>(out, 0);
    put<quint16>(out, static_cast<quint16>(members.size()));
    put<quint16>(out, static_cast<quint16>(members.size()));
    put<quint32>(out, static_cast<quint32>(central.size()));
    put<quint32>(out, central_offset);
    put<quint16>(out, 0);
    return out;
}

// The compressed size of `contents` in such an archive.
inline quint64 deflated_size(const QByteArray& contents)
{
    return static_cast<quint64>(raw_deflate(contents).size());
}

} // namespace hand_made
