// The platform interface the player runs on: an Application that owns the web core and runs
// the message loop, a View that is one window with its web view, and the Listener through
// which the platform calls the player. The player's listener uses nothing else of the
// platform. The desktop's implementations are ApplicationGtk and ViewGtk (src/desktop/);
// the player's listener is VnApplicationListener (src/app/).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/protocol/page.h"

class AssetSource;
class VnInterceptor;

// A view is also the page as the bridge sees it (PageView: page calls on the UI thread).
class View : public PageView {
public:
    using PageCallHandler = std::function<void(const std::string& method, const PageValue& arguments)>;

    // Enters full-screen mode when it is available, or leaves it.
    virtual void toggleFullscreen() = 0;
    // Navigations are offered to the interceptor; it must outlive the view.
    virtual void setInterceptor(VnInterceptor* interceptor) = 0;
    // Every page gets the page object with `methods`, in their order; each call of one of them
    // reaches `onCall` on the UI thread.
    virtual void bindPageObject(const std::vector<std::string>& methods, PageCallHandler onCall) = 0;
    // Requests and loads of every page from now on obey these rules (see contentRules()).
    // Returns when they are in force; false when the web view refused them.
    virtual bool applyContentRules(const std::string& rulesJson) = 0;
    // Serves `source` at "asset://NAME/..."; the source must outlive the view.
    virtual void addDataSource(const std::string& name, const AssetSource* source) = 0;
    virtual void loadUrl(const std::string& url) = 0;
    // `lost`: the page's web process ended unexpectedly; the view is empty until a page is
    // loaded again. `loaded`: a page load has finished.
    virtual void setPageWatch(std::function<void()> lost, std::function<void()> loaded) = 0;
    // Whether a text field of the page has the keyboard focus, as the page last reported.
    virtual bool isTextInputFocused() const = 0;
    // Watches the game file at the native `path`: when it changes on disk, a bar offers to
    // restart the game or to go on where it was. Each action answers whether it was done.
    virtual void watchGameFile(const std::string& path, std::function<bool()> restart,
                               std::function<bool()> keepPlace) {
        (void)path, (void)restart, (void)keepPlace;
    }
    // Files and folders dropped on the window reach `onDrop` on the UI thread, after the
    // drop has ended: one native path per item, an empty text for an item that is not a
    // local file (a web address, plain text). The page itself never gets a drop.
    virtual void setDropHandler(std::function<void(const std::vector<std::string>& paths)> onDrop) = 0;
    // Closes the window the way the user's close does.
    virtual void requestClose() = 0;
    // The normal window's place and size ("X,Y,WIDTH,HEIGHT", the size of its content), for
    // a window that opens in its place; empty while it is not shown.
    virtual std::string placement() const = 0;
};

class Application {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // The web core is ready and the message loop has not started yet.
        virtual void onLoaded() = 0;
        // Runs after every event of the loop and at least every 15 ms.
        virtual void onUpdate() = 0;
        // Called by the application's destructor, before the web core goes.
        virtual void onShutdown() = 0;
        // Runs one line of script code (an "EXEC:" link); never waits for it to run.
        virtual void executeCode(const std::string& code) = 0;
        // True while a text field of the page has the keyboard focus.
        virtual bool isTextInputFocused() = 0;
        virtual void toggleFullscreen() = 0;
        // F5 in author's mode: the game file is loaded again and started anew.
        virtual void reloadGame() {}
    };

    virtual ~Application() = default;
    // Initialises the web core (which calls the listener's onLoaded) and runs the loop until
    // quit() or until the window is closed.
    virtual int run() = 0;
    virtual void quit() = 0;
    virtual std::unique_ptr<View> createView(int width, int height) = 0;
    virtual void destroyView(std::unique_ptr<View> view) = 0;
    // Opens a web address in the user's browser; a failure shows its message.
    virtual void openExternalUrl(const std::string& url) = 0;
    // Runs the listener's onUpdate on the UI thread as soon as the loop can; any thread may ask.
    virtual void wakeUp() = 0;

    Listener* listener() const { return listener_; }
    void setListener(Listener* listener) { listener_ = listener; }

protected:
    virtual void initializeWebCore() = 0;

private:
    Listener* listener_ = nullptr;
};
