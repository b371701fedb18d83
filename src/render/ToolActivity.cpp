/*
 * Gathers what the messages of a tool run did and writes it as one line. The add methods keep each
 * phrase once, in the order of first appearance, while file names go to a list of their own that
 * is joined in only by summary(). A file name may therefore come before or after its tool.
 */
#include "ToolActivity.h"

#include <algorithm>
#include <array>

namespace {

// "web" takes in "web" and "web.run" but not "web_search", because a dot must follow the prefix.
bool is_or_within(std::string_view name, std::string_view tool)
{
    return name == tool ||
           (name.starts_with(tool) && name.size() > tool.size() && name[tool.size()] == '.');
}

bool any_of(std::string_view name, std::initializer_list<std::string_view> tools)
{
    return std::any_of(tools.begin(), tools.end(),
                       [name](std::string_view tool) { return is_or_within(name, tool); });
}

bool reads_files(std::string_view tool_name)
{
    return any_of(tool_name, {"file_search", "myfiles_browser"});
}

} // namespace

std::string_view ToolActivity::phrase_of(std::string_view tool_name)
{
    if (any_of(tool_name, {"web", "browser", "web_search", "search"}))
        return "Searched the web";
    if (any_of(tool_name, {"python", "python_user_visible", "jupyter"}))
        return "Ran code";
    if (any_of(tool_name, {"canmore"}))
        return "Edited the canvas";
    if (any_of(tool_name, {"dalle", "image_gen", "t2uay3k"}))
        return "Created an image";
    return {};
}

void ToolActivity::add_tool(std::string_view tool_name)
{
    if (tool_name.empty()) {
        add_unnamed_tool();
        return;
    }
    if (!reads_files(tool_name)) {
        const std::string_view phrase = phrase_of(tool_name);
        // Duplicates are judged by phrase: "web.run" and "browser" together give one "Searched the
        // web".
        _add_phrase(phrase.empty() ? tool_name : phrase);
        return;
    }
    const bool known = std::any_of(m_entries.begin(), m_entries.end(),
                                   [](const Entry& other) { return other.reads_files; });
    // All file searches share one entry, and the first tool's name is kept for a run without file
    // names.
    if (!known)
        m_entries.push_back({true, std::string(tool_name)});
}

void ToolActivity::add_unnamed_tool()
{
    _add_phrase(UNNAMED_TOOL);
}

void ToolActivity::add_hidden_context()
{
    _add_phrase(HIDDEN_CONTEXT);
}

void ToolActivity::_add_phrase(std::string_view phrase)
{
    const bool known =
        std::any_of(m_entries.begin(), m_entries.end(), [phrase](const Entry& other) {
            return !other.reads_files && other.text == phrase;
        });
    if (!known)
        m_entries.push_back({false, std::string(phrase)});
}

void ToolActivity::add_file_read(std::string_view file_name)
{
    if (!file_name.empty() && std::find(m_files.begin(), m_files.end(), file_name) == m_files.end())
        m_files.emplace_back(file_name);
}

std::string ToolActivity::summary() const
{
    std::string summary;
    for (const Entry& entry : m_entries) {
        if (!summary.empty())
            summary += ", ";
        // Files are named only at the file search's entry. "web" and "file_search" with A.pdf and
        // B.pdf give "Searched the web, Read A.pdf, B.pdf".
        if (!entry.reads_files || m_files.empty()) {
            summary += entry.text;
            continue;
        }
        summary += "Read ";
        for (std::size_t i = 0; i < m_files.size(); ++i) {
            if (i > 0)
                summary += ", ";
            summary += m_files[i];
        }
    }
    return summary;
}
