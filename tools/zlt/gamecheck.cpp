// The checks of `zlt check` (gamecheck.h). One Checker walks every text and code unit of
// a game once, collecting what the game names (locations reached, variables read and
// assigned, actions and objects added, files named) and reporting what is wrong on the
// spot; the findings that need the whole game (never assigned, never reached, added twice)
// are made from the collections at the end.
//
// Invariants: `site_` always describes the code line being read; `branches_` holds, for
// every IF around the statement being read, the IF's number and which of its branches the
// statement is in, so that two additions in different branches of one IF, of which only
// one can run, are not taken for duplicates.
#include "gamecheck.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <type_traits>

#include "code.h"
#include "codeprep.h"
#include "text.h"
#include "zltpaths.h"

namespace zltcheck {

namespace {

using zlt::Text;
using zlt::TextView;
using zlt::npos;

// A place in the game, with the fields and the "none" values of Finding, so report() can copy one
// into the other. It is kept by value with additions, first reads and open blocks, since those are
// reported after `site_` has moved on.
struct Site {
    int location = -1;
    int action = -1;
    int line = 0;
    int sourceLine = 0;
};

using BranchPath = std::vector<std::pair<int, int>>;  // (IF number, branch)

// One action or object added through plain text, kept until the whole game has been read. `shown`
// keeps the author's spelling for the message, while the key of the map it is stored under is
// upper-cased; `branches` is a copy of `branches_` at that moment.
struct Addition {
    Text shown;
    Site site;
    BranchPath branches;
};

// True when the two paths put their statements in different branches of one IF.
bool exclusive(const BranchPath& a, const BranchPath& b) {
    // IF numbers come from one counter, so equal numbers mean the same IF. {(3,0)} and {(3,1)}
    // exclude each other; {(3,0),(4,0)} and {(3,0)} do not, as both can run. An empty path, a
    // statement outside every IF, excludes nothing.
    for (const auto& [id, branch] : a)
        for (const auto& [otherId, otherBranch] : b)
            if (id == otherId && branch != otherBranch) return true;
    return false;
}

// The function names of expressions and the word operators: a name among them is not a
// variable.
const std::set<Text>& functionWords() {
    // scanName looks words up here upper-cased and with their "$", so a word that may be written
    // either way needs both forms. A word missing here would be taken for a variable and could be
    // reported as never assigned.
    static const std::set<Text> words = {
        u"MOD", u"AND", u"OR", u"NO", u"LOC", u"OBJ", u"MIN", u"$MIN", u"MAX", u"$MAX", u"RAND",
        u"IIF", u"$IIF", u"RGB", u"LEN", u"ISNUM", u"LCASE", u"$LCASE", u"UCASE", u"$UCASE",
        u"INPUT", u"$INPUT", u"STR", u"$STR", u"VAL", u"ARRSIZE", u"ISPLAY", u"DESC", u"$DESC",
        u"TRIM", u"$TRIM", u"GETOBJ", u"$GETOBJ", u"STRCOMP", u"STRFIND", u"$STRFIND", u"STRPOS",
        u"MID", u"$MID", u"ARRPOS", u"ARRCOMP", u"INSTR", u"REPLACE", u"$REPLACE", u"FUNC",
        u"$FUNC", u"DYNEVAL", u"$DYNEVAL", u"RND", u"COUNTOBJ", u"MSECSCOUNT", u"ZLTVER",
        u"$ZLTVER", u"USER_TEXT", u"$USER_TEXT", u"USRTXT", u"$USRTXT", u"CURLOC", u"$CURLOC",
        u"SELOBJ", u"$SELOBJ", u"SELACT", u"$SELACT", u"MAINTXT", u"$MAINTXT", u"STATTXT",
        u"$STATTXT", u"CURACTS", u"$CURACTS", u"GETPLAYER", u"$GETPLAYER"};
    return words;
}

// Variables the engine itself fills in for the game's code.
bool setByEngine(TextView upperName) { return upperName == u"ARGS" || upperName == u"RESULT"; }

// The variable a reference names: without "$", up to "[", trimmed, upper-cased.
Text variableOf(TextView reference) {
    // " $Bag[2]" gives "BAG". Reads and assignments both pass through here, so `$bag`, `bag` and
    // `BAG[1]` are one variable to the check.
    TextView r = zlt::trimView(reference);
    if (!r.empty() && r.front() == u'$') r.remove_prefix(1);
    const size_t bracket = r.find(u'[');
    if (bracket != npos) r = r.substr(0, bracket);
    return zlt::upperCopy(zlt::trimView(r));
}

// The end of the quoted literal that opens at t[open] (the closing quote), or npos.
size_t quoteEnd(TextView t, size_t open) {
    const char16_t q = t[open];
    for (size_t i = open + 1; i < t.size(); ++i) {
        if (t[i] != q) continue;
        // A doubled quote is content, not the end: in 'it''s' the quotes at 3 and 4 are stepped
        // over together and 6 is returned. A quote of the other kind is an ordinary character.
        if (i + 1 < t.size() && t[i + 1] == q) {
            ++i;
            continue;
        }
        return i;
    }
    return npos;
}

// The content of a quoted literal, each doubled quote standing for one.
Text unquote(TextView literal) {
    const char16_t q = literal.front();
    Text out;
    // `literal` must include both of its quotes. The bound leaves the closing one out and keeps
    // literal[i + 1] in range; of a doubled quote the first is copied and the second skipped, so
    // 'it''s' gives it's.
    for (size_t i = 1; i + 1 < literal.size(); ++i) {
        out.push_back(literal[i]);
        if (literal[i] == q && literal[i + 1] == q) ++i;
    }
    return out;
}

// When the whole argument is one literal ('...', "..." or {...}), its content.
bool wholeLiteral(TextView arg, Text& content, bool& braced) {
    const TextView a = zlt::trimView(arg);
    if (a.empty()) return false;
    size_t end = npos;
    if (zlt::isQuote(a.front())) end = quoteEnd(a, 0);
    else if (a.front() == u'{') end = zlt::findMatchingBracket(a, 0);
    // The literal must reach the end of the argument: 'a' & x starts with one but is a computed
    // value, so it is refused. On false, `content` and `braced` keep what they held before, so
    // callers read them only after true.
    if (end == npos || end + 1 != a.size()) return false;
    braced = a.front() == u'{';
    content = braced ? Text(a.substr(1, a.size() - 2)) : unquote(a);
    return true;
}

// A statement's arguments split at top-level commas, as the engine splits them (a list
// wholly in brackets loses them).
std::vector<TextView> splitArguments(TextView text) {
    TextView t = zlt::trimView(text);
    if (!t.empty() && t.front() == u'(') {
        const size_t close = zlt::findMatchingBracket(t, 0);
        // The brackets go only when nothing follows the closing one: "(a, b)" becomes a and b,
        // while "(a), b" keeps its brackets and splits into "(a)" and " b".
        if (close != npos && zlt::trimView(t.substr(close + 1)).empty()) t = zlt::trimView(t.substr(1, close - 1));
    }
    std::vector<TextView> args;
    if (t.empty()) return args;
    // The pieces are views into the caller's text and are not trimmed, so users of them trim where
    // it matters. Empty pieces are kept: "a," gives "a" and "", which holds each argument at its
    // own position.
    for (;;) {
        const size_t comma = zlt::findTopLevel(t, u",");
        if (comma == npos) {
            args.push_back(t);
            return args;
        }
        args.push_back(t.substr(0, comma));
        t = t.substr(comma + 1);
    }
}

std::string quoteText(TextView t) { return "'" + zlt::toUtf8(t) + "'"; }

// Holds the state of one pass over one game. run() is meant to be called once, since it moves the
// findings out and the collections are not reset. `game_` is a reference, so the game must outlive
// the Checker.
class Checker {
public:
    Checker(const zltsrc::GameSource& game, std::string folder) : game_(game), folder_(std::move(folder)) {}

