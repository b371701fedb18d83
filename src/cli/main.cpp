/*
 * Runs the command line: parses the arguments, reads the exports, and prints one result or writes
 * an export folder. main() sets up the application and parses; run() answers help and version
 * first, as they need no export, then loads the conversations once and hands them to the chosen
 * command. Results leave through print_result() on standard output and messages through
 * print_error() on standard error, so output can be piped. The exit code separates arguments that
 * cannot be used from work that failed.
 */
#include "CommandLine.h"
#include "TerminalProgress.h"

#include <ConversationExport.h>
#include <ConversationMatcher.h>
#include <ConversationProcessor.h>
#include <ConversationRenderer.h>
#include <cstdio>
#include <ExportImageFiles.h>
#include <ExportReader.h>
#include <LocalMathJax.h>
#include <MarkdownConverter.h>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <SchemeImageLinker.h>
#include <SchemeMediaLinker.h>
#include <StatisticsCalculator.h>
#include <StatisticsJson.h>
#include <TextRules.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
// Also given for an INDEX that is well formed but outside the loaded list, not just for arguments
// that fail to parse.
constexpr int EXIT_USAGE = 2;

bool write_bytes(std::FILE* stream, const QByteArray& bytes)
{
    const auto size = static_cast<std::size_t>(bytes.size());
    // The flush is part of the check: fwrite may only fill the stream's buffer, and a full disk
    // then shows when the buffer is emptied. Empty input counts as written, as 0 equals 0.
    return std::fwrite(bytes.constData(), 1, size, stream) == size && std::fflush(stream) == 0;
}

void print_error(const QString& text)
{
    // A failed write is ignored here; the exit code still tells the caller that something went
    // wrong.
    write_bytes(stderr, (text + u'\n').toUtf8());
}

// Standard output carries the result alone; a result that cannot be written
// in full (a full disk, a closed pipe) is a failure, not a success.
int print_result(const QByteArray& bytes)
{
    if (write_bytes(stdout, bytes))
        return EXIT_OK;
    print_error(u"Cannot write to standard output."_s);
    return EXIT_FAILED;
}

int print_json_array(const QStringList& texts)
{
    // Compact JSON has no line breaks of its own, so the whole array is one line of output; an
    // empty list prints as [].
    QByteArray json =
        QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact);
    json += '\n';
    return print_result(json);
}

// The entries the conversation list holds once the search field holds
// `query`: every title when the trimmed query is empty, else the hits headed
// by their labels.
QStringList search_entries(const ConversationList& conversations, const QString& query)
{
    const QString current_query = TextRules::trimmed(query);
    if (current_query.isEmpty())
        return ConversationProcessor::generate_titles(conversations);
    // A place in this list of hits is not an INDEX for the page command, which counts positions in
    // the full conversation list.
    QStringList entries;
    for (const ConversationHit& hit : ConversationMatcher::find_hits(conversations, current_query))
        entries.append(label(hit.match_type()) + u' ' + hit.title);
    return entries;
}

// INDEX as a position in a list of `count` entries; the reason in `error`
// when it is none.
std::optional<qsizetype> position_from(const QString& index, qsizetype count, QString* error)
{
    // toULongLong() alone would also take surrounding spaces or a leading "+", so the characters
    // are tested first. The test for empty text is needed because all_of() holds for an empty
    // range.
    const bool all_digits =
        !index.isEmpty() &&
        std::all_of(index.cbegin(), index.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!all_digits) {
        *error = u"INDEX must be a whole number from 0 up, not \"%1\"."_s.arg(index);
        return std::nullopt;
    }
    bool fits = false;
    const qulonglong value = index.toULongLong(&fits);
    // `fits` is false when the digits exceed 64 bits. With a count of 3, index 2 passes and 3 is
    // refused; with a count of 0 every index is refused.
    if (!fits || value >= static_cast<qulonglong>(count)) {
        *error =
            count == 0
                ? u"INDEX %1 is outside the list: the export holds no conversations."_s.arg(index)
                : u"INDEX %1 is outside the list: it holds %2 conversation(s), 0 to %3."_s
                      .arg(index)
                      .arg(count)
                      .arg(count - 1);
        return std::nullopt;
    }
    return static_cast<qsizetype>(value);
}

