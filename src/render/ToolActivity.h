#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a run of tool traffic did, in the user's words, for the summary of its
// fold: "Searched the web", "Read Resume.pdf", "Ran code", "Edited the
// canvas", "Created an image", else the tool's own name. Several tools in one
// run are named in the order they first appear, joined by ", ".
class ToolActivity final
{
public:
    ToolActivity() = default;

    // The tool of one message of the run ("web.run", "file_search").
    void add_tool(std::string_view tool_name);
    // A tool's message that does not name its tool.
    void add_unnamed_tool();
    // A hidden message that no tool wrote.
    void add_hidden_context();
    // The name of a file a file search read (a quote's "domain").
    void add_file_read(std::string_view file_name);

    std::string summary() const;

    // The phrase for one tool, or empty text for one that has none.
    static std::string_view phrase_of(std::string_view tool_name);

    static constexpr std::string_view HIDDEN_CONTEXT = "Hidden context";
    static constexpr std::string_view UNNAMED_TOOL = "Used a tool";

private:
    void _add_phrase(std::string_view phrase);

    struct Entry
    {
        // A file search: "Read" and the files, or the tool's name without any.
        bool reads_files = false;
        std::string text;
    };

    std::vector<Entry> m_entries;
    std::vector<std::string> m_files;
};
