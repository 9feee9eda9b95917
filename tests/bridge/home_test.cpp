// The home screen's methods and the one way a game path from outside the command line is
// opened: hostile paths open nothing and say why, good ones reach the switch unchanged, the
// recent list the page gets (found, continue point in the saves folder start-up would use),
// removal, drops and the open dialog's answer. A stand-in home records what reaches it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "dispatcher.h"
#include "gamehome.h"
#include "libthread.h"
#include "recording_page.h"
#include "shell/config.h"
#include "shell/gamepath.h"
#include "shell/report.h"
#include "shell/startup.h"
#include "shell/utils.h"

namespace fs = std::filesystem;

namespace {

class RecordingHome : public GameHome {
public:
    std::vector<RecentGame> list;
    std::vector<std::string> forgotten, switched;
    std::vector<bool> dialogs;  // one per dialog shown: whether for folders
    std::function<void(const std::string&)> answer;

    std::vector<RecentGame> recentGames() override { return list; }
    // The entry really leaves the list, because the page is sent a new list right after a removal
    // and that one must already lack it.
    void forget(const std::string& path) override {
        forgotten.push_back(path);
        std::erase_if(list, [&](const RecentGame& g) { return g.path == path; });
    }
    // Returns at once like a dialog still open; a test plays the user later by calling answer. A
    // second dialog replaces the callback of the first.
    void chooseGame(bool folders, std::function<void(const std::string&)> chosen) override {
        dialogs.push_back(folders);
        answer = std::move(chosen);
    }
    // Nothing is really switched, so one test can record several openings in a row and compare
    // their order.
    void switchTo(const std::string& path) override { switched.push_back(path); }
};

class HomeTest : public testing::Test {
protected:
    MethodDispatcher dispatcher;
    RecordingPage page{dispatcher};
    RecordingHome home;
    // Held by both the reporter and takeBoxes, so a box reported from another thread cannot
    // collide with a test reading the list.
    std::mutex mutex;
    std::vector<std::string> boxes;
    fs::path root;

