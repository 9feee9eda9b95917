// The world's lists: actions (at most 50) with selection and ACT, objects (at most 1000)
// with selection and their events, MENU, VIEW, and the playlist of sounds (PLAY, CLOSE).
//
// Invariants: descriptions in the action list and names in the object list compare
// case-insensitively; pictures are stored with gameDirectory in front, playlist entries as
// the game wrote the file (plus "*volume" when the volume is not 100). An action's code is
// shared through CodePtr, so running it survives the entry being freed by its own code.
#include <algorithm>

#include "codeprep.h"
#include "errors.h"
#include "flow.h"
#include "host.h"
#include "statements.h"
#include "variables.h"
#include "world.h"

namespace zlt {

namespace {

constexpr TextView kCrLf = u"\r\n";

// gameDirectory + name when the name has content, otherwise absent.
OptText gamePicture(const Variant* args, int count, int position) {
    // Empty content gives an absent picture, so the bare directory is not stored as a path.
    if (count <= position || !hasContent(args[position].text)) return std::nullopt;
    return eng.gameDirectory + args[position].text;
}

Text gamePath(TextView file) { return eng.gameDirectory + Text(file); }

// Undoes the prefix added by gamePicture. The comparison is exact in letter case, and a path
// without the prefix comes back whole.
Text withoutGameDirectory(const Text& path) {
    const Text& dir = eng.gameDirectory;
    if (!dir.empty() && path.compare(0, dir.size(), dir) == 0) return path.substr(dir.size());
    return path;
}

// Escapes text for a single-quoted literal: it's becomes it''s.
Text doubledQuotes(TextView t) { return replaceAll(t, u"'", u"''"); }

// A 1-based position from the game as a 0-based index (-1 for anything not positive).
int32_t zeroBased(int32_t position) { return position > 0 ? position - 1 : -1; }

// The one-line code of «ACT desc: statements»: the line after the ':' with the statements
// that follow ACT, their positions shifted to the new text.
PreparedCode singleLineActCode(const PreparedLine& line, int index) {
    const StatementRef& last = line.statements.back();
    // endPos is the position just after a statement, here the ':' after ACT, so the code begins
    // one further on. runSingleLineAct has already checked that the ':' and a following statement
    // exist.
    const int start = line.statements[index].endPos + 1;
    int end = last.endPos;
    if (end < static_cast<int>(line.text.size()) && line.text[end] == u':') ++end;
    PreparedLine code;
    code.text = line.text.substr(start, std::max(end - start, 0));
    code.lineNumber = 0;
    code.opensBlock = false;
    for (size_t i = index + 1; i < line.statements.size(); ++i) {
        StatementRef ref = line.statements[i];
        // Positions counted from the start of the whole line. In «ACT 'Go': PL 1» the ':' is at 8,
        // so start is 9 and an endPos of 14 becomes 5.
        ref.endPos -= start;
        ref.argsPos -= start;
        code.statements.push_back(ref);
    }
    code.label = extractLabel(code.text);
    PreparedCode result;
    result.lines.push_back(std::move(code));
    return result;
}

// One menu item taken from an array element «name:location[:picture]».
struct MenuItem {
    Text name;
    Text location;
    OptText picture;
};

// Splits from the right, so a name may hold colons when the picture field is present: «a:b:c:d»
// gives name «a:b», location «c», picture «d». With a single colon there is no picture, and with
// none an error is raised.
bool parseMenuItem(const Text& text, MenuItem& item) {
    const size_t last = text.rfind(u':');
    if (last == Text::npos) {
        setError(ERR_COLON_NOT_FOUND);
        return false;
    }
    // Without the test, last - 1 would wrap round for a colon at position 0 and the search would
    // find that same colon again.
    const size_t previous = last > 0 ? text.rfind(u':', last - 1) : Text::npos;
    if (previous != Text::npos) {
        item.name = text.substr(0, previous);
        item.location = text.substr(previous + 1, last - previous - 1);
        const Text picture = text.substr(last + 1);
        if (hasContent(picture)) item.picture = eng.gameDirectory + picture;
    } else {
        item.name = text.substr(0, last);
        item.location = text.substr(last + 1);
    }
    return true;
}

}  // namespace

// ---- Actions ----------------------------------------------------------------------------

void addAction(const Variant* args, int count, const PreparedCode* code, int from, int to,
               bool tracksLines) {
    const Text& description = args[0].text;
    // A known description is ignored without an error. This comes before the limit check, so
    // repeating an existing action is harmless in a full list.
    if (findAction(description) >= 0) return;
    if (eng.actions.size() >= static_cast<size_t>(MAX_ACTIONS)) {
        setError(ERR_CANT_ADD_ACTION);
        return;
    }
    ActionEntry entry;
    entry.picture = gamePicture(args, count, 1);
    entry.description = description;
    // The entry must outlive the caller's code: runSingleLineAct passes a local object that is
    // gone when it returns.
    entry.code = copyPreparedLines(code, from, to);
    // The place where the action was added is kept so that executeSelectedAction can run the code
    // under that position.
    entry.location = eng.runLocation;
    entry.action = eng.runAction;
    entry.line = eng.runLine;
    entry.tracksLines = tracksLines;
    eng.actions.push_back(std::move(entry));
    eng.actionsChanged = true;
}

// Both syntax checks come before the arguments are evaluated, so a malformed line has no side
// effects from its expressions. Nothing is added when evaluation fails or is stopped.
void runSingleLineAct(const PreparedLine& line, int index) {
    const StatementRef& act = line.statements[index];
    if (act.endPos >= static_cast<int>(line.text.size()) || line.text[act.endPos] != u':') {
        setError(ERR_COLON_NOT_FOUND);
        return;
    }
    if (index + 1 >= static_cast<int>(line.statements.size())) {
        setError(ERR_CODE_NOT_FOUND);
        return;
    }
    ArgArray args;
    int count = 0;
    // Taken before the arguments are evaluated, so that stopped can tell whether the evaluation
    // itself changed the counter.
    const uint32_t jc = eng.jumpCounter;
    const TextView span = TextView(line.text).substr(act.argsPos, act.endPos - act.argsPos);
    if (!parseStatementArgs(span, ST_ACT, args, count) || stopped(jc)) return;
    const PreparedCode code = singleLineActCode(line, index);
    addAction(args.data(), count, &code, 0, code.count(), false);
}

// The change flag is raised only if something was removed, while the selection is reset in either
// case.
void clearActions() {
    if (!eng.actions.empty()) {
        eng.actions.clear();
        eng.actionsChanged = true;
    }
    eng.selectedAction = -1;
}

int32_t findAction(TextView description) {
    for (size_t i = 0; i < eng.actions.size(); ++i)
        if (equalsIgnoreCase(eng.actions[i].description, description)) return static_cast<int32_t>(i);
    return -1;
}

void executeSelectedAction() {
    const int32_t selected = eng.selectedAction;
    // An index that no longer fits the list is ignored without an error.
    if (selected < 0 || selected >= static_cast<int32_t>(eng.actions.size())) return;
    DepthGuard guard;  // a host may select and run actions from inside a callback
    if (!guard.ok()) return;
    const ActionEntry& entry = eng.actions[selected];
    // Must be made before the run position is overwritten below.
    RunPositionSaver position;
    eng.runLocation = entry.location;
    eng.runAction = entry.action;
    // The code may clear the list and free the entry; the run holds its own pointer.
    const CodePtr code = entry.code;
    int lineOffset = 1;
    if (!entry.tracksLines) {
        // Code from a one-line ACT has no line numbers of its own, so it runs under the line where
        // the action was added, with an offset of 0.
        eng.runLine = entry.line;
        lineOffset = 0;
    }
    runCodeUnit(code, lineOffset, false);
}

// Writes the list as ACT statements. An action «it's» with the one line «PL 1» becomes «ACT
// 'it''s':PL 1»; other code becomes a block closed by END.
Text actionsToCode() {
    Text out;
    for (const ActionEntry& entry : eng.actions) {
        out += u"ACT '";
        out += doubledQuotes(entry.description);
        if (entry.picture) {
            out += u"','";
            out += doubledQuotes(withoutGameDirectory(*entry.picture));
        }
        out += u"':";
        // An entry with no code, or with one blank line, still gets END, giving an empty block
        // instead of an ACT with nothing after the ':'.
        const int lines = entry.code ? entry.code->count() : 0;
        if (lines == 1 && hasContent(entry.code->lines[0].text)) {
            out += entry.code->lines[0].text;
        } else {
            if (lines > 1) {
                out += kCrLf;
                out += joinLineTexts(*entry.code, lines);
            }
            out += kCrLf;
            out += u"END";
        }
        out += kCrLf;
    }
    return out;
}

// ---- Objects ------------------------------------------------------------------------------

void addObject(const Variant* args, int count) {
    const int32_t size = static_cast<int32_t>(eng.objects.size());
    int32_t position = size;
    if (count >= 3) {
        // The position is 1-based, and size + 1 appends: with 3 objects, 4 is accepted while 0 and
        // 5 are ignored without an error, even when the list is full.
        if (args[2].number < 1 || args[2].number - 1 > size) return;
        position = args[2].number - 1;
    }
    if (size >= MAX_OBJECTS) {
        setError(ERR_CANT_ADD_OBJECT);
        return;
    }
    // An object at or after the insertion point moves up by one, so a selection there is cleared
    // rather than shifted.
    if (eng.selectedObject >= position) eng.selectedObject = -1;
    ObjectEntry entry;
    entry.picture = gamePicture(args, count, 1);
    entry.name = args[0].text;
    eng.objects.insert(eng.objects.begin() + position, std::move(entry));
    eng.objectsChanged = true;
    // The handler gets at most the name and picture, not the position. It runs last because its
    // code may itself change the objects.
    runEventHandlers(u"ONOBJADD", args, std::min(count, 2));
}

// An index outside the list does nothing, which lets callers pass the -1 of findObject or
// zeroBased directly.
void removeObjectAt(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(eng.objects.size())) return;
    if (index <= eng.selectedObject) eng.selectedObject = -1;
    // The name is taken out before the entry is erased because the event still needs it.
    const Variant name = Variant::str(std::move(eng.objects[index].name));
    eng.objects.erase(eng.objects.begin() + index);
    eng.objectsChanged = true;
    runEventHandlers(u"ONOBJDEL", &name, 1);
}

