#include "ExportArchiveReader.h"

#include "AppConfig.h"
#include "ExportLoadError.h"
#include "ExportText.h"
#include "ParallelArrayParser.h"
#include "RecordDocumentParser.h"
#include "ZipArchive.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace {

QString qt_name(std::string_view name)
{
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// Room for the records of the text the member's headers declare; a member
// that is not what they say reads as it is.
std::size_t declared_text_size(const ZipArchive& archive, const ZipArchive::Member& member)
{
    return static_cast<std::size_t>(archive.declared_size(member).value_or(0));
}

RecordDocumentPtr parse_member(ZipArchive& archive, const ZipArchive::Member& member,
                               const StopRequest& should_stop)
{
    auto source = archive.open_member(member);
    return RecordDocumentParser::parse(*source, qt_name(member.name), should_stop,
                                       declared_text_size(archive, member));
}

// The member inflated whole and parsed on all cores, or nullptr when it has
// to be read and parsed the plain way, which then reports any fault exactly.
// A failed attempt's memory is gone by the time this returns.
RecordDocumentPtr parse_member_in_parallel(ZipArchive& archive, const ZipArchive::Member& member,
                                           const StopRequest& should_stop)
{
    const std::unique_ptr<ExportText> text = archive.inflate_member(member);
    if (text == nullptr)
        return nullptr;
    auto document = std::make_shared<RecordDocument>();
    if (!RecordDocumentParser::parse_in_parallel(*text, {}, *document, should_stop,
                                                 ParallelArrayParser::Options()))
        return nullptr;
    return document;
}

// A member at the root or in a folder right under it, as the search for
// nested archives looks at them; never a folder's own entry.
bool within_one_folder(std::string_view name)
{
    if (name.empty() || name.back() == '/' || name.front() == '/')
        return false;
    const std::size_t slash = name.find('/');
    return slash == std::string_view::npos || name.find('/', slash + 1) == std::string_view::npos;
}

// The last run of digits in the member's base name ("0002" of
// "Conversations_8f3a-chatgpt-0002.zip"), without its leading zeros; nothing
// when it holds no digit.
std::optional<std::string_view> number_in(std::string_view name)
{
    name = name.substr(name.rfind('/') + 1);
    const std::size_t last = name.find_last_of("0123456789");
    if (last == std::string_view::npos)
        return std::nullopt;
    std::size_t first = last;
    while (first > 0 && name[first - 1] >= '0' && name[first - 1] <= '9')
        --first;
    std::string_view digits = name.substr(first, last + 1 - first);
    const std::size_t significant = digits.find_first_not_of('0');
    return significant == std::string_view::npos ? std::string_view{} : digits.substr(significant);
}

// Numbered names first, by number; then the rest; equals by name.
bool comes_before(std::string_view a, std::string_view b)
{
    const auto x = number_in(a), y = number_in(b);
    if (x.has_value() != y.has_value())
        return x.has_value();
    if (x && *x != *y)
        return x->size() != y->size() ? x->size() < y->size() : *x < *y;
    return a < b;
}

} // namespace

std::vector<std::string> ExportArchiveReader::nested_archive_names(ZipArchive& archive)
{
    std::vector<std::string> names;
    if (holds_export(archive))
        return names;
    // The shortest archive is its end record alone.
    constexpr std::uint64_t SHORTEST_ARCHIVE = 22;
    for (const ZipArchive::Member& member : archive.members()) {
        if (!within_one_folder(member.name) ||
            archive.declared_size(member).value_or(0) < SHORTEST_ARCHIVE ||
            !archive.holds_archive(member))
            continue;
        if (names.size() == MAX_NESTED_ARCHIVES)
            throw ExportLoadError::described(
                QStringLiteral("the archive holds more than %1 archives").arg(MAX_NESTED_ARCHIVES));
        names.push_back(member.name);
    }
    std::stable_sort(names.begin(), names.end(), comes_before);
    return names;
}

bool ExportArchiveReader::holds_export(const ZipArchive& archive)
{
    const std::string conversations_file = QString(AppConfig::CONVERSATIONS_FILE).toStdString();
    return archive.find(conversations_file) != nullptr || archive.find(MANIFEST_FILE) != nullptr ||
           !numbered_shards(archive).empty();
}

std::vector<std::string> ExportArchiveReader::manifest_shards(RecordView manifest)
{
    // A lookup in anything but an object finds nothing, so every level
    // that is missing or of another kind leaves no files.
    const RecordView files =
        manifest.find("logical_files").find("conversations.json").find("files").if_array();
    std::vector<std::string> names;
    for (const RecordView file : files.elements()) {
        const std::optional<std::string_view> name = file.if_string();
        if (!name)
            return {};
        names.emplace_back(*name);
    }
    return names;
}