    std::vector<Finding> run() {
        // All names are needed before any code is read, because a jump may name a location that
        // comes later in the list.
        for (const auto& loc : game_.locations) locationNames_.insert(zlt::upperCopy(loc.name.text));
        for (size_t l = 0; l < game_.locations.size(); ++l) checkLocation(static_cast<int>(l));
        reportNeverAssigned();
        reportDuplicates(actionsAdded_, "duplicate-action", "action");
        reportDuplicates(objectsAdded_, "duplicate-object", "object");
        reportUnreached();
        std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
            if (a.location != b.location) return a.location < b.location;
            if (a.action != b.action) return a.action < b.action;
            return a.line < b.line;
        });
        // findings_ is a member, so without the move the return would copy the whole list.
        return std::move(findings_);
    }

private:
    const zltsrc::GameSource& game_;
    std::string folder_;
    std::vector<Finding> findings_;
    std::set<Text> locationNames_;
    // literal() also adds the parts of a text that may be a menu item's location. reportUnreached
    // looks location names up here.
    std::set<Text> reached_;                // upper-cased texts of every literal
    // Variable (upper-cased) -> where it is first read and how it was written there.
    std::map<Text, std::pair<Site, Text>> firstRead_;
    std::set<Text> assigned_;
    // The key is the location's index with the upper-cased text, so the same action in two
    // locations is no duplicate, while "Look" and "LOOK" in one location are compared.
    std::map<std::pair<int, Text>, std::vector<Addition>> actionsAdded_, objectsAdded_;
    Site site_;
    BranchPath branches_;
    // Not reset between units: the additions of a location's code and of all its actions are
    // compared with each other, and a reused number would make unrelated IFs look like one.
    int nextIf_ = 0;
    int depth_ = 0;      // nesting of code inside literals, bounded
    int exprDepth_ = 0;  // nesting of expressions (indexes, subexpressions), bounded

