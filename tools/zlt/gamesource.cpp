// Reading and printing the game source format.
//
// A source is read line by line. A line that begins with "@" is a marker, except "@@..."
// (a text line that begins with "@") and "@\..." (a text line written with escapes); every
// other line is text and belongs to the field the last marker opened. Empty lines at the
// end of a field are dropped, so fields can be separated by blank lines; printing writes
// a final empty line of a text as "@\" so that it survives. Printing chooses for every
// line the plain form when it reads back the same and the escaped form otherwise.
#include "gamesource.h"

#include <algorithm>
#include <cstdio>

namespace zltsrc {

using zlt::Text;
using zlt::TextView;

int SourceText::lineAt(size_t offset) const {
    int line = 0;
    for (const auto& [start, source] : marks) {
        if (start > offset) break;
        line = source;
    }
    return line;
}

namespace {

// ---- Escapes ------------------------------------------------------------------------------

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Units that a text line cannot hold as they are: line breaks, other control characters
// (tab excepted), the byte-order mark, the Unicode line separators and lone surrogates.
bool unitNeedsEscape(TextView t, size_t i) {
    const char16_t c = t[i];
    if (c < 0x20) return c != u'\t';
    if (c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;
    if (c == 0xFEFF || c == 0x2028 || c == 0x2029) return true;
    // In the sequence high, high, low only the first unit is escaped: the second finds its low
    // half after it, and the low one finds a high one before it.
    if (isHighSurrogate(c)) return !(i + 1 < t.size() && isLowSurrogate(t[i + 1]));
    if (isLowSurrogate(c)) return !(i > 0 && isHighSurrogate(t[i - 1]));
    return false;
}

bool needsEscape(TextView t) {
    for (size_t i = 0; i < t.size(); ++i)
        if (unitNeedsEscape(t, i)) return true;
    return false;
}

void appendHex4(std::string& out, char16_t c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
    out += buf;
}

// Copies each run of plain units in one piece, so the two halves of a surrogate pair reach toUtf8
// together. For a, tab, b, CR the loop acts first at index 3: it flushes the three units before
// it, adds \r and sets plainStart to 4, which leaves nothing for the last flush.
std::string escapeText(TextView t) {
    std::string out;
    size_t plainStart = 0;
    auto flush = [&](size_t end) {
        if (end > plainStart) out += zlt::toUtf8(t.substr(plainStart, end - plainStart));
    };
    for (size_t i = 0; i < t.size(); ++i) {
        const char16_t c = t[i];
        const char* named = c == u'\\' ? "\\\\" : c == u'\r' ? "\\r" : c == u'\n' ? "\\n" : nullptr;
        if (!named && !unitNeedsEscape(t, i)) continue;
        flush(i);
        if (named) out += named;
        else appendHex4(out, c);
        plainStart = i + 1;
    }
    flush(t.size());
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes escapeText on already decoded text; false with a message on a bad escape.
bool unescapeText(TextView in, Text& out, std::string& message) {
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != u'\\') {
            out.push_back(in[i]);
            continue;
        }
        if (i + 1 >= in.size()) {
            message = "a backslash at the end of an escaped line (write \\\\ for a backslash)";
            return false;
        }
        const char16_t e = in[++i];
        if (e == u'\\') out.push_back(u'\\');
        else if (e == u'r') out.push_back(u'\r');
        else if (e == u'n') out.push_back(u'\n');
        else if (e == u't') out.push_back(u'\t');
        else if (e == u'u') {
            int value = 0;
            for (int k = 1; k <= 4; ++k) {
                // The test below 128 comes before the narrowing to char: U+0130 would otherwise be
                // cut to 0x30 and pass as the digit 0.
                const int h = i + k < in.size() && in[i + k] < 128 ? hexValue(static_cast<char>(in[i + k])) : -1;
                if (h < 0) {
                    message = "\\u needs four hexadecimal digits";
                    return false;
                }
                value = value * 16 + h;
            }
            out.push_back(static_cast<char16_t>(value));
            i += 4;
        } else {
            message = "unknown escape \\" + zlt::toUtf8(TextView(&e, 1)) +
                      " (known: \\\\ \\r \\n \\t \\uXXXX)";
            return false;
        }
    }
    return true;
}

// ---- Reading ------------------------------------------------------------------------------

struct PendingLine {
    Text text;
    int line;
    bool kept;  // written escaped: counts even when empty
};

// line() sorts each source line into text or marker. text() collects text lines in pending_, and
// marker() calls flush() to hand them to target_ before it moves target_ to another field.
// Collected lines reach the game only through flush(), so finish() is needed for the last field.
class Parser {
public:
    Parser(GameSource& game, SourceError& error) : game_(game), error_(error) {}

