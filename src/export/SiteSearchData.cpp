#include "SiteSearchData.h"

#include <boost/json/serialize.hpp>
#include <boost/json/string_view.hpp>
#include <ConversationProcessor.h>
#include <QtConcurrent/QtConcurrentMap>
#include <string>
#include <TextRules.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int MIN_PIECE_NUMBER_WIDTH = 3;

struct Texts
{
    std::string title;
    std::string content;
};

void append_json_string(std::string& out, const std::string& text)
{
    // The texts are well-formed UTF-8 (the export's JSON is, and lower-casing
    // keeps it so); the serializer escapes quotes, backslashes and controls.
    out += boost::json::serialize(boost::json::string_view(text));
}

} // namespace

qsizetype SiteSearchData::piece_count(qsizetype conversation_count)
{
    return (conversation_count + CONVERSATIONS_PER_PIECE - 1) / CONVERSATIONS_PER_PIECE;
}

QString SiteSearchData::piece_file_name(qsizetype piece, qsizetype piece_count)
{
    const int width =
        std::max(MIN_PIECE_NUMBER_WIDTH, static_cast<int>(QString::number(piece_count).size()));
    return u"search-data-%1.js"_s.arg(piece + 1, width, 10, QChar(u'0'));
}

QByteArray SiteSearchData::piece_script(const ConversationList& conversations,
                                        const QStringList& titles, qsizetype piece)
{
    const qsizetype first = piece * CONVERSATIONS_PER_PIECE;
    const qsizetype end =
        std::min(first + CONVERSATIONS_PER_PIECE, static_cast<qsizetype>(conversations.size()));
    std::vector<qsizetype> positions;
    for (qsizetype i = first; i < end; ++i)
        positions.push_back(i);
    // The records never change and the model's operations keep no state, so
    // conversations are read side by side, as the window's search reads them.
    const std::vector<Texts> texts =
        QtConcurrent::blockingMapped<std::vector<Texts>>(positions, [&](qsizetype position) {
            const QByteArray title = titles.at(position).toUtf8();
            return Texts{TextRules::lower_cased(std::string_view(title.constData(), title.size())),
                         TextRules::lower_cased(ConversationProcessor::get_content_text(
                             conversations[static_cast<std::size_t>(position)].value()))};
        });

    std::size_t size = 128;
    for (const Texts& text : texts)
        size += text.title.size() + text.content.size() + 16;
    std::string script;
    script.reserve(size);
    // The byte-order mark makes every browser read the file as UTF-8,
    // whatever it takes a script without a declared encoding for.
    script += "\xEF\xBB\xBF(window.vellumineSearchPieces = window.vellumineSearchPieces || [])"
              ".push({first: ";
    script += std::to_string(first);
    script += ", texts: [\n";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        append_json_string(script, texts[i].title);
        script += ',';
        append_json_string(script, texts[i].content);
        script += i + 1 < texts.size() ? ",\n" : "\n";
    }
    script += "]});\n";
    return QByteArray(script.data(), static_cast<qsizetype>(script.size()));
}
