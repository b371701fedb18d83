#pragma once

#include <string>
#include <string_view>
#include <vector>

// The bodies of the fuzz targets: each feeds one input to the code under test
// and checks what must hold for every input. They return the properties that
// failed, one line each; a crash, a sanitizer report or a hang is a finding
// too. The fuzz targets abort on a failed property; the ordinary test suite
// runs the same bodies over the seed corpus and over every input a fuzzer
// ever found (tests/fuzz/regressions/).
class FuzzChecks final
{
public:
    FuzzChecks() = delete;

    using Problems = std::vector<std::string>;

    // Bytes of a JSON file, and of a ZIP archive, through the loader's plain
    // reader: conversations that hold text, or the loader's one-line error.
    static Problems export_reader_json(std::string_view bytes);
    static Problems export_reader_zip(std::string_view bytes);

    // Bytes of a JSON text parsed into Boost.JSON values and into records,
    // on one thread and on all cores: the same outcome, the same values.
    static Problems record_store(std::string_view bytes);

    // A search query on the first line, then one JSON value: the record (or
    // each element of an array) through the model's operations and the page
    // renderer.
    static Problems conversation_model(std::string_view input);

    // A search query on the first line, then a message's text: through the
    // LaTeX delimiter conversion, the Markdown converter and the highlighting.
    static Problems markdown(std::string_view input);

    // A canvas edit: its pattern on the first line, its replacement on the
    // second, "multiple" or anything else on the third, then the document.
    static Problems canvas_edit(std::string_view input);

    // Splits "query\nrest" at the first line end; without one, all is query.
    static std::pair<std::string_view, std::string_view> split_query(std::string_view input);

    static bool is_valid_utf8(std::string_view text);
};
