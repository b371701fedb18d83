/*
 * Turns the arguments after the program name into a CommandLine, or into one line of error text. A
 * lone help or version request is answered first; otherwise the first argument is looked up in a
 * small table of what its command accepts, and that entry steers the rest of the parse. The
 * remaining arguments are sorted into options and positionals, the positionals are counted, and
 * the last one is split off for commands that have an argument of their own. Nothing here touches
 * a file, so a path or an index that parses may still prove unusable later.
 */
#include "CommandLine.h"

using namespace Qt::StringLiterals;

namespace {

// What one command accepts. parse() recognises an option only when its flag here is set, so an
// option of one command is reported as unknown for another: "--force" fits export but not list.
struct Expected
{
    CommandLine::Command command;
    // The name of the command's own argument after the exports, as the usage
    // gives it; empty for a command that takes exports alone.
    QString last_argument;
    bool takes_query_option;
    bool takes_force_option;
    bool takes_format_option;
};

// Maps a command word to its entry. The match is case-sensitive, so "List" gives nothing. The
// braces fill Expected in field order: command, argument name, then the query, force and format
// flags.
std::optional<Expected> expected_for(const QString& name)
{
    if (name == u"list"_s)
        return Expected{CommandLine::Command::LIST, QString(), false, false, false};
    if (name == u"stats"_s)
        return Expected{CommandLine::Command::STATS, QString(), false, false, false};
    if (name == u"search"_s)
        return Expected{CommandLine::Command::SEARCH, u"QUERY"_s, false, false, false};
    if (name == u"page"_s)
        return Expected{CommandLine::Command::PAGE, u"INDEX"_s, true, false, false};
    if (name == u"export"_s)
        return Expected{CommandLine::Command::EXPORT, u"DIR"_s, false, true, true};
    return std::nullopt;
}

} // namespace

// Written out by hand rather than built from expected_for(), so a command or option added there
// has to be added here too, under the same argument name.
QString CommandLine::usage()
{
    return u"Usage:\n"
           u"  vellumine-cli list EXPORT...\n"
           u"  vellumine-cli stats EXPORT...\n"
           u"  vellumine-cli search EXPORT... QUERY\n"
           u"  vellumine-cli page EXPORT... INDEX [--query QUERY]\n"
           u"  vellumine-cli export EXPORT... DIR [--format html|markdown] [--force]\n"
           u"\n"
           u"EXPORT is a ChatGPT export: a .zip archive (an export, or an account archive\n"
           u"with the export's parts inside) or a conversations.json file. Several exports\n"
           u"read as one list, each conversation once: the copy updated last (on a tie,\n"
           u"the one of the export named later).\n"
           u"list    prints the titles of the conversation list, newest first, as a JSON array.\n"
           u"stats   prints the list's figures as one JSON object: conversations and messages\n"
           u"        in all, by sender, by month, by model, by weekday and hour, and more.\n"
           u"search  prints the entries that QUERY finds, each headed by its match label,\n"
           u"        as a JSON array; a blank QUERY gives the whole list.\n"
           u"page    prints the HTML page of the conversation at INDEX (0 is the newest),\n"
           u"        with QUERY highlighted.\n"
           u"export  writes DIR/index.html, which lists and searches the conversations\n"
           u"        as the viewer does and shows the one clicked beside the list,\n"
           u"        DIR/statistics.html with the statistics page's charts, and one HTML\n"
           u"        page per conversation, with the images, recordings and attachments\n"
           u"        they show and a copy of MathJax, so that DIR opens in a browser\n"
           u"        without a network (a build without its own MathJax copy has the pages\n"
           u"        load it from a CDN). With --format markdown: DIR/index.md, with the\n"
           u"        statistics as tables under its list, and one Markdown note per\n"
           u"        conversation, named from its title, with YAML front matter and the\n"
           u"        same files, reasoning and tool work in <details> folds, for notes\n"
           u"        apps. Existing files are overwritten only with --force.\n"
           u"Put -- before an argument that begins with a dash.\n"_s;
}