    // Reports at the line being read. Findings made after reading has moved on must use the
    // overload below with the place they kept.
    void report(const char* kind, const std::string& message, Severity severity = Severity::Warning) {
        report(kind, message, site_, severity);
    }
    void report(const char* kind, const std::string& message, const Site& at, Severity severity = Severity::Warning) {
        Finding f;
        f.kind = kind;
        f.severity = severity;
        f.location = at.location;
        f.action = at.action;
        f.line = at.line;
        f.sourceLine = at.sourceLine;
        f.message = message;
        findings_.push_back(std::move(f));
    }

    // ---- Locations and their texts ----------------------------------------------------------

    void checkLocation(int l) {
        const zltsrc::SourceLocation& loc = game_.locations[l];
        // `site_` is set before each check because report() takes the place from it. Line stays 0
        // for names and descriptions, which are not code.
        site_ = {l, -1, 0, loc.line};
        checkSaveable(loc.name.text, "the location's name");
        // firstLine() is 0 when the text has no marks; the line of the location itself is then the
        // nearest place to name.
        site_.sourceLine = loc.description.firstLine() ? loc.description.firstLine() : loc.line;
        checkDisplayedText(loc.description.text, "the location's description");
        checkCode(loc.code, l, -1);
        for (size_t a = 0; a < loc.actions.size(); ++a) {
            const zltsrc::SourceAction& act = loc.actions[a];
            site_ = {l, static_cast<int>(a), 0, act.line};
            checkDisplayedText(act.description.text, "the action's description");
            // The action slots of a location go into the same collection as its ACT statements.
            // `branches_` is empty here, so a slot's path excludes nothing and an ACT with the
            // same text in the location's code counts as a second addition.
            addAction(act.description.text);
            if (act.hasPicture) {
                site_.sourceLine = act.pictureLine;
                checkSaveable(act.picture.text, "the action's picture");
                checkFile(act.picture.text, "picture");
            }
            checkCode(act.code, l, static_cast<int>(a));
        }
    }

    // A description: shown with its subexpressions replaced, and its EXEC: links are code.
    void checkDisplayedText(TextView text, const char* what) {
        checkSaveable(text, what);
        // The description itself is not recorded in `reached_`; only literals inside its <<...>>
        // and its links are. A location's name in plain prose therefore does not make that
        // location count as reached.
        scanSubexpressions(text);
        scanExecLinks(text);
    }

    void checkSaveable(TextView text, const char* what) {
        // Stored, the units U+0016 U+0013 become CR LF and would end the text's line.
        if (text.find(u"\x16\x13") != npos)
            report("unsaveable-text",
                   std::string(what) + " holds U+0016 followed by U+0013, which no game file or saved game can hold");
    }

    // ---- Code units ---------------------------------------------------------------------------

    struct OpenBlock {
        int code;      // ST_ACT, ST_FOR or ST_IF
        int ifNumber;  // for IF: its number in branches_
        Site site;
    };

    void checkCode(const zltsrc::SourceText& code, int location, int action) {
        site_ = {location, action, 0, code.firstLine()};
        checkSaveable(code.text, "the code");
        // Where each CR LF-separated line of the code text starts, for the source line.
        std::vector<size_t> starts = {0};
        // starts[k] is the offset of line k, counted from 0: for "a", CR LF, "b" it is {0, 3}.
        // lineAt turns that offset into a source line.
        for (size_t p = code.text.find(u"\r\n"); p != npos; p = code.text.find(u"\r\n", p + 2)) starts.push_back(p + 2);
        const zlt::CodePtr prepared = zlt::prepareCode(code.text);
        checkPrepared(*prepared, [&](int lineNumber) {
            const size_t k = static_cast<size_t>(lineNumber);
            // A line number beyond the table gives 0, which a Finding uses for an unknown source
            // line.
            return k < starts.size() ? code.lineAt(starts[k]) : 0;
        }, true);
    }

