#pragma once

// What a CommonMark reader (md4c) makes of a Markdown text: its headings with
// the text under each, the destinations of its links and images, and whether
// it holds raw HTML. For the tests of Markdown that the program writes.

#include <md4c.h>
#include <string>
#include <string_view>
#include <vector>

namespace markdown_outline {

// The parse of a notes app: CommonMark, raw HTML read as HTML.
inline constexpr unsigned NOTE_FLAGS = 0;
// The parse of the page's converter: no raw HTML, bare addresses as links.
inline constexpr unsigned PAGE_FLAGS = MD_FLAG_NOHTML | MD_FLAG_PERMISSIVEURLAUTOLINKS |
                                       MD_FLAG_PERMISSIVEWWWAUTOLINKS |
                                       MD_FLAG_PERMISSIVEEMAILAUTOLINKS;

struct Section
{
    int level = 0;       // of its heading; 0 for what comes before the first
    std::string heading; // the heading's text
    std::string text;    // every text of its blocks, a line end between blocks
};

struct Outline
{
    bool parsed = false;
    std::vector<Section> sections{Section{}};
    std::vector<std::string> destinations; // of links and images, as written
    int raw_html = 0;                      // raw HTML blocks and inline tags
    std::vector<std::string> html;         // the text of each, its line ends dropped
};

namespace detail {

struct Reader
{
    Outline outline;
    int heading_level = 0; // while inside a heading
    bool in_html = false;  // inside a raw HTML block

    std::string& target()
    {
        return heading_level > 0 ? outline.sections.back().heading : outline.sections.back().text;
    }

    static int enter_block(MD_BLOCKTYPE type, void* detail, void* self)
    {
        auto* reader = static_cast<Reader*>(self);
        if (type == MD_BLOCK_H) {
            reader->heading_level =
                static_cast<int>(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
            reader->outline.sections.push_back({reader->heading_level, {}, {}});
        } else if (type == MD_BLOCK_HTML) {
            ++reader->outline.raw_html;
            reader->outline.html.emplace_back();
            reader->in_html = true;
        }
        return 0;
    }
    static int leave_block(MD_BLOCKTYPE type, void*, void* self)
    {
        auto* reader = static_cast<Reader*>(self);
        if (type == MD_BLOCK_HTML)
            reader->in_html = false;
        else if (type == MD_BLOCK_H)
            reader->heading_level = 0;
        else if (type != MD_BLOCK_DOC && !reader->target().empty() &&
                 !reader->target().ends_with('\n'))
            reader->target() += '\n';
        return 0;
    }
    static int enter_span(MD_SPANTYPE type, void* detail, void* self)
    {
        auto* reader = static_cast<Reader*>(self);
        const MD_ATTRIBUTE* destination = nullptr;
        if (type == MD_SPAN_A)
            destination = &static_cast<MD_SPAN_A_DETAIL*>(detail)->href;
        else if (type == MD_SPAN_IMG)
            destination = &static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src;
        if (destination != nullptr)
            reader->outline.destinations.emplace_back(destination->text, destination->size);
        return 0;
    }
    static int leave_span(MD_SPANTYPE, void*, void*) { return 0; }
    static int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self)
    {
        auto* reader = static_cast<Reader*>(self);
        switch (type) {
        case MD_TEXT_HTML:
            if (reader->in_html) {
                reader->outline.html.back().append(text, size);
            } else {
                ++reader->outline.raw_html;
                reader->outline.html.emplace_back(text, size);
            }
            break;
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            reader->target() += '\n';
            break;
        default:
            reader->target().append(text, size);
            break;
        }
        return 0;
    }
};

} // namespace detail

inline Outline read(std::string_view markdown, unsigned flags)
{
    detail::Reader reader;
    const MD_PARSER parser{0,
                           flags,
                           &detail::Reader::enter_block,
                           &detail::Reader::leave_block,
                           &detail::Reader::enter_span,
                           &detail::Reader::leave_span,
                           &detail::Reader::text,
                           nullptr,
                           nullptr};
    const std::string terminated(markdown);
    reader.outline.parsed = md_parse(terminated.c_str(), static_cast<MD_SIZE>(terminated.size()),
                                     &parser, &reader) == 0;
    for (Section& section : reader.outline.sections) {
        while (section.text.ends_with('\n'))
            section.text.pop_back();
    }
    for (std::string& html : reader.outline.html)
        std::erase(html, '\n');
    return reader.outline;
}

} // namespace markdown_outline