int export_conversations(const CommandLine& command_line, const ConversationList& conversations)
{
    const ConversationExport::Form form = command_line.format == CommandLine::Format::MARKDOWN
                                              ? ConversationExport::Form::NOTES
                                              : ConversationExport::Form::SITE;
    const ConversationExport conversation_export({
        .form = form,
        .output_dir = command_line.output_dir,
        .export_paths = command_line.export_paths,
        .mathjax_directory = LocalMathJax::directory(),
        .force = command_line.force,
    });
    TerminalProgress progress(
        ConversationExport::step_label(form),
        ConversationExport::step_count(form, static_cast<qsizetype>(conversations.size())));
    QString error;
    // The {} is an empty stop check, which write() takes as never stopping, so the outcome here is
    // either WRITTEN or FAILED.
    const ConversationExport::Outcome outcome = conversation_export.write(
        conversations, [&](qsizetype done) { progress.advance_to(done); }, {}, &error);
    // Must come before print_error(): both write to standard error, and a progress line still open
    // would run into the message.
    progress.finish();
    if (outcome != ConversationExport::Outcome::WRITTEN) {
        print_error(error);
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

int run(const CommandLine& command_line)
{
    if (command_line.command == CommandLine::Command::HELP)
        return print_result(CommandLine::usage().toUtf8());
    if (command_line.command == CommandLine::Command::VERSION) {
        return print_result((QCoreApplication::applicationName() + u' ' +
                             QCoreApplication::applicationVersion() + u'\n')
                                .toUtf8());
    }

    // A malformed INDEX is found out before the exports are read.
    if (command_line.command == CommandLine::Command::PAGE) {
        QString error;
        // The real count is not known yet, so the largest possible one is passed to test the form
        // of the number; the range is checked again once the list is loaded.
        if (!position_from(command_line.index, std::numeric_limits<qsizetype>::max(), &error)) {
            print_error(error);
            return EXIT_USAGE;
        }
    }

    // The list must outlive the commands below, which work on a reference into `loaded`.
    const ExportReadResult loaded = ExportReader::read_files(command_line.export_paths);
    if (!loaded.error.isEmpty()) {
        print_error(loaded.error);
        return EXIT_FAILED;
    }
    const ConversationList& conversations = loaded.conversations;

    switch (command_line.command) {
    case CommandLine::Command::LIST:
        return print_json_array(ConversationProcessor::generate_titles(conversations));

    case CommandLine::Command::STATS: {
        QByteArray json =
            QJsonDocument(StatisticsJson::to_json(StatisticsCalculator::calculate(conversations)))
                .toJson(QJsonDocument::Compact);
        json += '\n';
        return print_result(json);
    }

    case CommandLine::Command::SEARCH:
        return print_json_array(search_entries(conversations, command_line.query));

    case CommandLine::Command::PAGE: {
        QString error;
        const std::optional<qsizetype> position =
            position_from(command_line.index, static_cast<qsizetype>(conversations.size()), &error);
        if (!position) {
            print_error(error);
            return EXIT_USAGE;
        }
        const MarkdownConverter md;
        const ConversationRenderer renderer(md);
        // Declared before the two linkers built on it: locals are destroyed in reverse order, so
        // it outlives both.
        ExportImageFiles image_files(command_line.export_paths);
        SchemeImageLinker images(image_files);
        SchemeMediaLinker media(*image_files.files());
        // The query is trimmed as search_entries() trims it, so a page opened for a hit is
        // rendered with the same text the search used.
        const QString page =
            renderer.render_conversation(conversations[static_cast<std::size_t>(*position)].value(),
                                         TextRules::trimmed(command_line.query), &images, &media);
        return print_result(page.toUtf8());
    }

    case CommandLine::Command::EXPORT:
        return export_conversations(command_line, conversations);

    // run() has already returned for these two. Naming them instead of using a default lets the
    // compiler warn when a new command has no case.
    case CommandLine::Command::HELP:
    case CommandLine::Command::VERSION:
        break;
    }
    return EXIT_OK;
}

} // namespace

int main(int argc, char* argv[])
{
    // The application object has to exist before arguments() is called, and name and version are
    // set before run(), which prints them for the version command.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"vellumine-cli"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(VELLUMINE_VERSION));

    QString error;
    // mid(1) drops the program's own name, so the parser sees the user's arguments alone.
    const std::optional<CommandLine> command_line =
        CommandLine::parse(QCoreApplication::arguments().mid(1), &error);
    if (!command_line) {
        print_error(error + u"\n\n"_s + CommandLine::usage());
        return EXIT_USAGE;
    }
    return run(*command_line);
}