    void SetUp() override {
        // The process id keeps test programs running side by side out of each other's folder; the
        // removal below clears what an earlier run with the same id may have left.
        root = fs::path(testing::TempDir()) / ("velnor-home-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "home" / "Documents");
        // The saves folders lie under this home's documents folder (read once, before GLib).
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        initConfigLock();
        // The table as start-up fills it for a player started without a game.
        setCommandLine({"velnor"});
        ASSERT_TRUE(parseCommandLine());
        setReporter([this](const std::string& text, const std::string&) {
            std::lock_guard lock(mutex);
            boxes.push_back(text);
        });
        dispatcher.bindJsMethods(1);
        setPageView(&page);
        setGameHome(&home);
    }
    void TearDown() override {
        setGameHome(nullptr);
        setPageView(nullptr);
        setReporter(nullptr);
        fs::remove_all(root);
    }

    // Makes the parent folders too, so one call sets up a whole game folder. The content is a
    // placeholder, as these tests need only the name and kind of the file.
    std::string game(const std::string& relative) {
        const fs::path file = root / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "not read here";
        return file.string();
    }
    void call(const std::string& method, PageValue arguments = PageValue::array()) {
        dispatcher.onMethodCall(1, method, arguments);
    }
    // Empties the list while reading it, so a check sees just the boxes shown since the previous
    // one.
    std::vector<std::string> takeBoxes() {
        std::lock_guard lock(mutex);
        return std::exchange(boxes, {});
    }
    PageValue lastList() {
        const auto sent = page.last("zltRecentGames");
        return sent ? sent->argument : PageValue();
    }
};

TEST_F(HomeTest, HostilePathsFromThePageOpenNothingAndSayWhy) {
    // The pipe carries the .zlt ending, so the name alone would pass. It has to be refused by its
    // kind: opening a pipe for reading normally blocks until somebody writes to it.
    const std::string fifo = (root / "pipe.zlt").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(root / "empty");
    game("two/a.zlt");
    game("two/b.zlt");
    // This folder holds exactly one game file, so the refusal below can only come from the
    // folder's own name.
    game("exe.exe/game.zlt");
    const std::string newline = (root / "line\n/etc/passwd").string();
    // says is compared as a prefix, which is why some rows stop at the opening bracket. The texts
    // also fix which refusal wins: "two" with a space after it does not exist on disk, yet it is
    // refused as a path that does not open as a game, not as a missing one.
    struct Case {
        PageValue arguments;
        std::string says;
    } cases[] = {
        {PageValue::array(), "Не указан параметр для openGame!"},
        {PageValue::array({7}), "Путь к игре не указан."},
        {PageValue::array({""}), "Путь к игре не указан."},
        {PageValue::array({(root / "none.zlt").string()}), "Игра не найдена: [" + (root / "none.zlt").string() + "]"},
        {PageValue::array({newline}), "Игра не найдена: [" + newline + "]"},
        {PageValue::array({"/etc/passwd"}), "Неизвестный формат файла!\nПоддерживаемые форматы: vn, zlt"},
        {PageValue::array({fifo}), "Это не файл игры и не папка: [" + fifo + "]"},
        {PageValue::array({"/dev/null"}), "Это не файл игры и не папка: [/dev/null]"},
        {PageValue::array({"game.zlt"}), "Этот путь не открывается как игра: [game.zlt]"},
        {PageValue::array({(root / "two").string() + " "}), "Этот путь не открывается как игра: ["},
        {PageValue::array({(root / "two").string() + "\\a.zlt"}), "Этот путь не открывается как игра: ["},
        {PageValue::array({(root / "exe.exe").string()}), "Этот путь не открывается как игра: ["},
        {PageValue::array({(root / "empty").string()}), "Не найден файл игры в папке " + (root / "empty").string()},
        {PageValue::array({(root / "two").string()}),
         "В корневой папке игры должен находиться только один файл с расширением .zlt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        call("openGame", c.arguments);
        const std::vector<std::string> shown = takeBoxes();
        // Stops the test here when no box came, since shown[0] would then read past the end.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].substr(0, c.says.size()), c.says);
    }
    EXPECT_TRUE(home.switched.empty());
}

TEST_F(HomeTest, GoodGamesReachTheSwitchAsTheyWereNamed) {
    const std::string file = game("plain/game.zlt");
    // A line break and a control character are accepted when the file exists; the path with a line
    // break in the test above was refused for being missing.
    const std::string odd = game("odd\nname/ИГРА \x01.zlt");
    // The game lies one level down in standalone_content. The folder is still accepted, and the
    // switch gets the folder as named, not the inner file.
    game("wrapped/standalone_content/inner.zlt");
    const std::string wrapped = (root / "wrapped").string();
    for (const std::string& path : {file, odd, wrapped}) call("openGame", PageValue::array({path}));
    EXPECT_EQ(home.switched, (std::vector<std::string>{file, odd, wrapped}));
    EXPECT_TRUE(takeBoxes().empty());
}

TEST_F(HomeTest, TheRecentListSaysWhatIsFoundAndWhichGamesCanBeContinued) {
    const std::string kept = game("kept/game.zlt");
    const std::string fresh = game("fresh/game.zlt");
    const std::string gone = (root / "gone" / "game.zlt").string();
    // The continue point lies in the saves folder that start-up finds for the same path.
    setCommandLine({"velnor", kept});
    ASSERT_TRUE(parseCommandLine());
    const std::string saves = nativePath(getString(saveDir));
    // The list's own lookup must agree with the folder start-up chose, or a continue point written
    // by the game would not show up in the list.
    ASSERT_EQ(savesFolderOf(kept), saves);
    fs::create_directories(saves);
    std::ofstream(fs::path(saves) / "continue.sav") << "state";
    // A continue point of one game is not another's.
    ASSERT_NE(savesFolderOf(fresh), saves);

    // One entry for each outcome: a game with a continue point, one without a title or continue
    // point, one whose file is gone, and one whose name holds the byte ff.
    home.list = {{kept, "Маяк", 300}, {fresh, "", 200}, {gone, "Ушла", 100}, {root.string() + "/\xff.zlt", "bad", 50}};
    call("listRecentGames");
    const PageValue list = lastList();
    // True because the command line parsed above still names the kept game.
    EXPECT_EQ(list["gameOpen"], true);
    ASSERT_EQ(list["games"].size(), 3u);  // a name that is not UTF-8 cannot travel to the page
    const PageValue& first = list["games"][0];
    EXPECT_EQ(first["path"], kept);
    EXPECT_EQ(first["title"], "Маяк");
    EXPECT_EQ(first["folder"], (root / "kept").string());
    EXPECT_EQ(first["lastPlayed"], 300);
    EXPECT_EQ(first["found"], true);
    EXPECT_EQ(first["continuePoint"], true);
    EXPECT_EQ(list["games"][1]["found"], true);
    EXPECT_EQ(list["games"][1]["continuePoint"], false);
    EXPECT_EQ(list["games"][2]["found"], false);
    EXPECT_EQ(list["games"][2]["continuePoint"], false);

    // Without a game the page is told so.
    setCommandLine({"velnor"});
    ASSERT_TRUE(parseCommandLine());
    call("listRecentGames");
    EXPECT_EQ(lastList()["gameOpen"], false);
    EXPECT_TRUE(takeBoxes().empty());
}

TEST_F(HomeTest, ForgettingAGameSendsTheListWithoutIt) {
    const std::string a = game("a/game.zlt");
    const std::string b = game("b/game.zlt");
    home.list = {{a, "A", 2}, {b, "B", 1}};
    call("forgetRecentGame", PageValue::array({a}));
    EXPECT_EQ(home.forgotten, std::vector<std::string>{a});
    // No listRecentGames call was made; the removal itself sends this list.
    const PageValue list = lastList();
    ASSERT_EQ(list["games"].size(), 1u);
    EXPECT_EQ(list["games"][0]["path"], b);
    call("forgetRecentGame");
    EXPECT_EQ(takeBoxes(), std::vector<std::string>{"Не указан параметр для forgetRecentGame!"});
}

TEST_F(HomeTest, DropsOpenOneGameOnlyAndTheDialogsAnswerIsCheckedToo) {
    const std::string file = game("dropped/game.zlt");
    const std::string drop = "Чтобы открыть игру, перетащите в окно один файл игры (.zlt) или одну папку игры.";
    // No path, one empty path, and two paths. The last names the same file twice and is still
    // refused, so the paths are counted without merging equal ones.
    const std::vector<std::vector<std::string>> refused = {{}, {""}, {file, file}};
    for (const auto& paths : refused) {
        openDroppedPaths(paths);
        EXPECT_EQ(takeBoxes(), std::vector<std::string>{drop});
    }
    // A single path gets past the count and meets the check of the path itself, which shows its
    // own box.
    openDroppedPaths({"/etc/passwd"});
    EXPECT_EQ(takeBoxes().size(), 1u);
    EXPECT_TRUE(home.switched.empty());
    openDroppedPaths({file});
    EXPECT_EQ(home.switched, std::vector<std::string>{file});

    call("openGameDialog");
    call("openGameDialog", PageValue::array({"folder"}));
    // Without an argument the dialog is for files; "folder" asks for folders.
    EXPECT_EQ(home.dialogs, (std::vector<bool>{false, true}));
    // Answers the second dialog, whose callback is the one kept. A device is refused just as it is
    // from the page, while the folder with one game file goes through.
    home.answer("/dev/zero");
    EXPECT_EQ(takeBoxes(), std::vector<std::string>{"Это не файл игры и не папка: [/dev/zero]"});
    home.answer((root / "dropped").string());
    EXPECT_EQ(home.switched, (std::vector<std::string>{file, (root / "dropped").string()}));
}

TEST_F(HomeTest, WithoutAHomeInPlaceTheListIsEmptyAndNothingOpens) {
    // Only the pointer is taken away; the recorder lives on, so the checks at the end can show
    // that nothing reached it.
    setGameHome(nullptr);
    call("listRecentGames");
    // The page still gets a reply, with an empty list of games.
    EXPECT_TRUE(lastList()["games"].empty());
    call("openGameDialog");
    // The file exists and has a good name, so the absent home is the only thing that keeps it from
    // opening.
    call("openGame", PageValue::array({game("x/game.zlt")}));
    EXPECT_TRUE(home.switched.empty());
    EXPECT_TRUE(home.dialogs.empty());
}

}  // namespace