    // Code inside a literal (DYNAMIC, DYNEVAL, an EXEC: link): checked at the line that holds it.
    void checkNestedCode(TextView code) {
        // Code in a literal may hold further literals with code, each level coming back here
        // through checkPrepared. Deeper than 8 levels is left unread, which bounds the recursion.
        if (depth_ >= 8) return;
        ++depth_;
        const Site outer = site_;
        // The nested code starts with the IFs around the literal, so what it adds is still known
        // to be in their branches. checkPrepared empties `branches_` when it ends; without the
        // copy put back, the rest of the outer line would lose its IFs and the indexes in
        // `singles` would point past the end.
        const BranchPath outerBranches = branches_;
        const zlt::CodePtr prepared = zlt::prepareCode(code);
        // With ownLines false `site_` is left alone, so findings name the line that holds the
        // literal. The nullptr is never called: the `if constexpr` in checkPrepared drops that
        // call for its type.
        checkPrepared(*prepared, nullptr, false);
        site_ = outer;
        branches_ = outerBranches;
        --depth_;
    }

    template <typename SourceLineOf>
    void checkPrepared(const zlt::PreparedCode& code, const SourceLineOf& sourceLineOf, bool ownLines) {
        // Labels are gathered before any statement is read, because a JUMP may go forward. The set
        // belongs to this unit alone: nested code gets its own and does not see the labels around
        // it.
        std::set<Text> labels;
        for (const auto& line : code.lines)
            if (line.label) labels.insert(zlt::trimSpaces(*line.label));
        std::vector<OpenBlock> open;
        const Site unit = site_;
        for (const auto& line : code.lines) {
            if (ownLines) {
                site_.line = line.lineNumber + 1;
                if constexpr (!std::is_same_v<SourceLineOf, std::nullptr_t>) site_.sourceLine = sourceLineOf(line.lineNumber);
            }
            // Must come before checkStatements: an ELSE or ELSEIF has to move to its new branch,
            // and an IF has to enter `branches_`, before the other statements on that line record
            // their additions.
            checkBlockLine(line, open);
            checkStatements(line, labels);
        }
        for (const OpenBlock& b : open) {
            const char* word = b.code == zlt::ST_ACT ? "ACT" : b.code == zlt::ST_FOR ? "FOR" : "IF";
            // Reported at the line that opened the block, kept in b.site, since `site_` is now at
            // the last line of the unit.
            report("unclosed-block", std::string(word) + " block without END", b.site);
        }
        site_ = unit;
        // An IF without END leaves its entry behind; it must not carry over into the next unit.
        branches_.clear();
    }

    void checkBlockLine(const zlt::PreparedLine& line, std::vector<OpenBlock>& open) {
        // Relies on a prepared line having at least one statement. Only the first one can open,
        // divide or end a block here.
        const int first = line.statements.front().code;
        if (line.opensBlock && (first == zlt::ST_ACT || first == zlt::ST_FOR || first == zlt::ST_IF)) {
            // FOR and ACT blocks are tracked too, although they add nothing to `branches_`: END
            // must know what it closes, and an ELSE directly inside an ACT block must not be
            // credited to an IF further out.
            OpenBlock b{first, -1, site_};
            if (first == zlt::ST_IF) {
                b.ifNumber = nextIf_++;
                branches_.emplace_back(b.ifNumber, 0);
            }
            open.push_back(b);
        } else if (first == zlt::ST_END) {
            if (open.empty()) {
                report("unbalanced-block", "END without a block to end");
                return;
            }
            // Blocks nest, so the last entry of `branches_` belongs to the innermost open IF. Only
            // an IF added an entry, so only an IF may remove one.
            if (open.back().code == zlt::ST_IF) branches_.pop_back();
            open.pop_back();
        } else if (first == zlt::ST_ELSE || first == zlt::ST_ELSEIF) {
            if (open.empty() || open.back().code != zlt::ST_IF) {
                report("unbalanced-block",
                       std::string(first == zlt::ST_ELSE ? "ELSE" : "ELSEIF") + " outside a multi-line IF block");
                return;
            }
            // The IF part is branch 0, and each ELSEIF or ELSE is the next: IF, ELSEIF, ELSE give
            // 0, 1, 2. The same action added once in each is therefore not a duplicate.
            branches_.back().second += 1;
        }
    }

    // ---- Statements ---------------------------------------------------------------------------