void removeAllObjects() {
    if (eng.objects.empty()) return;
    // The names are set aside and the list emptied before the first handler runs. Handlers thus
    // see the objects already gone, and an object that one of them adds is not removed by this
    // loop.
    std::vector<Text> names;
    names.reserve(eng.objects.size());
    for (ObjectEntry& entry : eng.objects) names.push_back(std::move(entry.name));
    eng.objects.clear();
    eng.objectsChanged = true;
    eng.selectedObject = -1;
    const uint32_t jc = eng.jumpCounter;
    for (Text& name : names) {
        const Variant arg = Variant::str(std::move(name));
        runEventHandlers(u"ONOBJDEL", &arg, 1);
        // Stopping skips the remaining events only; the removal is already complete.
        if (stopped(jc)) return;
    }
}

int32_t findObject(TextView name) {
    for (size_t i = 0; i < eng.objects.size(); ++i)
        if (equalsIgnoreCase(eng.objects[i].name, name)) return static_cast<int32_t>(i);
    return -1;
}

// ---- Sounds -------------------------------------------------------------------------------

void playGameSound(TextView file, int32_t volume, bool record) {
    if (!hasContent(file)) return;
    // Clamped before use and recording, so 250 plays at 100 and is stored without a «*volume».
    volume = std::clamp(volume, 0, 100);
    const Text path = gamePath(file);
    callHost(ZLT_CB_PLAY_FILE, {.text = path.c_str(), .num1 = volume});
    if (!record) return;
    // A full list is first rid of duplicates and of sounds the host no longer plays. If it is
    // still full, the sound has been started but is not recorded.
    if (eng.playlist.size() >= static_cast<size_t>(MAX_PLAYLIST)) refreshPlaylist();
    if (eng.playlist.size() >= static_cast<size_t>(MAX_PLAYLIST)) return;
    Text entry(file);
    if (volume != 100) {
        entry += u'*';
        entry += numberToText(volume);
    }
    eng.playlist.push_back(std::move(entry));
}

