// The application on GTK 3: the GTK main loop is the message loop. Every event passes the
// key rules first (Backspace and Back reach the page only while a text field has the focus;
// Alt+Enter switches full-screen mode), and after every event, every 15 ms and whenever the
// library thread asks for it, the listener's onUpdate runs.
#pragma once

#include <glib.h>

#include <atomic>
#include <memory>
#include <string>

#include "pagehost/application.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef union _GdkEvent GdkEvent;
typedef struct _GdkWindow GdkWindow;

class ApplicationGtk : public Application {
public:
    ApplicationGtk();
    ~ApplicationGtk() override;
    ApplicationGtk(const ApplicationGtk&) = delete;
    ApplicationGtk& operator=(const ApplicationGtk&) = delete;

    int run() override;
    void quit() override;
    // Empty (and the application quits) when there is no display.
    std::unique_ptr<View> createView(int width, int height) override;
    void destroyView(std::unique_ptr<View> view) override;
    void openExternalUrl(const std::string& url) override;
    WebKitWebContext* webCore() const { return webCore_; }

    void wakeUp() override;

    // Whether the event is kept from the page (and what it does instead).
    bool swallowEvent(const GdkEvent* event);

protected:
    void initializeWebCore() override;

private:
    static void handleEvent(GdkEvent* event, gpointer self);
    void update();

    bool running_ = true;
    bool displayOpen_ = false;
    bool windowRefused_ = false;
    GMainLoop* loop_ = nullptr;
    WebKitWebContext* webCore_ = nullptr;
    guint timer_ = 0;
    GdkWindow* mainWindow_ = nullptr;
};
