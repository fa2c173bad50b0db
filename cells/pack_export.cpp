/*
 * Writes a matched pack as CSV or as an HTML page, both built in memory and returned as strings.
 * The match holds only indices, so `cells` must be the same vector, in the same order, that the
 * match was made from. Numbers are formatted by Fixed, and each cell ID passes through the
 * escaping of its format. Groups are numbered from 1 in both outputs.
 */
#include "pack_export.h"

#include <cstdio>

namespace loadpanel::cells {

namespace {

// snprintf cuts the text at 63 characters and always ends it with a null.
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A missing value becomes an empty field, so that it cannot be mistaken for a measured zero.
std::string OptionalFixed(const std::optional<double>& value, int decimals) {
    return value ? Fixed(*value, decimals) : std::string();
}

} // namespace

// The apostrophe goes in before the quoting is decided, so it ends up inside the quotes: =A1,B1
// becomes "'=A1,B1". An ID such as -5 gets one as well and reads '-5.
std::string CsvField(const std::string& text) {
    std::string field = text;
    if (!field.empty() && (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@')) {
        field.insert(0, "'");
    }
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        return field;
    }
    std::string quoted = "\"";
    for (char c : field) {
        // A quote inside a quoted field is written twice: a"b becomes "a""b".
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// Each input character is looked at once, so the ampersand of an entity just written is not
// escaped again. Bytes of UTF-8 characters outside ASCII match none of the cases and pass
// unchanged.
std::string HtmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string PackCsv(const std::vector<MatchCell>& cells, const PackMatch& match) {
    std::string csv = "group,cell_id,capacity_mah,ir_mohm,group_capacity_mah,group_ir_mohm\n";
    for (std::size_t g = 0; g < match.groups.size(); ++g) {
        const PackGroup& group = match.groups[g];
        for (std::size_t i : group.cells) {
            // The group's totals repeat on each of its rows, so a row still makes sense after the
            // sheet is sorted or filtered.
            csv += std::to_string(g + 1) + "," + CsvField(cells[i].id) + "," + Fixed(cells[i].capacityMah, 1) + "," +
                   OptionalFixed(cells[i].irMohm, 1) + "," + Fixed(group.capacityMah, 1) + "," +
                   OptionalFixed(group.irMohm, 2) + "\n";
        }
    }
    return csv;
}

// `series` and `parallel` serve the title only; the sections follow match.groups.
std::string PackHtml(const std::vector<MatchCell>& cells, const PackMatch& match, std::size_t series,
                     std::size_t parallel) {
    const std::string title = std::to_string(series) + "S" + std::to_string(parallel) + "P pack";
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                       "</title>\n<style>body{font-family:sans-serif}table{border-collapse:collapse;margin-bottom:1em}"
                       "td,th{border:1px solid #888;padding:2px 8px;text-align:right}td.id{text-align:left}"
                       "section{break-inside:avoid}</style></head><body>\n<h1>" +
                       title + "</h1>\n<p>Mean group " + Fixed(match.meanGroupMah, 1) + " mAh, spread " +
                       Fixed(match.spreadMah, 1) + " mAh (" + Fixed(match.spreadPercent, 3) + " %)";
    if (match.irSpreadMohm) {
        html += ", resistance spread " + Fixed(*match.irSpreadMohm, 3) + " m&Omega;";
    }
    html += "</p>\n";
    for (std::size_t g = 0; g < match.groups.size(); ++g) {
        const PackGroup& group = match.groups[g];
        html += "<section><h2>Group " + std::to_string(g + 1) + ": " + Fixed(group.capacityMah, 1) + " mAh";
        if (group.irMohm) {
            html += ", " + Fixed(*group.irMohm, 2) + " m&Omega;";
        }
        html += "</h2>\n<table><tr><th>Cell</th><th>Capacity (mAh)</th><th>IR (m&Omega;)</th></tr>\n";
        for (std::size_t i : group.cells) {
            html += "<tr><td class=\"id\">" + HtmlEscaped(cells[i].id) + "</td><td>" + Fixed(cells[i].capacityMah, 1) +
                    "</td><td>" + OptionalFixed(cells[i].irMohm, 1) + "</td></tr>\n";
        }
        html += "</table></section>\n";
    }
    return html + "</body></html>\n";
}

} // namespace loadpanel::cells