    void checkStatements(const zlt::PreparedLine& line, const std::set<Text>& labels) {
        const size_t outerBranches = branches_.size();
        std::vector<size_t> singles;  // indexes into branches_ of this line's single-line IFs
        for (size_t i = 0; i < line.statements.size(); ++i) {
            const zlt::StatementRef& s = line.statements[i];
            const size_t from = std::min<size_t>(s.argsPos, line.text.size());
            // Both positions are forced into the line with `to` not below `from`; otherwise substr
            // could throw or the length wrap round.
            const size_t to = std::clamp<size_t>(s.endPos, from, line.text.size());
            const TextView args = TextView(line.text).substr(from, to - from);
            // The IF that opens a block already got its entry from checkBlockLine; a second one
            // would hide it as the innermost.
            const bool head = i == 0 && line.opensBlock;
            switch (s.code) {
            case zlt::ST_COMMENT:
                // A comment takes the rest of the line, so this ends the loop.
                i = line.statements.size();
                break;
            case zlt::ST_LABEL:
                break;
            case zlt::ST_IF:
                scanExpression(args);
                if (!head) {
                    // Added after the condition is scanned; it covers the statements that follow,
                    // up to an ELSE or the end of the line.
                    branches_.emplace_back(nextIf_++, 0);
                    singles.push_back(branches_.size() - 1);
                }
                break;
            case zlt::ST_ELSE:
                // The ELSE of the innermost single-line IF of this line still in its first branch.
                while (!singles.empty() && branches_[singles.back()].second != 0) {
                    // In "IF a: IF b: X ELSE Y ELSE Z" the first ELSE puts b in branch 1, so Y has
                    // (a,0),(b,1). At the second ELSE b has already used its ELSE and is dropped,
                    // and a moves to branch 1, so Z has (a,1).
                    branches_.erase(branches_.begin() + static_cast<long>(singles.back()));
                    singles.pop_back();
                }
                if (!singles.empty()) branches_[singles.back()].second = 1;
                break;
            case zlt::ST_ELSEIF:
                scanExpression(args);
                break;
            case zlt::ST_ACT: checkAct(args); break;
            case zlt::ST_ADDOBJ: checkAddObj(args); break;
            case zlt::ST_FOR: checkFor(args); break;
            case zlt::ST_SET: checkAssignment(args); break;
            case zlt::ST_LOCAL: checkLocal(args); break;
            case zlt::ST_GOTO: checkJump(args, "GOTO"); break;
            case zlt::ST_XGOTO: checkJump(args, "XGOTO"); break;
            case zlt::ST_GOSUB: checkJump(args, "GOSUB"); break;
            case zlt::ST_DYNAMIC: checkDynamic(args); break;
            case zlt::ST_JUMP: checkLabelJump(args, labels); break;
            case zlt::ST_PLAY: checkFileArgument(args, "sound"); break;
            case zlt::ST_VIEW: checkFileArgument(args, "picture"); break;
            case zlt::ST_COPYARR: checkCopyArr(args); break;
            case zlt::ST_MENU: checkMenu(args); break;
            default:
                // Other statements only have expressions as arguments here: the names in them are
                // read and the literals recorded.
                scanExpression(args);
                break;
            }
        }
        // A single-line IF ends with its line; the entries of the blocks around it stay.
        branches_.resize(outerBranches);
    }

    void checkAct(TextView args) {
        const auto list = splitArguments(args);
        // The scan covers all arguments, for names read and texts named; the lines below look only
        // at literals whose value is known without running the game. A text with <<...>> changes
        // at run time, so it is not compared.
        scanExpression(args);
        Text text;
        bool braced = false;
        if (!list.empty() && wholeLiteral(list[0], text, braced) && text.find(u"<<") == npos) addAction(text);
        if (list.size() > 1 && wholeLiteral(list[1], text, braced)) checkFile(text, "picture");
    }

    void checkAddObj(TextView args) {
        const auto list = splitArguments(args);
        scanExpression(args);
        Text text;
        bool braced = false;
        // Keyed and compared like actions, but in a collection of its own, so an object and an
        // action with the same text do not clash.
        if (!list.empty() && wholeLiteral(list[0], text, braced) && text.find(u"<<") == npos)
            objectsAdded_[{site_.location, zlt::upperCopy(text)}].push_back({text, site_, branches_});
        if (list.size() > 1 && wholeLiteral(list[1], text, braced)) checkFile(text, "picture");
    }

    void addAction(TextView description) {
        if (description.find(u"<<") != npos || !zlt::hasContent(description)) return;
        actionsAdded_[{site_.location, zlt::upperCopy(description)}].push_back({Text(description), site_, branches_});
    }

    void checkFor(TextView header) {
        const size_t eq = zlt::findTopLevel(header, u"=");
        if (eq == npos) {
            scanExpression(header);
            return;
        }
        assigned_.insert(variableOf(header.substr(0, eq)));
        scanExpression(header.substr(eq + 1), true);
    }

    void checkAssignment(TextView text) {
        const size_t eq = zlt::findTopLevel(text, u"=");
        if (eq == npos) {
            scanExpression(text);
            return;
        }
        size_t end = eq;
        // Steps back over the operator of +=, -=, *= and /=, so "x += y" leaves "x " as the
        // reference. Here x counts as assigned and not as read; y is read.
        if (end > 0 && (text[end - 1] == u'+' || text[end - 1] == u'-' || text[end - 1] == u'*' || text[end - 1] == u'/')) --end;
        assignReferences(text.substr(0, end));
        scanExpression(text.substr(eq + 1));
    }

