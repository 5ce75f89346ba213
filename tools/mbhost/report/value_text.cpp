/*
 * Renders register values as one line, a JSON array or numbered rows. All three forms take their
 * values from ShowValues through Shown, so they cover the same values in the same order.
 */
#include "report/value_text.h"

#include <algorithm>

namespace mbhost {
namespace {

std::vector<ShownValue> Shown(const std::vector<uint16_t>& elements, const DisplayFormat& format)
{
    return ShowValues(elements, format.format, format.order);
}

std::string PadLeft(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

} // namespace

std::string JoinedValues(const std::vector<uint16_t>& elements, const DisplayFormat& format)
{
    std::string text;
    for (const ShownValue& v : Shown(elements, format)) {
        text += (text.empty() ? "" : " ") + v.text;
    }
    return text;
}

std::string ValuesJson(const std::vector<uint16_t>& elements, const DisplayFormat& format)
{
    std::string text = "[";
    for (const ShownValue& v : Shown(elements, format)) {
        // A size of 1 means that only the bracket is there, so no comma is due yet.
        text += (text.size() == 1 ? "" : ",") + v.json;
    }
    return text + "]";
}

std::string ValueLines(const std::string& head, const std::vector<uint16_t>& elements, const DisplayFormat& format,
                       uint32_t first)
{
    std::string line = head + " = " + JoinedValues(elements, format);
    // A column count asks for rows even where the line would fit.
    if (format.columns == 0 && line.size() <= kLineWidth) {
        return line + "\n";
    }
    std::vector<ShownValue> values = Shown(elements, format);
    uint64_t step = static_cast<uint64_t>(RegistersPerValue(format.format));
    // The last number is the widest and sets the number column. A value of two registers steps by
    // 2: three values from 100 are numbered 100, 102, 104.
    uint64_t last = first + (values.empty() ? 0 : values.size() - 1) * step;
    std::size_t numberWidth = std::to_string(last).size();
    std::size_t valueWidth = 1;
    for (const ShownValue& v : values) {
        valueWidth = std::max(valueWidth, v.text.size());
    }
    std::size_t cell = numberWidth + 2 + valueWidth;
    // Numbers of 3 digits and values of 5 characters make a cell of 10, and 12 with its indent, so
    // 80 / 12 gives 6 columns. At least one column remains however wide the values are.
    std::size_t columns = format.columns > 0 ? static_cast<std::size_t>(format.columns)
                                             : std::max<std::size_t>(1, kLineWidth / (cell + 2));
    std::string out = head + " =\n";
    std::string row;
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::string number = std::to_string(first + i * step);
        row += "  " + PadLeft(number, numberWidth) + ": " + values[i].text;
        if (i % columns == columns - 1 || i + 1 == values.size()) {
            out += row + "\n";
            row.clear();
        } else {
            // Padding goes only between cells, so rows do not end in spaces.
            row += std::string(valueWidth - values[i].text.size(), ' ');
        }
    }
    return out;
}

} // namespace mbhost