// Compares without copying: a full playlist is searched once per entry on every further
// PLAY, so copies here made a game that plays many sounds crawl.
int32_t findPlaylistEntry(TextView file) {
    for (size_t i = 0; i < eng.playlist.size(); ++i) {
        const TextView entry = eng.playlist[i];
        // A match on the beginning is not enough: «a.mp3» finds «a.mp3» and «a.mp3*50», but not
        // «a.mp3x».
        if (entry.size() < file.size() || !equalsIgnoreCase(entry.substr(0, file.size()), file)) continue;
        if (entry.size() == file.size() || entry[file.size()] == u'*')
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Walks backwards so that the latest playing entry of a file wins, which also reverses the order.
// If all are playing, «a», «b», «a*50» becomes «a*50», «b».
void refreshPlaylist() {
    std::vector<Text> entries = std::move(eng.playlist);
    // A moved-from vector has unspecified content, so it is cleared before being refilled.
    eng.playlist.clear();
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const Text file = entry->substr(0, entry->find(u'*'));
        if (!hasContent(file) || findPlaylistEntry(file) != -1) continue;
        const Text path = gamePath(file);
        if (callHost(ZLT_CB_IS_PLAYING, {.text = path.c_str()}) != 0)
            eng.playlist.push_back(std::move(*entry));
    }
}

void replayPlaylist() {
    // A copy is walked because playGameSound calls the host, and a change to the playlist
    // meanwhile would invalidate the iteration.
    const std::vector<Text> entries = eng.playlist;
    for (const Text& entry : entries) {
        const size_t star = entry.find(u'*');
        const int32_t volume = star == Text::npos
                                   ? 100
                                   : textToNumber(TextView(entry).substr(star + 1)).value;
        // Not recorded, since the entries are already in the playlist. «a.mp3*40» plays a.mp3 at
        // 40; without a star the whole entry is the file.
        playGameSound(TextView(entry).substr(0, star), volume, false);
    }
}

// ---- Statements ---------------------------------------------------------------------------

int stAddObj(Variant* args, int count, Text&, int) {
    addObject(args, count);
    return 0;
}

int stDelAct(Variant* args, int, Text&, int) {
    const int32_t index = findAction(args[0].text);
    if (index < 0) return 0;
    // Later actions move down by one, so a selection at or after the removed one no longer fits
    // and is cleared.
    if (eng.selectedAction >= index) eng.selectedAction = -1;
    eng.actions.erase(eng.actions.begin() + index);
    eng.actionsChanged = true;
    return 0;
}

int stDelObj(Variant* args, int, Text&, int) {
    removeObjectAt(findObject(args[0].text));
    return 0;
}

// With an argument, removes the object at that 1-based position, where zero, negative and too
// large values do nothing. Without one, removes them all.
int stKillObj(Variant* args, int count, Text&, int) {
    if (count >= 1)
        removeObjectAt(zeroBased(args[0].number));
    else
        removeAllObjects();
    return 0;
}

int stUnselect(Variant*, int, Text&, int) {
    eng.selectedObject = -1;
    return 0;
}

int stMenu(Variant* args, int count, Text&, int) {
    const Text name = trimSpaces(args[0].text);
    const Variable* items = findVariable(name, false);
    // An unknown or empty name returns before the host is told to delete its menu.
    if (!items || items->isFree()) return 0;
    callHost(ZLT_CB_DELETE_MENU, {});
    const int32_t start = count >= 2 ? std::max(args[1].number, 0) : 0;
    // Without a count the loop ends quietly at MAX_MENU_ITEMS; only a larger count given by the
    // game can reach the error for too many items.
    const int32_t wanted = count >= 3 ? std::max(args[2].number, 0) : MAX_MENU_ITEMS;

    std::vector<Text> locations;
    for (int32_t i = start; static_cast<int32_t>(locations.size()) < wanted; ++i) {
        // Looked up afresh: the host ran between the steps.
        items = findVariable(name, false);
        if (!items || i >= items->count()) break;
        const OptText& text = items->content.elements[i].text;
        // The first absent or blank element ends the menu, even if later elements have content.
        if (!text || !hasContent(*text)) break;
        MenuItem item;
        if (!parseMenuItem(*text, item)) return 0;
        if (locations.size() >= static_cast<size_t>(MAX_MENU_ITEMS)) {
            setError(ERR_CANT_ADD_MENU_ITEM);
            return 0;
        }
        // Kept in the order the items go to the host, so the index it returns selects the location
        // directly. Only the location is moved; name and picture are still needed for the call.
        locations.push_back(std::move(item.location));
        callHost(ZLT_CB_ADD_MENU_ITEM, {.text = item.name.c_str(), .text2 = textOrNull(item.picture)});
        if (failed()) return 0;
    }
    if (locations.empty()) return 0;

    // Taken just before the menu is shown, to notice a jump or error that happened while it was
    // open.
    const uint32_t jc = eng.jumpCounter;
    const int32_t choice = callHost(ZLT_CB_SHOW_MENU, {});
    if (stopped(jc)) return 0;
    if (choice < 0 || choice >= static_cast<int32_t>(locations.size())) return 0;
    // The location receives the 1-based position in the menu shown, not the array index: with a
    // start of 5, choosing the first item passes 1.
    const Variant position = Variant::num(choice + 1);
    callLocation(locations[choice], &position, 1, nullptr);
    return 0;
}

int stView(Variant* args, int count, Text&, int) {
    if (count == 0 || !hasContent(args[0].text)) {
        eng.viewPath.reset();
        callHost(ZLT_CB_SHOW_IMAGE, {});
        return 0;
    }
    // The path is remembered as the game wrote it, while the host gets it with the game directory
    // in front.
    eng.viewPath = args[0].text;
    const Text path = gamePath(args[0].text);
    callHost(ZLT_CB_SHOW_IMAGE, {.text = path.c_str()});
    return 0;
}

int stPlay(Variant* args, int count, Text&, int) {
    playGameSound(args[0].text, count >= 2 ? args[1].number : 100, true);
    return 0;
}

// With an empty playlist the host is not called. CLOSE ALL, or CLOSE without arguments, empties
// the list and sends an absent path, meaning every sound.
int stClose(Variant* args, int count, Text&, int extra) {
    if (eng.playlist.empty()) return 0;
    if (extra == 1 || count == 0) {
        eng.playlist.clear();
        callHost(ZLT_CB_CLOSE_FILE, {});
        return 0;
    }
    const Text file = args[0].text;
    if (!hasContent(file) || findPlaylistEntry(file) < 0) return 0;
    const Text path = gamePath(file);
    callHost(ZLT_CB_CLOSE_FILE, {.text = path.c_str()});
    // One file may have several entries, because playGameSound adds without looking for
    // duplicates. Each erase shifts the rest, so the search starts again until none is left.
    for (int32_t i = findPlaylistEntry(file); i >= 0; i = findPlaylistEntry(file))
        eng.playlist.erase(eng.playlist.begin() + i);
    return 0;
}

}  // namespace zlt