    void checkLocal(TextView text) {
        const size_t eq = zlt::findTopLevel(text, u"=");
        // A name declared without a value counts as assigned as well.
        assignReferences(eq == npos ? text : text.substr(0, eq));
        if (eq != npos) scanExpression(text.substr(eq + 1));
    }

    // The references of an assignment: each names a variable assigned; their indexes are read.
    void assignReferences(TextView list) {
        for (TextView ref : splitArguments(list)) {
            assigned_.insert(variableOf(ref));
            const size_t open = ref.find(u'[');
            if (open == npos) continue;
            const size_t close = zlt::findMatchingBracket(ref, open);
            // In "bag[i] = 1" BAG is assigned but i is read. Without a closing bracket, everything
            // after "[" is taken as the index.
            scanExpression(ref.substr(open + 1, close == npos ? npos : close - open - 1));
        }
    }

    void checkJump(TextView args, const char* word) {
        const auto list = splitArguments(args);
        // Beyond reading the variables, this records a literal target in `reached_`, which keeps
        // its location out of the unreached hints.
        scanExpression(args);
        Text name;
        bool braced = false;
        if (!list.empty() && wholeLiteral(list[0], name, braced)) checkTarget(name, word);
    }

    void checkTarget(TextView name, const char* word) {
        // A name such as 'room<<n>>' is only complete at run time, so it cannot be looked up.
        if (name.find(u"<<") != npos) return;
        if (!locationNames_.count(zlt::upperCopy(zlt::trimView(name))))
            report("unknown-location", std::string(word) + " names no location: " + quoteText(name));
    }

    void checkDynamic(TextView args) {
        auto list = splitArguments(args);
        if (list.empty()) return;
        Text code;
        bool braced = false;
        if (wholeLiteral(list[0], code, braced)) {
            // The code literal is not sent through scanExpression, which would record it as an
            // ordinary text. In quotes its <<...>> are scanned as expressions before the code is
            // checked; in braces the content is read as code alone.
            if (!braced) scanSubexpressions(code);
            checkNestedCode(code);
        } else {
            scanExpression(list[0]);
        }
        for (size_t i = 1; i < list.size(); ++i) scanExpression(list[i]);
    }

    void checkLabelJump(TextView args, const std::set<Text>& labels) {
        scanExpression(args);
        const auto list = splitArguments(args);
        Text label;
        bool braced = false;
        // Only a single literal argument without <<...>> can be compared with the labels of this
        // unit.
        if (list.size() != 1 || !wholeLiteral(list[0], label, braced) || label.find(u"<<") != npos) return;
        if (!labels.count(zlt::upperCopy(zlt::trimView(label))))
            report("missing-label", "JUMP to a label this code does not have: " + quoteText(label));
    }

    void checkFileArgument(TextView args, const char* kind) {
        scanExpression(args);
        const auto list = splitArguments(args);
        Text name;
        bool braced = false;
        if (!list.empty() && wholeLiteral(list[0], name, braced)) checkFile(name, kind);
    }

    void checkCopyArr(TextView args) {
        scanExpression(args);
        const auto list = splitArguments(args);
        Text name;
        bool braced = false;
        // Arrays are named by texts here, so the scan above sees literals and not variables: in
        // COPYARR '$a', 'b' this marks A as assigned and B as read.
        if (!list.empty() && wholeLiteral(list[0], name, braced)) assigned_.insert(variableOf(name));
        if (list.size() > 1 && wholeLiteral(list[1], name, braced)) readVariable(name);
    }

    void checkMenu(TextView args) {
        scanExpression(args);
        const auto list = splitArguments(args);
        Text name;
        bool braced = false;
        // The menu's items come from the array this text names, so the array counts as read, and
        // one assigned nowhere is reported.
        if (!list.empty() && wholeLiteral(list[0], name, braced)) readVariable(name);
    }

    // ---- Files ----------------------------------------------------------------------------------

    void checkFile(TextView name, const char* kind) {
        if (!zlt::hasContent(name) || name.find(u"<<") != npos) return;
        const std::string written = zlt::toUtf8(name);
        std::string path;
        std::error_code ec;
        // A name confineName turns down and a path that is not a regular file give the same
        // finding. With `ec`, a file system error counts as not found and does not throw.
        if (zlt::confineName(folder_, written, false, path) && std::filesystem::is_regular_file(path, ec)) return;
        report("missing-file", std::string(kind) + " file " + quoteText(name) + " is not in the game folder");
    }

    // ---- Expressions ------------------------------------------------------------------------------

