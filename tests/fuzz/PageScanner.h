#pragma once

#include <string>
#include <string_view>
#include <vector>

// Reads an HTML text the way a browser's tokenizer splits it into tags, and
// reports what a message's text could have smuggled into a conversation page:
// script elements beyond the two MathJax ones that open the page, event-handler
// attributes, and links or sources that run script when followed.
//
// The tokenizer follows the HTML standard where it matters for this check:
// a tag opens at "<" followed by a letter (or "/" and a letter), attribute
// values may be quoted or bare, comments and "<!"/"<?" bogus comments hide
// everything up to their end, and the contents of script and style elements
// are raw text. Attribute values are read as the browser reads them:
// character references decoded, tabs and line ends dropped from URLs.
class PageScanner final
{
public:
    PageScanner() = delete;

    struct Attribute
    {
        std::string name;  // lower-cased
        std::string value; // character references decoded
    };

    struct Tag
    {
        std::string name; // lower-cased, without "/"
        bool closing = false;
        std::vector<Attribute> attributes;
        std::size_t offset = 0; // of its "<"
    };

    static std::vector<Tag> tags(std::string_view html);

    // The problems of a whole conversation page (or a notice page), one line
    // each; empty when the page is clean. The page may begin with "<body>",
    // then exactly the two MathJax script elements and up to three style
    // blocks that load nothing; after them no script
    // element, no element that can load or run script, no attribute named
    // on..., and no href/src/action/... whose URL runs script.
    static std::vector<std::string> page_problems(std::string_view page);

    // The same checks for a fragment that holds no script at all (one
    // message's HTML).
    static std::vector<std::string> fragment_problems(std::string_view html);

    // A URL as the browser resolves its scheme: character references already
    // decoded by the tokenizer; tab, LF and CR dropped; leading C0 controls and
    // spaces dropped; lower-cased.
    static std::string normalised_url(std::string_view value);
    static bool is_script_url(std::string_view value);

    static std::string decode_character_references(std::string_view text);
};