    bool line(std::string_view raw, int number);
    bool finish();

private:
    enum class Context { Header, Location, Action };

    bool fail(int line, std::string message) {
        error_.line = line;
        error_.message = std::move(message);
        return false;
    }
    bool marker(std::string_view keyword, bool hasValue, const Text& value, int number);
    bool text(Text t, int number, bool kept);
    void flush();
    static SourceText inlineText(Text value, int number) {
        SourceText t;
        t.text = std::move(value);
        t.marks.push_back({0, number});
        return t;
    }
    // Valid only once a location exists, and action() only once the current location has an
    // action; marker() adds the element or checks context_ before it uses either.
    SourceLocation& location() { return game_.locations.back(); }
    SourceAction& action() { return location().actions.back(); }

    GameSource& game_;
    SourceError& error_;
    Context context_ = Context::Header;
    // Points into an element of a vector in game_, so it must be set again whenever that vector
    // grows.
    SourceText* target_ = nullptr;  // the field that text lines go to; null: none
    // These record the @code marker itself, not its text, so a second @code is refused even when
    // no lines followed the first.
    bool locationCode_ = false, actionCode_ = false;
    std::vector<PendingLine> pending_;
};

void Parser::flush() {
    while (!pending_.empty() && pending_.back().text.empty() && !pending_.back().kept) pending_.pop_back();
    if (target_) {
        for (size_t i = 0; i < pending_.size(); ++i) {
            if (i > 0) target_->text += u"\r\n";
            target_->marks.push_back({target_->text.size(), pending_[i].line});
            target_->text += pending_[i].text;
        }
    }
    pending_.clear();
}

bool Parser::text(Text t, int number, bool kept) {
    if (!target_) {
        if (t.empty() && !kept) return true;  // blank lines between fields
        if (context_ == Context::Header) return fail(number, "text before the first @location");
        return fail(number, "text after @action or @picture belongs to no field (the action's code goes after @code)");
    }
    pending_.push_back({std::move(t), number, kept});
    return true;
}

bool Parser::marker(std::string_view keyword, bool hasValue, const Text& value, int number) {
    if (keyword == "location") {
        // Must come before emplace_back: the pending lines belong to the previous field, and
        // growing the vector can move the element that target_ points into.
        flush();
        game_.locations.emplace_back();
        location().line = number;
        location().name = inlineText(value, number);
        context_ = Context::Location;
        target_ = &location().description;
        locationCode_ = false;
        return true;
    }
    if (keyword == "code") {
        if (hasValue) return fail(number, "@code takes no value; the code goes on the lines after it");
        if (context_ == Context::Header) return fail(number, "@code before the first @location");
        flush();
        // After an @action, @code belongs to that action, so a location's own code has to come
        // before its first action.
        if (context_ == Context::Location) {
            if (locationCode_) return fail(number, "a second @code for this location");
            locationCode_ = true;
            target_ = &location().code;
        } else {
            if (actionCode_) return fail(number, "a second @code for this action");
            actionCode_ = true;
            target_ = &action().code;
        }
        return true;
    }
    if (keyword == "action") {
        if (context_ == Context::Header) return fail(number, "@action before the first @location");
        flush();
        // Tested before the new action is added, so the 50th is accepted and the 51st refused.
        if (location().actions.size() >= MAX_SOURCE_ACTIONS)
            return fail(number, "more than 50 actions in location \"" + zlt::toUtf8(location().name.text) + "\"");
        location().actions.emplace_back();
        action().line = number;
        action().description = inlineText(value, number);
        context_ = Context::Action;
        // Text lines are refused until @code opens a field. This also drops a pointer into an
        // earlier action, which emplace_back may have moved.
        target_ = nullptr;
        actionCode_ = false;
        return true;
    }
    if (keyword == "picture") {
        if (context_ != Context::Action) return fail(number, "@picture outside an action");
        if (action().hasPicture) return fail(number, "a second @picture for this action");
        flush();
        action().hasPicture = true;
        action().pictureLine = number;
        action().picture = inlineText(value, number);
        // @picture may follow the action's @code, but it ends that code: further text has no
        // field, and a second @code is refused.
        target_ = nullptr;
        return true;
    }
    if (keyword == "header") {
        if (context_ != Context::Header) return fail(number, "@header after the first @location");
        size_t i = 0;
        // The limit on n in the loop stops the digits long before n could overflow. "12345 x"
        // stops at n = 1234 with the 5 unread, which then fails the test for a space.
        int n = 0;
        while (i < value.size() && value[i] >= u'0' && value[i] <= u'9' && n < 1000) n = n * 10 + (value[i++] - u'0');
        if (i == 0 || n < 1 || (i < value.size() && value[i] != u' '))
            return fail(number, "@header needs a line number, then a space and the line's text");
        for (const SourceHeaderLine& h : game_.header)
            if (h.number == n) return fail(number, "a second @header for line " + std::to_string(n));
        SourceHeaderLine h;
        h.number = n;
        // Drops exactly one space, so further spaces stay in the text; a number with nothing after
        // it gives an empty header line.
        h.text = inlineText(i < value.size() ? value.substr(i + 1) : Text(), number);
        game_.header.push_back(std::move(h));
        return true;
    }
    return fail(number, "unknown marker @" + std::string(keyword) +
                            " (markers: @location @code @action @picture @header @#; a text line that"
                            " begins with @ is written with @@)");
}

bool Parser::line(std::string_view raw, int number) {
    if (raw.find('\r') != std::string_view::npos)
        return fail(number, "a carriage return inside a line (write \\r in an escaped line: @\\...)");
    const Text decoded = zlt::fromUtf8(raw);
    // Bad UTF-8 is found by encoding the decoded text again: if the bytes differ, the line did not
    // survive decoding.
    if (zlt::toUtf8(decoded) != raw) return fail(number, "the line is not valid UTF-8");
    if (decoded.empty() || decoded[0] != u'@') return text(decoded, number, false);
    if (decoded.size() >= 2 && decoded[1] == u'@') return text(decoded.substr(1), number, false);
    // A comment inside a field adds no line to it and does not end it.
    if (decoded.size() >= 2 && decoded[1] == u'#') return true;  // comment
    if (decoded.size() >= 2 && decoded[1] == u'\\') {
        Text t;
        std::string message;
        if (!unescapeText(TextView(decoded).substr(2), t, message)) return fail(number, message);
        return text(std::move(t), number, true);
    }
    size_t k = 1;
    while (k < decoded.size() && ((decoded[k] >= u'a' && decoded[k] <= u'z') || (decoded[k] >= u'A' && decoded[k] <= u'Z')))
        ++k;
    const std::string keyword = zlt::toUtf8(TextView(decoded).substr(1, k - 1));
    Text value;
    bool hasValue = false;
    if (k < decoded.size()) {
        // One space separates the value, and further ones belong to it. A marker followed by just
        // a space has a value, though an empty one, so "@code " is refused.
        if (decoded[k] == u' ') {
            value = decoded.substr(k + 1);
        } else if (decoded[k] == u'\\' && (k + 1 == decoded.size() || decoded[k + 1] == u' ')) {
            std::string message;
            const TextView escaped = k + 1 < decoded.size() ? TextView(decoded).substr(k + 2) : TextView();
            if (!unescapeText(escaped, value, message)) return fail(number, message);
        } else {
            return fail(number, "unknown marker \"" + zlt::toUtf8(TextView(decoded).substr(0, k + 1)) +
                                    "\" (a text line that begins with @ is written with @@)");
        }
        hasValue = true;
    }
    return marker(keyword, hasValue, value, number);
}

bool Parser::finish() {
    flush();
    return true;
}

// ---- Printing -----------------------------------------------------------------------------

void printInline(std::string& out, const char* marker, TextView value) {
    out += marker;
    // A backslash alone does not call for the escaped form, as a plain value is taken literally
    // when read. Once another unit forces that form, escapeText doubles the backslashes as well.
    if (needsEscape(value)) {
        out += "\\ ";
        out += escapeText(value);
    } else if (!value.empty()) {
        out += ' ';
        out += zlt::toUtf8(value);
    }
    out += '\n';
}

void printBlock(std::string& out, TextView text) {
    if (text.empty()) return;
    const std::vector<Text> pieces = zlt::splitLines(text);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Text& p = pieces[i];
        // Only the last piece needs this when it is empty, because flush() drops trailing empty
        // lines unless they were written escaped; inner ones are printed as blank lines.
        if (needsEscape(p) || (p.empty() && i + 1 == pieces.size())) {
            out += "@\\";
            out += escapeText(p);
        } else {
            // line() drops one of two leading @ signs, so "@x" is written as "@@x" and reads back
            // as "@x".
            if (!p.empty() && p[0] == u'@') out += '@';
            out += zlt::toUtf8(p);
        }
        out += '\n';
    }
}

}  // namespace