std::optional<CommandLine> CommandLine::parse(const QStringList& arguments, QString* error)
{
    // `error` is written without a check, so it must not be null. A successful parse leaves it
    // untouched.
    const auto fail = [error](const QString& text) -> std::optional<CommandLine> {
        *error = text;
        return std::nullopt;
    };

    if (arguments.isEmpty())
        return fail(u"No command given."_s);
    // Help and version count only when they stand alone: "help list" goes on to expected_for(),
    // which has no such word, and ends as an unknown command.
    if (arguments.size() == 1 && (arguments.first() == u"--help"_s ||
                                  arguments.first() == u"-h"_s || arguments.first() == u"help"_s)) {
        // The default command is HELP, so a default object is the whole answer.
        return CommandLine{};
    }
    if (arguments.size() == 1 && arguments.first() == u"--version"_s) {
        CommandLine result;
        result.command = Command::VERSION;
        return result;
    }

    const std::optional<Expected> expected = expected_for(arguments.first());
    if (!expected)
        return fail(u"Unknown command \"%1\"."_s.arg(arguments.first()));

    CommandLine result;
    result.command = expected->command;
    QStringList positionals;
    bool options_ended = false;
    bool query_given = false;
    bool format_given = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // A single "-" is a positional, not an option. After "--" whatever follows is positional
        // too, a second "--" included, so "page a.zip -- -x" hands over "-x" as the index.
        if (options_ended || !argument.startsWith(u'-') || argument == u"-"_s) {
            positionals.append(argument);
        } else if (argument == u"--"_s) {
            options_ended = true;
        } else if (expected->takes_force_option && argument == u"--force"_s) {
            result.force = true;
        } else if (expected->takes_format_option &&
                   (argument == u"--format"_s || argument.startsWith(u"--format="_s))) {
            if (format_given)
                return fail(u"--format is given twice."_s);
            QString value;
            if (argument == u"--format"_s) {
                if (i + 1 >= arguments.size())
                    return fail(u"--format needs a value."_s);
                // Stepping `i` here keeps the loop from reading the value again as an argument of
                // its own.
                value = arguments.at(++i);
            } else {
                // "--format=" is nine characters long, so "--format=html" leaves "html". A bare
                // "--format=" leaves an empty value, which is refused below.
                value = argument.sliced(qsizetype(9));
            }
            if (value == u"html"_s)
                result.format = Format::HTML;
            else if (value == u"markdown"_s)
                result.format = Format::MARKDOWN;
            else
                return fail(u"--format takes html or markdown, not \"%1\"."_s.arg(value));
            format_given = true;
        } else if (expected->takes_query_option && argument == u"--query"_s) {
            if (query_given)
                return fail(u"--query is given twice."_s);
            if (i + 1 >= arguments.size())
                return fail(u"--query needs a value."_s);
            // Taken as it stands, dash or not: "--query -x" sets the query to "-x".
            result.query = arguments.at(++i);
            query_given = true;
        } else if (expected->takes_query_option && argument.startsWith(u"--query="_s)) {
            if (query_given)
                return fail(u"--query is given twice."_s);
            // "--query=" is eight characters long, so "--query=cat" leaves "cat". An empty value
            // is accepted and still counts as given.
            result.query = argument.sliced(qsizetype(8));
            query_given = true;
        } else {
            // Both places are filled by one arg() call, so a "%2" typed inside the option is not
            // itself replaced.
            return fail(u"Unknown option \"%1\" for %2."_s.arg(argument, arguments.first()));
        }
    }

    // As with cp, the exports come first and the command's own argument last,
    // so that a shell's wildcard can name the exports.
    const bool takes_last = !expected->last_argument.isEmpty();
    // "search cats" has one positional and fails, since the word could be an export or a query;
    // "search a.zip cats" has the two it needs.
    if (positionals.size() < (takes_last ? 2 : 1)) {
        return fail(takes_last
                        ? u"%1 takes one or more exports and then %2, %3 argument(s) given."_s
                              .arg(arguments.first(), expected->last_argument)
                              .arg(positionals.size())
                        : u"%1 takes one or more exports, none given."_s.arg(arguments.first()));
    }

    if (takes_last) {
        // Taken off the list before the rest becomes the export paths: "search a.zip b.zip cats"
        // leaves the two archives and the query "cats".
        const QString last = positionals.takeLast();
        switch (result.command) {
        case Command::SEARCH:
            result.query = last;
            break;
        case Command::PAGE:
            // Kept as text; whether it is a number is not checked here.
            result.index = last;
            break;
        case Command::EXPORT:
            result.output_dir = last;
            break;
        // These do not get here: list and stats have an empty last_argument, and help and version
        // have returned above.
        case Command::LIST:
        case Command::STATS:
        case Command::HELP:
        case Command::VERSION:
            break;
        }
    }
    result.export_paths = positionals;
    return result;
}
