#pragma once

#include "ChunkSource.h"

#include <cstdint>
#include <memory>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

struct zip;
struct zip_file;

// A ZIP archive opened read-only with libzip (central directory checked
// against the local headers). Member names are compared as the archive stores
// them, byte for byte, without any decoding.
class ExportText;

class ZipArchive final
{
public:
    struct Member
    {
        std::string name; // as stored
        std::uint64_t index;
    };

    // Throws ExportLoadError when the file cannot be opened or is no readable archive.
    static std::unique_ptr<ZipArchive> open_file(const QString& path);
    // `bytes` must outlive the archive.
    static std::unique_ptr<ZipArchive> open_bytes(std::string_view bytes);

    ~ZipArchive();
    Q_DISABLE_COPY_MOVE(ZipArchive)

    const std::vector<Member>& members() const { return m_members; }
    // The first member stored exactly under `name`, or nullptr.
    const Member* find(std::string_view name) const;

    // The member's bytes, inflated, with the CRC-32 checked at the end (a
    // mismatch is an error of the last read). Encrypted members and unknown
    // methods fail here. Lives no longer than the archive.
    std::unique_ptr<ChunkSource> open_member(const Member& member);

    // The member's bytes inflated whole in one go (libdeflate), its size and
    // CRC-32 checked against the archive's; nullptr when that cannot be done
    // (another method, encryption, damage, a member too large for memory),
    // and open_member() then reads it and reports why.
    std::unique_ptr<ExportText> inflate_member(const Member& member);

private:
    explicit ZipArchive(zip* archive);

    zip* m_archive;
    std::vector<Member> m_members;
};