bool parseGameSource(std::string_view utf8, GameSource& out, SourceError& error) {
    out = GameSource();
    error = SourceError();
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);  // a byte-order mark
    Parser parser(out, error);
    int number = 0;
    size_t start = 0;
    while (start < utf8.size()) {
        size_t end = utf8.find('\n', start);
        if (end == std::string_view::npos) end = utf8.size();
        std::string_view raw = utf8.substr(start, end - start);
        // Takes off one CR, so that files with CR LF and with LF read alike; a CR still left in
        // the line is refused by line().
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        if (!parser.line(raw, ++number)) return false;
        start = end + 1;
    }
    return parser.finish();
}

std::string printGameSource(const GameSource& game, const std::vector<std::string>& comment) {
    std::string out;
    for (std::string c : comment) {
        std::replace(c.begin(), c.end(), '\r', ' ');  // a comment is one line
        std::replace(c.begin(), c.end(), '\n', ' ');
        out += "@# " + c + "\n";
    }
    std::vector<const SourceHeaderLine*> header;
    for (const SourceHeaderLine& h : game.header) header.push_back(&h);
    std::sort(header.begin(), header.end(), [](auto* a, auto* b) { return a->number < b->number; });
    for (const SourceHeaderLine* h : header) {
        // The value is the number, a space and the text, as one inline value.
        const Text value = zlt::numberToText(h->number) + u" " + h->text.text;
        printInline(out, "@header", value);
    }
    for (const SourceLocation& loc : game.locations) {
        // This blank line adds nothing to the text before it: flush() drops it at the end of a
        // field, and text() ignores it when no field is open.
        if (!out.empty()) out += '\n';
        printInline(out, "@location", loc.name.text);
        printBlock(out, loc.description.text);
        if (!loc.code.text.empty()) {
            out += "@code\n";
            printBlock(out, loc.code.text);
        }
        for (const SourceAction& act : loc.actions) {
            printInline(out, "@action", act.description.text);
            if (act.hasPicture && !act.picture.text.empty()) printInline(out, "@picture", act.picture.text);
            if (!act.code.text.empty()) {
                out += "@code\n";
                printBlock(out, act.code.text);
            }
        }
    }
    return out;
}

}  // namespace zltsrc
