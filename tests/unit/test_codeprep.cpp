// Code preparation and keyword lookup: how code texts are cut into lines and statements,
// which a script can only observe indirectly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codeprep.h"
#include "statements.h"

namespace zlt {
namespace {

// Runs code texts through parseLine, extractLabel, prepareCode and lookupStatement and compares
// the results with written-out expectations. Parsed statements are positions into their line's
// text, so statementsOf first turns them into code and argument pairs that can be compared and
// printed. The table-driven tests loop over their cases and add the failing input to the message,
// converted to UTF-8 because the texts are UTF-16. No fixture is shared, so each test builds the
// lines it needs.
std::string narrow(TextView t) { return toUtf8(t); }

// A statement as the tests name it: its code and its argument text (argsPos .. endPos).
struct Stmt {
    int code;
    std::u16string args;
    // Memberwise equality lets EXPECT_EQ compare whole statement lists, including their length and
    // order.
    bool operator==(const Stmt&) const = default;
};

std::vector<Stmt> statementsOf(const PreparedLine& line) {
    std::vector<Stmt> out;
    for (const StatementRef& s : line.statements) {
        EXPECT_LE(s.argsPos, s.endPos);
        // endPos may equal the text's size, since it is one past the last argument character. A
        // negative value would turn into a huge one in the cast and fail here too.
        EXPECT_LE(static_cast<size_t>(s.endPos), line.text.size());
        // The range is half open: in "a = 1 & b = 2" the first statement runs from 0 to 6, the
        // index of the ampersand, so its text "a = 1 " keeps the blank before the separator.
        out.push_back({s.code, line.text.substr(s.argsPos, s.endPos - s.argsPos)});
    }
    return out;
}

// The quotes around each argument text make trailing blanks visible in a failure message.
std::string describe(const std::vector<Stmt>& list) {
    std::string s;
    for (const Stmt& st : list) s += "[" + std::to_string(st.code) + " '" + narrow(st.args) + "']";
    return s;
}

struct SplitCase {
    const char16_t* line;
    std::vector<Stmt> statements;
    // True in the table only for a line that is a single block head with nothing after its colon;
    // even a comment there, as in "IF a: ! note", makes it false.
    bool opensBlock;
};

TEST(CodePrep, LinesAreCutIntoStatements) {
    // Separators inside quotes, braces or parentheses do not cut, and a comment swallows the rest
    // of the line. Text without a keyword is ST_SET if it has an equals sign outside brackets,
    // otherwise ST_MPL, so "(a = 1)" is ST_MPL. A trailing ampersand leaves an empty ST_NONE
    // statement, and the colon after ELSE stays as its argument.
    const SplitCase cases[] = {
        {u"a = 1 & b = 2", {{ST_SET, u"a = 1 "}, {ST_SET, u"b = 2"}}, false},
        {u"a = 'x & y'", {{ST_SET, u"a = 'x & y'"}}, false},
        {u"a = {x & y}", {{ST_SET, u"a = {x & y}"}}, false},
        {u"a = (x & y) & p 1", {{ST_SET, u"a = (x & y) "}, {ST_P, u"1"}}, false},
        {u"IF a: b = 1 ELSE b = 2",
         {{ST_IF, u"a"}, {ST_SET, u"b = 1 "}, {ST_ELSE, u""}, {ST_SET, u"b = 2"}}, false},
        {u"IF a:", {{ST_IF, u"a"}}, true},
        {u"IF a: ! note", {{ST_IF, u"a"}, {ST_COMMENT, u"! note"}}, false},
        {u"IF a", {{ST_IF, u"a"}}, false},
        {u"IF a = 'x:y': p 1", {{ST_IF, u"a = 'x:y'"}, {ST_P, u"1"}}, false},
        {u"*p 1 & ! note & *p 2", {{ST_MP, u"1 "}, {ST_COMMENT, u"! note & *p 2"}}, false},
        {u":loop & n = n + 1", {{ST_LABEL, u":loop "}, {ST_SET, u"n = n + 1"}}, false},
        {u"", {{ST_NONE, u""}}, false},
        {u"x = 1 &", {{ST_SET, u"x = 1 "}, {ST_NONE, u""}}, false},
        {u"ELSEWHERE = 1", {{ST_SET, u"ELSEWHERE = 1"}}, false},
        {u"p 1 else p 2", {{ST_P, u"1 "}, {ST_ELSE, u""}, {ST_P, u"2"}}, false},
        {u"a = 1 ELSE", {{ST_SET, u"a = 1 "}, {ST_ELSE, u""}}, false},
        {u"ELSE: p 1", {{ST_ELSE, u":"}, {ST_P, u"1"}}, false},
        {u"1 + 2", {{ST_MPL, u"1 + 2"}}, false},
        {u"(a = 1)", {{ST_MPL, u"(a = 1)"}}, false},
        {u"'a' & 'b'", {{ST_MPL, u"'a' "}, {ST_MPL, u"'b'"}}, false},
        {u"GOTO'start'", {{ST_GOTO, u"'start'"}}, false},
        {u"FOR i = 1 TO 3: s = s + i", {{ST_FOR, u"i = 1 TO 3"}, {ST_SET, u"s = s + i"}}, false},
        {u"ACT 'a', 'b':", {{ST_ACT, u"'a', 'b'"}}, true},
        {u"CLOSE ALL", {{ST_CLOSEALL, u""}}, false},
        // ELSE IF becomes one ELSEIF only when it is a block head of its own.
        {u"ELSE IF x:", {{ST_ELSEIF, u"x"}}, true},
        {u"ELSE IF x", {{ST_ELSEIF, u"x"}}, false},
        {u"ELSE IF x: y", {{ST_ELSE, u""}, {ST_IF, u"x"}, {ST_MPL, u"y"}}, false},
        {u"ELSE: IF x:", {{ST_ELSE, u":"}, {ST_IF, u"x"}}, false},
        {u"ELSEIF x: p 1", {{ST_ELSEIF, u"x"}, {ST_P, u"1"}}, false},
    };
    for (const SplitCase& c : cases) {
        const PreparedLine line = parseLine(c.line, 0);
        const std::vector<Stmt> got = statementsOf(line);
        EXPECT_EQ(got, c.statements) << narrow(c.line) << " gives " << describe(got);
        EXPECT_EQ(line.opensBlock, c.opensBlock) << narrow(c.line);
    }
}

TEST(CodePrep, EndPositionsPointAtTheSeparator) {
    const PreparedLine line = parseLine(u"IF a: x = 1 & y = 2 ELSE z = 3", 0);
    // The checks below index up to statement 4, so a wrong count has to end the test here.
    ASSERT_EQ(line.statements.size(), 5u);
    EXPECT_EQ(line.text[line.statements[0].endPos], u':');
    EXPECT_EQ(line.text[line.statements[1].endPos], u'&');
    // ELSE separates without an ampersand: the statement before it ends at 20, where the keyword
    // itself begins.
    EXPECT_EQ(line.text.substr(line.statements[2].endPos, 4), u"ELSE");
    EXPECT_EQ(line.statements[4].endPos, static_cast<int>(line.text.size()));
}

struct LabelCase {
    const char16_t* line;
    // An empty text means a label with no name, as for ":", while nullopt means the line is no
    // label at all.
    OptText label;
};

// Unlike statement cutting, label extraction ignores quotes, so ":a'&'b" gives "A'". Outer blanks
// are trimmed and inner ones kept.
TEST(CodePrep, LabelsAreUpperCasedAndEndAtTheFirstAmpersand) {
    const LabelCase cases[] = {
        {u":loop & n = n + 1", u"LOOP"},
        {u"  :  Two Words  ", u"TWO WORDS"},
        {u":a'&'b", u"A'"},
        {u":", u""},
        {u"x = 1", std::nullopt},
        {u"p ':no'", std::nullopt},
    };
    for (const LabelCase& c : cases)
        EXPECT_EQ(extractLabel(c.line), c.label) << narrow(c.line);
}

struct PreparedCase {
    const char16_t* code;
    std::vector<std::pair<std::u16string, int>> lines;  // text, lineNumber
};

TEST(CodePrep, CodeIsCutAtLineBreaksOutsideQuotesAndBraces) {
    // Only CR LF cuts, not a lone CR. A blank, an underscore and a line break join two lines: the
    // underscore and break go, the blank stays. In "a _\r\n_\r\nc" that kept blank serves the
    // second underscore too, giving "a c". An unmatched closing brace does not disturb later cuts.
    const PreparedCase cases[] = {
        {u"", {{u"", 0}}},
        {u"a\r\n", {{u"a", 0}, {u"", 1}}},
        {u"  a  \r\n\tb", {{u"a", 0}, {u"b", 1}}},
        {u"a\r\n'x\r\ny'\r\nb", {{u"a", 0}, {u"'x\r\ny'", 1}, {u"b", 3}}},
        {u"\"x\r\ny\"\r\nb", {{u"\"x\r\ny\"", 0}, {u"b", 2}}},
        {u"'it''s\r\nx'\r\ny", {{u"'it''s\r\nx'", 0}, {u"y", 2}}},
        {u"{a\r\n{b}\r\n}\r\nc", {{u"{a\r\n{b}\r\n}", 0}, {u"c", 3}}},
        {u"{'}'\r\n}\r\nc", {{u"{'}'\r\n}", 0}, {u"c", 2}}},
        {u"'{'\r\nc", {{u"'{'", 0}, {u"c", 1}}},
        {u"}\r\na", {{u"}", 0}, {u"a", 1}}},
        {u"a\rb\r\nc", {{u"a\rb", 0}, {u"c", 1}}},
        {u"x = 1 _\r\n+ 2\r\ny", {{u"x = 1 + 2", 0}, {u"y", 2}}},
        {u"a _\r\nb _\r\nc\r\nd", {{u"a b c", 0}, {u"d", 3}}},
        {u"a _\r\n_\r\nc", {{u"a c", 0}}},
        {u"x _", {{u"x _", 0}}},
        {u"x_\r\ny", {{u"x_", 0}, {u"y", 1}}},
        {u"_\r\ny", {{u"_", 0}, {u"y", 1}}},
    };
    for (const PreparedCase& c : cases) {
        const CodePtr code = prepareCode(c.code);
        ASSERT_NE(code, nullptr);
        std::vector<std::pair<std::u16string, int>> got;
        for (const PreparedLine& l : code->lines) got.emplace_back(l.text, l.lineNumber);
        EXPECT_EQ(got, c.lines) << narrow(c.code);
    }
}

TEST(CodePrep, CopiesAndJoinsLines) {
    const CodePtr code = prepareCode(u"a\r\n:l & b\r\n\r\nc");
    const CodePtr part = copyPreparedLines(code.get(), 1, 3);
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->count(), 2);
    EXPECT_EQ(part->lines[0].text, u":l & b");
    EXPECT_EQ(part->lines[0].lineNumber, 1);
    EXPECT_EQ(part->lines[0].label, OptText(u"L"));
    EXPECT_EQ(part->lines[0].statements.size(), 2u);
    EXPECT_EQ(copyPreparedLines(code.get(), 2, 2), nullptr);
    EXPECT_EQ(copyPreparedLines(nullptr, 0, 1), nullptr);
    // CR LF goes between lines but not after the last one.
    EXPECT_EQ(joinLineTexts(*code, code->count()), u"a\r\n:l & b\r\n\r\nc");
    EXPECT_EQ(joinLineTexts(*part, 1), u":l & b");
}

struct KeywordCase {
    const char16_t* line;
    size_t pos;
    int code;
    // Index just past the keyword, counted from the start of the line rather than from pos. It
    // stays at pos when nothing matches and also for the label and comment marks.
    size_t after;
};

TEST(Keywords, LookupFindsTheLongestKeywordEndingAtADelimiter) {
    // Case is ignored and several spellings share a code. Two-word keywords need exactly one
    // blank, so "CLOSE  ALL" matches only CLOSE. "ELSE IF" yields plain ELSE here, which shows
    // that parseLine does the merging into ELSEIF.
    const KeywordCase cases[] = {
        {u"PLAY 'x'", 0, ST_PLAY, 4},
        {u"PL", 0, ST_PL, 2},
        {u"p'x'", 0, ST_P, 1},
        {u"PLAYX", 0, ST_NONE, 0},
        {u"PLX = 1", 0, ST_NONE, 0},
        {u"GOTO(", 0, ST_GOTO, 4},
        {u"GOTOX", 0, ST_NONE, 0},
        {u"gt 'a'", 0, ST_GOTO, 2},
        {u"GS 'a'", 0, ST_GOSUB, 2},
        {u"XGT 'a'", 0, ST_XGOTO, 3},
        {u"close all", 0, ST_CLOSEALL, 9},
        {u"CLOSE  ALL", 0, ST_CLOSE, 5},
        {u"CLOSE ALLX", 0, ST_CLOSE, 5},
        {u"ADD OBJ 'k'", 0, ST_ADDOBJ, 7},
        {u"ADDOBJ'k'", 0, ST_ADDOBJ, 6},
        {u"DEL ACT 'a'", 0, ST_DELACT, 7},
        {u"DEL OBJ 'a'", 0, ST_DELOBJ, 7},
        {u"*PL", 0, ST_MPL, 3},
        {u"*P'x'", 0, ST_MP, 2},
        {u"*CLR", 0, ST_MCLEAR, 4},
        {u"*clear", 0, ST_MCLEAR, 6},
        {u"*NL 'x'", 0, ST_MNL, 3},
        {u"CLR", 0, ST_CLEAR, 3},
        {u"CMDCLR", 0, ST_CMDCLEAR, 6},
        {u"ELSEIF x", 0, ST_ELSEIF, 6},
        {u"ELSE IF x", 0, ST_ELSE, 4},
        {u"ELSE:", 0, ST_ELSE, 4},
        {u"UNSEL", 0, ST_UNSELECT, 5},
        {u"UNSELECT", 0, ST_UNSELECT, 8},
        {u"SETTIMER 1", 0, ST_SETTIMER, 8},
        {u"SET x = 1", 0, ST_SET, 3},
        {u"LET x = 1", 0, ST_SET, 3},
        {u"SHOWINPUT 1", 0, ST_SHOWINPUT, 9},
        {u"LOCAL x", 0, ST_LOCAL, 5},
        {u"FOR i", 0, ST_FOR, 3},
        {u"FORMAT = 1", 0, ST_NONE, 0},
        {u"END", 0, ST_END, 3},
        {u":x", 0, ST_LABEL, 0},
        {u"!x", 0, ST_COMMENT, 0},
        {u"", 0, ST_NONE, 0},
        {u"x & gt 'a'", 4, ST_GOTO, 6},
        {u"x & ", 4, ST_NONE, 4},
    };
    for (const KeywordCase& c : cases) {
        const KeywordMatch m = lookupStatement(c.line, c.pos);
        EXPECT_EQ(m.code, c.code) << narrow(c.line);
        EXPECT_EQ(m.after, c.after) << narrow(c.line);
    }
}

// Every delimiter ends a keyword; anything else glued to it makes it a name.
TEST(Keywords, EveryDelimiterEndsAKeyword) {
    const std::u16string delimiters = u" \t&'\"()[]=!<>+-/*:,{}";
    for (char16_t d : delimiters) {
        const std::u16string line = std::u16string(u"MSG") + d;
        EXPECT_EQ(lookupStatement(line, 0).code, ST_MSG) << narrow(line);
    }
    // Letters, digits, underscore, dollar sign and full stop continue a name, so no shorter
    // keyword may be found inside it.
    for (const char16_t* glued : {u"MSGX", u"MSG1", u"MSG_", u"MSG$", u"MSG."})
        EXPECT_EQ(lookupStatement(glued, 0).code, ST_NONE) << narrow(glued);
}

}  // namespace
}  // namespace zlt
