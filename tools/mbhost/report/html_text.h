// Text from the wire and from the user (a station's string tag, a device
// server's banner, a tag's name) made safe for the report's HTML.
#pragma once

#include <string>

namespace mbhost {

// For an element's text or a quoted attribute: & < > " ' as references.
std::string HtmlText(const std::string& text);

// JSON for inline script data: every < > & as \u003c \u003e \u0026, and the
// line separators U+2028 and U+2029 as \u2028 \u2029, so that no "</script>"
// or "<!--" can end or bend the script element. JSON outside its strings
// holds none of these, so the escapes all land inside strings, where they
// read back as the same characters.
std::string ScriptJson(const std::string& json);

} // namespace mbhost
