/*
 * Walks JSON text once, character by character, and notes the line on which each object key and
 * array element starts. A stack of frames, one for each open object or array, supplies the path,
 * while newlines advance a single line counter. Nothing is validated, so malformed text still
 * yields whatever was recognised.
 */
#include "json_lines.h"

#include <vector>

namespace loadpanel::capacity {

namespace {

struct Frame {
    bool object = false;
    std::string path;
    std::string key;
    int index = 0;
    bool expectKey = true;
};

std::string Join(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
}

} // namespace

std::map<std::string, int> JsonPathLines(const std::string& text) {
    std::map<std::string, int> lines;
    std::vector<Frame> frames;
    int line = 1;
    const auto valuePath = [&]() -> std::string {
        if (frames.empty()) {
            return "";
        }
        const Frame& f = frames.back();
        return f.object ? Join(f.path, f.key) : f.path + "[" + std::to_string(f.index) + "]";
    };
    // Only array elements are recorded here; an object's member was already recorded at its key.
    const auto valueStarts = [&] {
        if (!frames.empty() && !frames.back().object) {
            lines.emplace(valuePath(), line);
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\n':
            ++line;
            break;
        case '{':
        case '[': {
            valueStarts();
            Frame frame;
            frame.object = c == '{';
            // Taken before the push, while the parent is still on top: the second object in
            // `steps` gets the path `steps[1]`, and its id then becomes `steps[1].id`.
            frame.path = valuePath();
            frames.push_back(frame);
            break;
        }
        case '}':
        case ']':
            if (!frames.empty()) {
                frames.pop_back();
            }
            break;
        case ':':
            if (!frames.empty()) {
                frames.back().expectKey = false;
            }
            break;
        case ',':
            if (!frames.empty()) {
                frames.back().expectKey = true;
                ++frames.back().index;
            }
            break;
        case '"': {
            std::string s;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // The character after a backslash is taken as it stands, so an escaped quote does
                // not end the string.
                if (text[i] == '\\' && i + 1 < text.size()) {
                    ++i;
                }
                if (text[i] == '\n') {
                    ++line;
                }
                s += text[i];
            }
            // A string is a key only inside an object and before the colon. emplace keeps the
            // first line when a key repeats.
            if (!frames.empty() && frames.back().object && frames.back().expectKey) {
                frames.back().key = s;
                lines.emplace(Join(frames.back().path, s), line);
            } else {
                valueStarts();
            }
            break;
        }
        default:
            if (c != ' ' && c != '\t' && c != '\r') {
                valueStarts();
                // Stops on the last character of the number or word, so the outer loop still sees
                // the comma, bracket or newline that follows.
                while (i + 1 < text.size() && std::string(",]}\n \t\r").find(text[i + 1]) == std::string::npos) {
                    ++i;
                }
            }
            break;
        }
    }
    return lines;
}

int LineOfOffset(const std::string& text, std::size_t offset) {
    int line = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        line += text[i] == '\n' ? 1 : 0;
    }
    return line;
}

} // namespace loadpanel::capacity