    // `reference` as written: "$name", "name[...]" or "name".
    void readVariable(TextView reference) {
        const Text name = variableOf(reference);
        // A lone "$" leaves no name and is ignored.
        if (name.empty() || setByEngine(name)) return;
        TextView shown = zlt::trimView(reference);
        if (!shown.empty() && shown.front() == u'$') shown.remove_prefix(1);
        // emplace keeps the entry already there, so the place stays the first read in the order of
        // the game. "$Bag[2]" is stored under BAG and shown as "Bag".
        firstRead_.emplace(name, std::make_pair(site_, Text(zlt::trimView(shown.substr(0, shown.find(u'['))))));
    }

    void literal(TextView content) {
        const TextView t = zlt::trimView(content);
        reached_.insert(zlt::upperCopy(t));
        // A menu item "text:location" or "text:location:picture".
        const size_t last = t.rfind(u':');
        if (last == npos) return;
        // The form of a menu item cannot be told from the text, so both readings are recorded:
        // "Go:cellar" adds CELLAR, and "Go:cellar:pic.png" adds PIC.PNG and CELLAR. A superfluous
        // entry can only suppress a hint.
        reached_.insert(zlt::upperCopy(zlt::trimView(t.substr(last + 1))));
        // With the colon at 0, last - 1 would wrap round and the search would find the same colon
        // again.
        const size_t before = last == 0 ? npos : t.rfind(u':', last - 1);
        if (before != npos) reached_.insert(zlt::upperCopy(zlt::trimView(t.substr(before + 1, last - before - 1))));
    }

    void quotedLiteral(TextView content) {
        // Expects the content with its quotes already undone. A braced literal goes to literal()
        // alone, as its content is not searched for <<...>> or links.
        literal(content);
        checkSaveable(content, "a text");
        scanSubexpressions(content);
        scanExecLinks(content);
    }

    // Names read, literals and code in an expression. In a FOR header the words TO and
    // STEP are not names.
    void scanExpression(TextView e, bool forHeader = false) {
        // Deeper nesting than any game needs is not looked into (a hostile file must not
        // exhaust the stack).
        if (exprDepth_ >= 64) return;
        // The count covers every way back here: an index, a <<...>> in a literal, or a statement
        // of code in a literal.
        ++exprDepth_;
        scanExpressionAt(e, forHeader);
        --exprDepth_;
    }

    void scanExpressionAt(TextView e, bool forHeader) {
        size_t i = 0;
        while (i < e.size()) {
            const char16_t c = e[i];
            if (zlt::isQuote(c)) {
                const size_t end = quoteEnd(e, i);
                // An unclosed literal has no known end, so the rest of the expression is left
                // unread.
                if (end == npos) return;
                quotedLiteral(unquote(e.substr(i, end - i + 1)));
                i = end + 1;
            } else if (c == u'{') {
                const size_t end = zlt::findMatchingBracket(e, i);
                if (end == npos) return;
                literal(e.substr(i + 1, end - i - 1));
                i = end + 1;
            } else if (zlt::isDigit(c)) {
                while (i < e.size() && zlt::isDigit(e[i])) ++i;
            } else if (zlt::isDelimiter(c)) {
                ++i;
            } else {
                // The name has at least one character, because a delimiter was handled above; the
                // position therefore moves forward and the loop ends.
                i = scanName(e, i, forHeader);
            }
        }
    }

    size_t scanName(TextView e, size_t start, bool forHeader) {
        size_t end = start;
        while (end < e.size() && !zlt::isDelimiter(e[end])) ++end;
        const Text upper = zlt::upperCopy(e.substr(start, end - start));
        size_t next = end;
        if (end < e.size() && e[end] == u'[') {
            const size_t close = zlt::findMatchingBracket(e, end);
            // The index is an expression of its own: in "bag[i]" i is read, and scanning goes on
            // after the bracket. It is not part of a FOR header, so TO and STEP have no special
            // role in it.
            scanExpression(e.substr(end + 1, close == npos ? npos : close - end - 1));
            next = close == npos ? e.size() : close + 1;
        }
        if (functionWords().count(upper)) {
            // Of these four words only FUNC and $FUNC end in C, which is how scanCall is told the
            // kind.
            if (upper == u"FUNC" || upper == u"$FUNC" || upper == u"DYNEVAL" || upper == u"$DYNEVAL")
                return scanCall(e, end, upper.back() == u'C');
            return next;
        }
        if (forHeader && (upper == u"TO" || upper == u"STEP")) return next;
        readVariable(e.substr(start, end - start));
        return next;
    }