std::vector<std::string> ExportArchiveReader::numbered_shards(const ZipArchive& archive)
{
    constexpr std::string_view PREFIX = "conversations-";
    constexpr std::string_view SUFFIX = ".json";
    struct Numbered
    {
        std::string name;
        std::string_view digits;
    };
    std::vector<Numbered> found;
    for (const ZipArchive::Member& member : archive.members()) {
        const std::string_view name = member.name;
        // The prefix and suffix take 19 characters, so a name needs at least 20. This turns away
        // "conversations-.json", whose empty digits would pass the all_of test below.
        if (name.size() <= PREFIX.size() + SUFFIX.size() || !name.starts_with(PREFIX) ||
            !name.ends_with(SUFFIX))
            continue;
        const std::string_view digits =
            name.substr(PREFIX.size(), name.size() - PREFIX.size() - SUFFIX.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        found.push_back({member.name, {}});
    }
    for (Numbered& shard : found)
        shard.digits =
            std::string_view(shard.name)
                .substr(PREFIX.size(), shard.name.size() - PREFIX.size() - SUFFIX.size());
    // By number, whatever the zero padding; leading zeros do not count.
    auto significant = [](std::string_view digits) {
        // "007" becomes "7", and "000" becomes empty, which sorts before every other number.
        const auto first = digits.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
    };
    std::stable_sort(found.begin(), found.end(), [&](const Numbered& a, const Numbered& b) {
        const std::string_view x = significant(a.digits), y = significant(b.digits);
        // Without leading zeros, the number with fewer digits is the smaller, and equal lengths
        // compare as text: "2" comes before "010" because "2" is shorter than "10". Nothing is
        // converted to an integer, so a long run of digits cannot overflow.
        if (x.size() != y.size())
            return x.size() < y.size();
        if (x != y)
            return x < y;
        // "conversations-01.json" and "conversations-1.json" carry the same number; both are kept,
        // and the full name fixes their order.
        return a.name < b.name;
    });
    std::vector<std::string> names;
    names.reserve(found.size());
    for (Numbered& shard : found)
        names.push_back(std::move(shard.name));
    return names;
}

bool ExportArchiveReader::is_zip_path(const QString& path)
{
    return path.endsWith(QLatin1StringView(".zip"), Qt::CaseSensitive);
}

RecordDocumentPtr ExportArchiveReader::read(ZipArchive& archive, const StopRequest& should_stop,
                                            ExportParsing parsing)
{
    const std::string conversations_file = QString(AppConfig::CONVERSATIONS_FILE).toStdString();
    if (const ZipArchive::Member* member = archive.find(conversations_file)) {
        if (parsing == ExportParsing::PARALLEL)
            if (RecordDocumentPtr document =
                    parse_member_in_parallel(archive, *member, should_stop))
                return document;
        return parse_member(archive, *member, should_stop);
    }

    std::vector<std::string> shards;
    QString named_by;
    if (const ZipArchive::Member* manifest_member = archive.find(MANIFEST_FILE)) {
        // The manifest is small and gets a document of its own; a manifest
        // that does not parse is treated as absent.
        try {
            const RecordDocumentPtr manifest = parse_member(archive, *manifest_member, should_stop);
            shards = manifest_shards(manifest->root());
        } catch (const ExportLoadError&) {
            shards.clear();
        }
        if (!shards.empty())
            named_by = qt_name(MANIFEST_FILE);
    }
    if (shards.empty())
        shards = numbered_shards(archive);
    if (shards.empty())
        throw ExportLoadError::missing_member();

    // Each shard a store of the one document, its records joined in place.
    auto document = std::make_shared<RecordDocument>();
    std::vector<std::unique_ptr<RecordStore>> parts;
    parts.reserve(shards.size());
    for (const std::string& shard_name : shards) {
        const ZipArchive::Member* shard = archive.find(shard_name);
        if (shard == nullptr)
            throw ExportLoadError::described(
                QStringLiteral("the shard %1 listed in %2 is missing from the archive")
                    .arg(qt_name(shard_name), named_by));
        const auto source = archive.open_member(*shard);
        std::unique_ptr<RecordStore> part = RecordDocumentParser::parse_store(
            *source, qt_name(shard->name), document->keys(), should_stop,
            declared_text_size(archive, *shard), &document->blocks());
        if (!part->root(0).is_array())
            throw ExportLoadError::described(
                QStringLiteral("the shard %1 does not hold an array of conversations")
                    .arg(qt_name(shard_name)));
        parts.push_back(std::move(part));
    }
    document->set_joined(std::move(parts));
    return document;
}

std::vector<RecordDocumentPtr> ExportArchiveReader::read_parts(ZipArchive& archive,
                                                               const StopRequest& should_stop,
                                                               ExportParsing parsing)
{
    if (holds_export(archive))
        return {read(archive, should_stop, parsing)};
    // Each nested archive is opened once, in the parts' order; a files
    // archive only to see that it is one. Each goes at the end of its turn,
    // so that no more than one deflated archive is ever held inflated.
    std::vector<RecordDocumentPtr> documents;
    for (const std::string& name : nested_archive_names(archive)) {
        const auto nested = ZipArchive::open_nested(archive, *archive.find(name));
        if (!holds_export(*nested))
            continue;
        try {
            documents.push_back(read(*nested, should_stop, parsing));
        } catch (const ExportLoadError& error) {
            // The part's own fault, said of the part.
            throw ExportLoadError::of_source(qt_name(name), error.message());
        }
    }
    if (documents.empty())
        throw ExportLoadError::missing_member();
    return documents;
}
