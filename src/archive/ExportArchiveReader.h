#pragma once

#include "ChunkSource.h"
#include "ExportParsing.h"
#include "RecordDocument.h"
#include "RecordView.h"

#include <QString>
#include <string>
#include <vector>

class ZipArchive;

// Finds the conversations in an export archive and parses them into a
// document: the member "conversations.json" at the root; else the shards that
// "export_manifest.json" lists for it, in the manifest's order; else the root
// members "conversations-NNN.json", by number. Shards are arrays, joined in
// that order into one top-level array.
//
// An archive without an export at its root is an account archive: the ZIP
// archives at its root or in a folder right under it are its parts (each an
// export, as its content shows) and its files archives (any other archive).
// A ZIP archive inside one of those is a file like any other.
class ExportArchiveReader final
{
public:
    ExportArchiveReader() = delete;

    static constexpr std::string_view MANIFEST_FILE = "export_manifest.json";
    // More nested archives than this make the account archive implausible.
    static constexpr std::size_t MAX_NESTED_ARCHIVES = 256;

    // Whether the loader reads `path` as an archive: it ends in ".zip", in
    // exactly that case; every other path is a JSON file.
    static bool is_zip_path(const QString& path);

    // Throws ExportLoadError (missing_member() when the archive has none of the three).
    static RecordDocumentPtr read(ZipArchive& archive, const StopRequest& should_stop,
                                  ExportParsing parsing = ExportParsing::PARALLEL);

    // The conversations of every part, each parsed into a document of its
    // own, in the parts' order: the export at the archive's root as one part;
    // else, in an account archive, each nested export one folder level down.
    // Throws as read() does, a part's fault named after the part;
    // missing_member() when the archive has neither an export at its root
    // nor a part.
    static std::vector<RecordDocumentPtr>
    read_parts(ZipArchive& archive, const StopRequest& should_stop,
               ExportParsing parsing = ExportParsing::PARALLEL);

    // Whether the archive's root holds an export: "conversations.json", the
    // manifest or numbered shards.
    static bool holds_export(const ZipArchive& archive);

    // The names of the nested archives of an account archive (members whose
    // first bytes are those of a ZIP archive), by the last number in their
    // names, else by name: the parts' order. Which of them are parts and
    // which files archives only their contents tell (holds_export() of
    // ZipArchive::open_nested()). Empty for an archive whose root holds an
    // export. Throws ExportLoadError for more than MAX_NESTED_ARCHIVES.
    static std::vector<std::string> nested_archive_names(ZipArchive& archive);

    // The shard names for "conversations.json" in a manifest, or an empty list
    // when the manifest is not usable.
    static std::vector<std::string> manifest_shards(RecordView manifest);
    // The root members named "conversations-<digits>.json", by number.
    static std::vector<std::string> numbered_shards(const ZipArchive& archive);
};