    // FUNC (a location to call) or DYNEVAL (code to run) and its first argument; returns
    // where scanning goes on.
    size_t scanCall(TextView e, size_t afterName, bool isFunc) {
        size_t p = zlt::skipSpaces(e, afterName);
        if (p < e.size() && e[p] == u'(') p = zlt::skipSpaces(e, p + 1);
        if (p >= e.size()) return p;
        size_t end = npos;
        if (zlt::isQuote(e[p])) end = quoteEnd(e, p);
        else if (e[p] == u'{') end = zlt::findMatchingBracket(e, p);
        // A computed or unclosed argument is handed back from its start, and the caller scans it
        // as part of the expression.
        if (end == npos) return p;
        const TextView lit = e.substr(p, end - p + 1);
        const bool braced = e[p] == u'{';
        const Text content = braced ? Text(lit.substr(1, lit.size() - 2)) : unquote(lit);
        if (isFunc) {
            // The target must be recorded here as well as checked: the scan resumes after this
            // literal and would not meet it again.
            if (braced) literal(content);
            else quotedLiteral(content);
            checkTarget(content, "FUNC");
        } else {
            if (!braced) scanSubexpressions(content);
            checkNestedCode(content);
        }
        // For FUNC('room', x) scanning resumes at ", x)", so further arguments are read in the
        // usual way.
        return end + 1;
    }

    // The <<...>> of a text shown or a quoted literal.
    void scanSubexpressions(TextView text) {
        for (size_t open = text.find(u"<<"); open != npos; open = text.find(u"<<", open)) {
            const TextView rest = text.substr(open + 2);
            size_t close = rest.find(u">>");
            // In <<iif(x, '>>', 'b')>> the first >> is inside a literal. When a quote or bracket
            // comes before it, the end is searched for again outside literals and brackets.
            if (close != npos && rest.substr(0, close).find_first_of(u"'\"([{") != npos) close = zlt::findTopLevel(rest, u">>");
            if (close == npos) return;
            scanExpression(rest.substr(0, close));
            // Steps over "<<", the expression and ">>": in "a<<b>>c" it goes from 1 to 6, the "c".
            open += 2 + close + 2;
        }
    }

    // The code of EXEC: links in a text (up to the quote that ends the link).
    void scanExecLinks(TextView text) {
        // The upper-cased copy serves only to find the link in any case; the code is cut from
        // `text` at the same offsets, which relies on both having the same length.
        const Text upper = zlt::upperCopy(text);
        for (size_t p = upper.find(u"EXEC:"); p != npos; p = upper.find(u"EXEC:", p + 5)) {
            const size_t from = p + 5;
            size_t to = text.find(u'"', from);
            // Without a closing quote the link ends at the next ">", or failing that at the end of
            // the text. From "EXEC:GOTO 'cellar'" in double quotes the code is GOTO 'cellar', so
            // its target is checked and counts as reached.
            if (to == npos) to = text.find(u'>', from);
            checkNestedCode(text.substr(from, to == npos ? npos : to - from));
        }
    }

    // ---- Findings over the whole game ---------------------------------------------------------------

    void reportNeverAssigned() {
        for (const auto& [name, read] : firstRead_)
            if (!assigned_.count(name))
                report("unassigned-variable", "variable " + zlt::toUtf8(read.second) + " is read but never assigned",
                       read.first);
    }

    void reportDuplicates(const std::map<std::pair<int, Text>, std::vector<Addition>>& added, const char* kind,
                          const char* what) {
        for (const auto& [key, list] : added) {
            for (size_t i = 1; i < list.size(); ++i) {
                bool twice = false;
                // Each addition is compared with the earlier ones and reported at most once. With
                // paths (1,0), (1,1) and none, the second is accepted, while the third can run
                // along with the first and is reported.
                for (size_t j = 0; j < i && !twice; ++j) twice = !exclusive(list[i].branches, list[j].branches);
                if (twice)
                    report(kind, std::string(what) + " " + quoteText(list[i].shown) + " is added twice in this location",
                           list[i].site);
            }
        }
    }

    void reportUnreached() {
        // Starts at 1: the first location is not expected to be named by any literal.
        for (size_t l = 1; l < game_.locations.size(); ++l) {
            const auto& loc = game_.locations[l];
            // Any literal with the same text counts, even one that is only displayed, so a
            // location may pass here without a jump to it.
            if (reached_.count(zlt::upperCopy(loc.name.text))) continue;
            report("unreached-location",
                   "no literal in the game names this location (it may still be reached by a computed name)",
                   Site{static_cast<int>(l), -1, 0, loc.line}, Severity::Hint);
        }
    }
};

}  // namespace

// Each call uses a fresh Checker, so nothing carries over between games. The findings hold their
// own strings and stay valid after `game` is gone.
std::vector<Finding> checkGame(const zltsrc::GameSource& game, const std::string& folder) {
    return Checker(game, folder).run();
}

}  // namespace zltcheck
