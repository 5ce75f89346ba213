#include "config/project.h"

#include "config/tag_syntax.h"

#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace mbhost {
namespace {

constexpr int32_t kMaxCount = 65535;

class Reader {
public:
    Reader(const std::string& where, std::string& error) : where_(where), error_(error) { }

    bool Fail(const std::string& what)
    {
        error_ = where_ + ": " + what;
        return false;
    }

    bool String(const toml::node& node, const char* key, std::string& out)
    {
        if (auto v = node.value<std::string>()) {
            out = *v;
            return true;
        }
        return Fail(std::string("'") + key + "' must be a string");
    }

    template <typename T> bool Integer(const toml::node& node, const char* key, int64_t low, int64_t high, T& out)
    {
        auto v = node.value_exact<int64_t>();
        if (!v || *v < low || *v > high) {
            return Fail(std::string("'") + key + "' must be an integer from " + std::to_string(low) + " to " +
                        std::to_string(high));
        }
        out = static_cast<T>(*v);
        return true;
    }

    bool Boolean(const toml::node& node, const char* key, bool& out)
    {
        if (auto v = node.value_exact<bool>()) {
            out = *v;
            return true;
        }
        return Fail(std::string("'") + key + "' must be true or false");
    }

private:
    std::string where_;
    std::string& error_;
};

bool ReadParity(Reader& r, const toml::node& node, char& out)
{
    std::string text;
    if (!r.String(node, "parity", text)) {
        return false;
    }
    if (ParseParity(text, out)) {
        return true;
    }
    return r.Fail("'parity' must be \"N\", \"E\" or \"O\" (or \"none\", \"even\", \"odd\")");
}

// rts_delay = [BEFORE] or [BEFORE, AFTER], milliseconds.
bool ReadRtsDelay(Reader& r, const toml::node& node, LinkConfig& out)
{
    const toml::array* delays = node.as_array();
    if (delays == nullptr || delays->empty() || delays->size() > 2) {
        return r.Fail("'rts_delay' must be [BEFORE] or [BEFORE, AFTER] in ms");
    }
    int32_t* fields[] = {&out.rtsBeforeMs, &out.rtsAfterMs};
    for (std::size_t i = 0; i < delays->size(); ++i) {
        if (!r.Integer(*delays->get(i), "rts_delay", 0, 1000, *fields[i])) {
            return false;
        }
    }
    return true;
}

bool ReadFormat(Reader& r, const toml::node& node, TagEntry& out)
{
    std::string text;
    ValueFormat format{};
    if (!r.String(node, "format", text)) {
        return false;
    }
    if (!ParseValueFormat(text, format)) {
        return r.Fail("'format' must be one of " + FormatNames() + ", not '" + text + "'");
    }
    out.format = format;
    return true;
}

bool ReadWordOrder(Reader& r, const toml::node& node, TagEntry& out)
{
    std::string text;
    WordOrder order{};
    if (!r.String(node, "word_order", text)) {
        return false;
    }
    if (!ParseWordOrder(text, order)) {
        return r.Fail("'word_order' must be \"ABCD\", \"CDAB\", \"BADC\" or \"DCBA\", not '" + text + "'");
    }
    out.order = order;
    return true;
}

bool ReadTag(const toml::node& node, const std::string& where, TagEntry& out, std::string& error)
{
    Reader r(where, error);
    const toml::table* table = node.as_table();
    if (table == nullptr) {
        return r.Fail("a tag must be a table");
    }
    bool haveTag = false;
    for (auto&& [key, value] : *table) {
        std::string k(key.str());
        bool ok = false;
        if (k == "name") {
            ok = r.String(value, "name", out.name);
        } else if (k == "tag") {
            ok = haveTag = r.String(value, "tag", out.tag);
        } else if (k == "count") {
            ok = r.Integer(value, "count", 1, kMaxCount, out.count);
        } else if (k == "format") {
            ok = ReadFormat(r, value, out);
        } else if (k == "word_order") {
            ok = ReadWordOrder(r, value, out);
        } else {
            ok = r.Fail("unknown key '" + k + "'");
        }
        if (!ok) {
            return false;
        }
    }
    if (!haveTag) {
        return r.Fail("'tag' is missing");
    }
    if (out.order && !TakesWordOrder(out.format.value_or(ValueFormat::Unsigned))) {
        return r.Fail("'word_order' needs a format of more than one register per value or a string, not '" +
                      std::string(FormatName(out.format.value_or(ValueFormat::Unsigned))) + "'");
    }
    TagFields fields;
    std::string why;
    if (!ParseTag(out.tag, fields, why)) {
        return r.Fail(why);
    }
    return true;
}

bool ReadSet(const toml::node& node, const std::string& where, SetEntry& out, std::string& error)
{
    Reader r(where, error);
    const toml::table* table = node.as_table();
    if (table == nullptr) {
        return r.Fail("a set must be a table");
    }
    bool haveTag = false;
    bool haveValues = false;
    for (auto&& [key, value] : *table) {
        std::string k(key.str());
        if (k == "tag") {
            if (!r.String(value, "tag", out.tag)) {
                return false;
            }
            haveTag = true;
        } else if (k == "values") {
            const toml::array* values = value.as_array();
            if (values == nullptr || values->empty()) {
                return r.Fail("'values' must be a non-empty array of integers");
            }
            for (const toml::node& v : *values) {
                int32_t n = 0;
                if (!r.Integer(v, "values", -32768, 65535, n)) {
                    return false;
                }
                out.values.push_back(static_cast<uint16_t>(n & 0xFFFF));
            }
            haveValues = true;
        } else {
            return r.Fail("unknown key '" + k + "'");
        }
    }
    if (!haveTag || !haveValues) {
        return r.Fail("a set needs 'tag' and 'values'");
    }
    TagFields fields;
    std::string why;
    return ParseTag(out.tag, fields, why) || r.Fail(why);
}

// The tables of a link's array KEY ([[link.KEY]]), each read by `read` and
// named "<where> KEY <n>" in its messages.
template <typename Entry>
bool ReadEach(Reader& r, const toml::node& value, const char* key,
              bool (*read)(const toml::node&, const std::string&, Entry&, std::string&), const std::string& where,
              std::vector<Entry>& out, std::string& error)
{
    const toml::array* items = value.as_array();
    if (items == nullptr) {
        return r.Fail(std::string("'") + key + "' must be an array of tables ([[link." + key + "]])");
    }
    for (std::size_t i = 0; i < items->size(); ++i) {
        Entry entry;
        if (!read(*items->get(i), where + " " + key + " " + std::to_string(i + 1), entry, error)) {
            return false;
        }
        out.push_back(entry);
    }
    return true;
}

bool ReadLink(const toml::node& node, const std::string& where, LinkConfig& out, std::string& error)
{
    Reader r(where, error);
    const toml::table* table = node.as_table();
    if (table == nullptr) {
        return r.Fail("a link must be a table");
    }
    constexpr int64_t kI32 = std::numeric_limits<int32_t>::max();
    for (auto&& [key, value] : *table) {
        std::string k(key.str());
        bool ok = true;
        if (k == "name") {
            ok = r.String(value, "name", out.name);
        } else if (k == "protocol") {
            ok = r.String(value, "protocol", out.protocol);
        } else if (k == "serial") {
            ok = r.String(value, "serial", out.serial);
        } else if (k == "tcp") {
            ok = r.String(value, "tcp", out.tcp);
        } else if (k == "station") {
            ok = r.Integer(value, "station", 0, 255, out.station);
        } else if (k == "baud") {
            ok = r.Integer(value, "baud", 1, kI32, out.baud);
        } else if (k == "retries") {
            ok = r.Integer(value, "retries", 0, kI32, out.retries);
        } else if (k == "retry_delay") {
            ok = r.Integer(value, "retry_delay", 0, kI32, out.retryDelayMs);
        } else if (k == "connect_timeout") {
            ok = r.Integer(value, "connect_timeout", 0, kI32, out.connectTimeoutMs);
        } else if (k == "timeout") {
            ok = r.Integer(value, "timeout", 1, kI32, out.timeoutMs);
        } else if (k == "data_bits") {
            ok = r.Integer(value, "data_bits", 5, 8, out.dataBits);
        } else if (k == "parity") {
            ok = ReadParity(r, value, out.parity);
        } else if (k == "stop_bits") {
            ok = r.Integer(value, "stop_bits", 1, 2, out.stopBits);
        } else if (k == "rs485") {
            ok = r.Boolean(value, "rs485", out.rs485);
        } else if (k == "rts_delay") {
            ok = ReadRtsDelay(r, value, out);
        } else if (k == "echo") {
            ok = r.Boolean(value, "echo", out.echo);
        } else if (k == "set") {
            ok = ReadEach(r, value, "set", ReadSet, where, out.sets, error);
        } else if (k == "tag") {
            ok = ReadEach(r, value, "tag", ReadTag, where, out.tags, error);
        } else {
            ok = r.Fail("unknown key '" + k + "'");
        }
        if (!ok) {
            return false;
        }
    }
    if (!out.serial.empty() && !out.tcp.empty()) {
        return r.Fail("give either 'serial' or 'tcp', not both");
    }
    if (table->contains("rts_delay")) {
        out.rtsDelayGiven = "rts_delay";
    }
    return true;
}

} // namespace

