// The small application framework the player runs in: an Application that owns the web core
// and runs the message loop, a View that is one window with its web view, and the Listener
// through which the framework calls the player. The GTK implementations are ApplicationGtk
// and ViewGtk; the player's listener is VnApplicationListener.
#pragma once

#include <memory>
#include <string>

class View {
public:
    virtual ~View() = default;
    // Enters full-screen mode when it is available, or leaves it.
    virtual void toggleFullscreen() = 0;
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
    };

    virtual ~Application() = default;
    // Initialises the web core (which calls the listener's onLoaded) and runs the loop until
    // quit() or until the window is closed.
    virtual int run() = 0;
    virtual void quit() = 0;
    virtual std::unique_ptr<View> createView(int width, int height) = 0;
    virtual void destroyView(std::unique_ptr<View> view) = 0;
    // A modal box with the text as body and caption.
    virtual void showAppMessage(const std::string& text) = 0;
    // Opens a web address in the user's browser; a failure shows its message.
    virtual void openExternalUrl(const std::string& url) = 0;

    Listener* listener() const { return listener_; }
    void setListener(Listener* listener) { listener_ = listener; }

protected:
    virtual void initializeWebCore() = 0;

private:
    Listener* listener_ = nullptr;
};
