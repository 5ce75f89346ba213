/*
 * Escapes text for HTML and for inline script by replacing the byte sequences of two tables, in
 * one pass from left to right.
 */
#include "report/html_text.h"

#include <cstring>

namespace mbhost {
namespace {

struct EscapeRow {
    const char* from;
    const char* to;
};

constexpr EscapeRow kHtml[] = {{"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}, {"'", "&#39;"}};

constexpr EscapeRow kScript[] = {
    {"<", "\\u003c"}, {">", "\\u003e"}, {"&", "\\u0026"}, {"\xE2\x80\xA8", "\\u2028"}, {"\xE2\x80\xA9", "\\u2029"}};

template <std::size_t N> std::string Escaped(const std::string& text, const EscapeRow (&rows)[N])
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const EscapeRow* hit = nullptr;
        for (const EscapeRow& row : rows) {
            // Near the end of the text compare sees fewer bytes than a longer row.from has, so a
            // cut-off sequence does not match.
            if (text.compare(i, std::strlen(row.from), row.from) == 0) {
                hit = &row;
                break;
            }
        }
        if (hit == nullptr) {
            out += text[i++];
            continue;
        }
        // Output is not scanned again, so "<" becomes "&lt;" and the ampersand just added is not
        // escaped in turn.
        out += hit->to;
        i += std::strlen(hit->from);
    }
    return out;
}

} // namespace

std::string HtmlText(const std::string& text)
{
    return Escaped(text, kHtml);
}

std::string ScriptJson(const std::string& json)
{
    return Escaped(json, kScript);
}

} // namespace mbhost
