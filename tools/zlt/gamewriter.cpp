// The game file writer and the source-side reader of game files.
//
// Layout written (lines separated by CR LF, the last one followed by CR LF too):
//   new format: "ZLTGAME", header lines 1 and 2, the location count, then per location
//               name, description, code, action count, and per action picture,
//               description, code;
//   old format: the location count, header lines 1 .. 29, then per location name,
//               description, code and exactly 20 actions of description and code.
// The location count and line 0 of the old format's count are the only plain lines besides
// the header; every other line is shifted.
#include "gamewriter.h"

#include <cstdio>

#include "gamefile.h"

namespace zltsrc {

using zlt::Text;
using zlt::TextView;

namespace {

constexpr char16_t K = static_cast<char16_t>(zlt::CHAR_SHIFT);

std::string describeChar(char16_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    std::string s = buf;
    if (c >= 0x20 && c != 0x7F && !(c >= 0xD800 && c <= 0xDFFF)) s += " \"" + zlt::toUtf8(TextView(&c, 1)) + "\"";
    return s;
}

// Appends encoded lines to out_ and reads them back from there to check them. After a failure out_
// still ends in the partial line, so the caller has to discard the result.
class Emitter {
public:
    Emitter(const GameFormat& format, std::string& out, SourceError& error)
        : wide_(format.encoding == GameEncoding::Utf16), out_(out), error_(error) {}

    // Appends one line and its CR LF. `origin` names source lines in errors (may be null).
    bool line(TextView text, bool shifted, const SourceText* origin, int fallbackLine) {
        const size_t start = out_.size();
        for (size_t i = 0; i < text.size(); ++i) {
            if (!unit(text[i], shifted)) {
                return fail(origin, i, fallbackLine,
                            text[i] == 0 ? "the character U+0000 cannot be stored in a game file"
                                         : "the character " + describeChar(text[i]) +
                                               " cannot be stored in Windows-1251");
            }
        }
        // A stored CR LF pair would cut the line in two when the file is read.
        const size_t unitSize = wide_ ? 2 : 1;
        // The scan looks at the stored units, not at the text, because the shift can produce a CR
        // LF: the character U+000D + K followed by U+000A + K is stored as one. In an unshifted
        // line it finds the text's own line breaks.
        for (size_t p = start; p + 2 * unitSize <= out_.size(); p += unitSize) {
            if (storedUnit(p) == 0x0D && storedUnit(p + unitSize) == 0x0A) {
                // Each character is stored as exactly one unit, so a unit's place in the line is
                // also the index of its character in text. In UTF-16, p = start + 6 is character
                // 3.
                const size_t i = (p - start) / unitSize;
                return fail(origin, i, fallbackLine,
                            shifted ? "the characters " + describeChar(text[i]) + " " + describeChar(text[i + 1]) +
                                          " in a row cannot be stored (stored, they would end the line)"
                                    : std::string("a header line cannot hold a line break"));
            }
        }
        // Added after the scan, which would otherwise find this pair and refuse the line.
        putUnit(0x0D);
        putUnit(0x0A);
        return true;
    }

private:
    bool fail(const SourceText* origin, size_t offset, int fallbackLine, std::string message) {
        // lineAt gives 0 for a text without marks, such as one read from a game file; the caller's
        // line is used then.
        error_.line = origin && origin->lineAt(offset) ? origin->lineAt(offset) : fallbackLine;
        error_.message = std::move(message);
        return false;
    }

    void putUnit(char16_t u) {
        out_.push_back(static_cast<char>(u & 0xFF));
        if (wide_) out_.push_back(static_cast<char>(u >> 8));
    }

    char16_t storedUnit(size_t p) const {
        // Without the cast a byte from 0x80 up would be negative where char is signed, and would
        // spoil the combined unit.
        const auto lo = static_cast<unsigned char>(out_[p]);
        return wide_ ? static_cast<char16_t>(lo | (static_cast<unsigned char>(out_[p + 1]) << 8)) : lo;
    }

