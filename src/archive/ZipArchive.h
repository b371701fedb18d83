#pragma once

#include "ChunkSource.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

struct zip;
struct zip_file;

class ExportText;

// A ZIP archive opened read-only with libzip (central directory checked
// against the local headers). Member names are compared as the archive stores
// them, byte for byte, without any decoding.
//
// A member is never inflated past the size its headers declare, and a member
// that claims to grow far more than any export does is refused before a byte
// of it is inflated, so that a small file cannot fill the memory.

class ZipArchive final
{
public:
    struct Member
    {
        std::string name; // as stored
        std::uint64_t index;
    };

    // Beyond this declared size a member must not claim to inflate more than
    // MOST_PLAUSIBLE_RATIO times its compressed size: exports compress about
    // ten times, and nothing smaller than this can hurt.
    static constexpr std::uint64_t RATIO_FREE_BYTES = std::uint64_t{64} << 20;
    static constexpr std::uint64_t MOST_PLAUSIBLE_RATIO = 200;
    // The longest archive read inside another one.
    static constexpr std::uint64_t MAX_NESTED_ARCHIVE_BYTES = std::uint64_t{4} << 30;

    // Throws ExportLoadError when the file cannot be opened or is no readable archive.
    static std::unique_ptr<ZipArchive> open_file(const QString& path);
    // `bytes` must outlive the archive.
    static std::unique_ptr<ZipArchive> open_bytes(std::string_view bytes);
    // The archive that `member` of `outer` holds, never written to disk: a
    // stored member is read in place through a window onto `outer`, which
    // must outlive it; any other is inflated into memory the nested archive
    // owns. Throws ExportLoadError when the member is over
    // MAX_NESTED_ARCHIVE_BYTES, implausible, damaged or no readable archive,
    // and, before inflating a byte, when it would take more memory than
    // `most_bytes_held`.
    static std::unique_ptr<ZipArchive>
    open_nested(ZipArchive& outer, const Member& member,
                std::uint64_t most_bytes_held = MAX_NESTED_ARCHIVE_BYTES);

    ~ZipArchive();
    Q_DISABLE_COPY_MOVE(ZipArchive)

    // The bytes this archive holds in memory: those of a nested archive
    // inflated by open_nested(), else none.
    std::uint64_t held_bytes() const;

    const std::vector<Member>& members() const { return m_members; }
    // The first member stored exactly under `name`, or nullptr.
    const Member* find(std::string_view name) const;

    // The member's bytes, inflated, with the CRC-32 checked at the end (a
    // mismatch is an error of the last read). Encrypted members and unknown
    // methods fail here. Lives no longer than the archive.
    std::unique_ptr<ChunkSource> open_member(const Member& member);

    // The member read piece by piece as it is asked for, on the caller's
    // thread, for the files that come with an export: no read-ahead, and
    // otherwise as open_member(), the ratio test included (a caller's cap
    // alone would still let a few kilobytes inflate to hundreds of MiB).
    std::unique_ptr<ChunkSource> open_member_on_demand(const Member& member);

    // The size of the member's contents as its headers declare it.
    std::optional<std::uint64_t> declared_size(const Member& member) const;
    // Whether the member's first bytes are those of a ZIP archive (an empty
    // one included); false for a member that cannot be read.
    bool holds_archive(const Member& member);

    // The member's bytes inflated whole in one go (libdeflate), its size and
    // CRC-32 checked against the archive's; nullptr when that cannot be done
    // (another method, encryption, damage, a member too large for memory),
    // and open_member() then reads it and reports why.
    std::unique_ptr<ExportText> inflate_member(const Member& member);

private:
    explicit ZipArchive(zip* archive, std::unique_ptr<ExportText> owned_bytes = {});

    std::unique_ptr<ChunkSource> _open_member(const Member& member);

    zip* m_archive;
    // The bytes of an archive inflated from another one; freed after m_archive.
    std::unique_ptr<ExportText> m_owned_bytes;
    std::vector<Member> m_members;
};