bool ParseProject(const std::string& text, const std::string& source, Project& out, std::string& error)
{
    out = Project{};
    toml::table root;
    try {
        root = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        std::ostringstream msg;
        msg << source << ":" << e.source().begin.line << ":" << e.source().begin.column << ": " << e.description();
        error = msg.str();
        return false;
    }
    for (auto&& [key, value] : root) {
        if (key.str() != "link") {
            error = source + ": unknown key '" + std::string(key.str()) + "' (expected [[link]])";
            return false;
        }
    }
    const toml::array* links = root["link"].as_array();
    if (links == nullptr || links->empty()) {
        error = source + ": no links (expected [[link]] tables)";
        return false;
    }
    for (std::size_t i = 0; i < links->size(); ++i) {
        LinkConfig link;
        link.name = "link" + std::to_string(i + 1);
        std::string where = source + ": link " + std::to_string(i + 1);
        if (!ReadLink(*links->get(i), where, link, error)) {
            return false;
        }
        // Output keys and labels by link name: two alike could not be told apart.
        for (std::size_t k = 0; k < out.links.size(); ++k) {
            if (out.links[k].name == link.name) {
                error = where + ": name '" + link.name + "' is already link " + std::to_string(k + 1) + "'s";
                return false;
            }
        }
        out.links.push_back(link);
    }
    return true;
}

bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code ignored;
    return std::filesystem::equivalent(a, b, ignored);
}

bool LoadProject(const std::string& path, Project& out, std::string& error)
{
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        error = "'" + path + "' is a directory, not a project file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open project file '" + path + "'";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseProject(text.str(), path, out, error);
}

} // namespace mbhost