    bool unit(char16_t c, bool shifted) {
        if (c == 0 && shifted) return false;  // the reader turns the shifted form of U+0000 into a tab
        if (wide_) {
            // A character equal to K would be stored as 0. It gets 65536 - K instead, the value
            // U+0000 would wrap to, which is free because that character is refused above. If K
            // were 5, U+0005 would be stored as 65531 and U+0007 as 2.
            putUnit(shifted ? (c == K ? static_cast<char16_t>(65536 - K) : static_cast<char16_t>(c - K)) : c);
            return true;
        }
        // The same exception in eight bits, where the wrapped value is 256 - K.
        if (shifted && c == K) {
            putUnit(256 - K);
            return true;
        }
        uint8_t b = 0;
        if (!zlt::charToCp1251(c, b)) return false;
        // The cast makes the subtraction wrap at 256: if K were 5, byte 2 would be stored as 253.
        putUnit(shifted ? static_cast<uint8_t>(b - K) : b);
        return true;
    }

    bool wide_;
    std::string& out_;
    SourceError& error_;
};

const SourceHeaderLine* findHeader(const GameSource& game, int number) {
    for (const SourceHeaderLine& h : game.header)
        if (h.number == number) return &h;
    return nullptr;
}

bool failAt(SourceError& error, int line, std::string message) {
    error.line = line;
    error.message = std::move(message);
    return false;
}

}  // namespace

int headerLineCount(bool oldFormat) {
    // Line 0 and, in the new format, line 3 (the location count) are the engine's.
    return oldFormat ? static_cast<int>(zlt::OLD_FORMAT_HEADER_LINES) - 1 : static_cast<int>(zlt::NEW_FORMAT_HEADER_LINES) - 2;
}

// writeGameFile and readGameFile must agree on this text: the reader leaves out header lines equal
// to it, and the writer puts them back. If it changes, files that hold the former text are read
// with an explicit header line.
Text defaultHeaderLine(bool oldFormat, int number) {
    return !oldFormat && number == 1 ? Text(u"Velnor zlt") : Text();
}

// Checks the limits of the chosen format first, then emits the lines in file order. A character
// that cannot be stored is found only while emitting, so bytes may hold part of a file when this
// returns false.
bool writeGameFile(const GameSource& game, const GameFormat& format, std::string& bytes, SourceError& error) {
    bytes.clear();
    error = SourceError();
    const bool old = format.oldFormat;
    if (game.locations.empty()) return failAt(error, 0, "the source holds no @location; a game needs at least one");
    const int headerLines = headerLineCount(old);
    for (const SourceHeaderLine& h : game.header) {
        if (h.number < 1 || h.number > headerLines)
            return failAt(error, h.text.firstLine(),
                          "header line " + std::to_string(h.number) + " does not exist in the " +
                              (old ? "old" : "new") + " format (lines 1 to " + std::to_string(headerLines) + ")");
    }
    const size_t maxActions = old ? zlt::OLD_FORMAT_ACTIONS : zlt::MAX_LOCATION_ACTIONS;
    for (const SourceLocation& loc : game.locations) {
        // Index maxActions is the first action too many: with a limit of 20 it is the 21st, and
        // its line is the one reported.
        if (loc.actions.size() > maxActions)
            return failAt(error, loc.actions[maxActions].line,
                          "more than " + std::to_string(maxActions) + " actions in location \"" +
                              zlt::toUtf8(loc.name.text) + "\"" + (old ? " (the old format holds 20)" : ""));
        if (old) {
            for (const SourceAction& act : loc.actions)
                if (act.hasPicture) return failAt(error, act.pictureLine, "the old format has no action pictures");
        }
    }

    Emitter emit(format, bytes, error);
    auto header = [&](int number) {
        const SourceHeaderLine* h = findHeader(game, number);
        return h ? emit.line(h->text.text, false, &h->text, h->text.firstLine())
                 : emit.line(defaultHeaderLine(old, number), false, nullptr, 0);
    };
    const Text count = zlt::numberToText(static_cast<int32_t>(game.locations.size()));
    if (old) {
        if (!emit.line(count, false, nullptr, 0)) return false;
        for (int n = 1; n <= headerLines; ++n)
            if (!header(n)) return false;
    } else {
        if (!emit.line(u"ZLTGAME", false, nullptr, 0)) return false;
        for (int n = 1; n <= headerLines; ++n)
            if (!header(n)) return false;
        if (!emit.line(count, true, nullptr, 0)) return false;
    }

    auto shifted = [&](const SourceText& t, int fallbackLine) {
        return emit.line(t.text, true, &t, fallbackLine);
    };
    // Written for the action places that a location of the old format leaves unused: with 3
    // actions, 17 pairs of empty lines follow.
    const SourceText empty;
    for (const SourceLocation& loc : game.locations) {
        if (!shifted(loc.name, loc.line) || !shifted(loc.description, loc.line) || !shifted(loc.code, loc.line))
            return false;
        if (old) {
            for (size_t a = 0; a < maxActions; ++a) {
                const SourceAction* act = a < loc.actions.size() ? &loc.actions[a] : nullptr;
                if (!shifted(act ? act->description : empty, act ? act->line : loc.line) ||
                    !shifted(act ? act->code : empty, act ? act->line : loc.line))
                    return false;
            }
        } else {
            if (!emit.line(zlt::numberToText(static_cast<int32_t>(loc.actions.size())), true, nullptr, loc.line))
                return false;
            for (const SourceAction& act : loc.actions) {
                // pictureLine is 0 when the action has no @picture. The picture line is written
                // even then, empty, because the reader counts three lines for each action.
                if (!shifted(act.picture, act.pictureLine ? act.pictureLine : act.line) ||
                    !shifted(act.description, act.line) || !shifted(act.code, act.line))
                    return false;
            }
        }
    }
    return true;
}

// When this returns false, game is empty and format is unchanged.
bool readGameFile(std::string_view fileBytes, GameSource& game, GameFormat& format) {
    game = GameSource();
    std::string padded(fileBytes);
    padded.append(3, '\0');
    zlt::GameFileLines file;
    zlt::splitGameLines(padded, file);
    zlt::GameLayout layout;
    if (!zlt::validateGameLines(file, layout)) return false;
    format.encoding = file.wide ? GameEncoding::Utf16 : GameEncoding::Cp1251;
    format.oldFormat = !layout.newFormat;

    const int headerLines = headerLineCount(format.oldFormat);
    for (int n = 1; n <= headerLines; ++n) {
        Text t = zlt::decodeLine(file, static_cast<size_t>(n), false);
        if (t == defaultHeaderLine(format.oldFormat, n)) continue;
        SourceHeaderLine h;
        h.number = n;
        h.text.text = std::move(t);
        game.header.push_back(std::move(h));
    }

    // These texts get no marks, so lineAt() and firstLine() give 0 for them.
    auto text = [&](size_t line) {
        SourceText t;
        zlt::decodeLine(file, line, true, t.text);
        return t;
    };
    // q is the index of the current location's name line. In the new format the next location
    // starts at q + 4 + 3 * m: from q = 4 with two actions, the actions start at 8 and 11 and the
    // next location at 14.
    size_t q = layout.firstBlock;
    for (int32_t b = 0; b < layout.locationCount; ++b) {
        SourceLocation loc;
        loc.name = text(q);
        loc.description = text(q + 1);
        loc.code = text(q + 2);
        if (layout.newFormat) {
            const int32_t m = zlt::readNumberLine(file, q + 3, true);
            size_t a = q + 4;
            for (int32_t i = 0; i < m; ++i, a += 3) {
                SourceAction act;
                act.picture = text(a);
                // The file has no flag for a picture, so an empty picture line counts as none.
                act.hasPicture = !act.picture.text.empty();
                act.description = text(a + 1);
                act.code = text(a + 2);
                loc.actions.push_back(std::move(act));
            }
            q = a;
        } else {
            // The 20 places take 40 lines however many are used, so the next location starts at q
            // + 43. Only trailing empty actions are removed afterwards; an empty one between two
            // used ones stays, so that later actions keep their places when written again.
            size_t a = q + 3;
            for (int i = 0; i < zlt::OLD_FORMAT_ACTIONS; ++i, a += 2) {
                SourceAction act;
                act.description = text(a);
                act.code = text(a + 1);
                loc.actions.push_back(std::move(act));
            }
            // The writer pads to 20 actions with empty ones; leave those out of the source.
            while (!loc.actions.empty() && loc.actions.back().description.text.empty() &&
                   loc.actions.back().code.text.empty())
                loc.actions.pop_back();
            q = a;
        }
        game.locations.push_back(std::move(loc));
    }
    return true;
}

}  // namespace zltsrc
