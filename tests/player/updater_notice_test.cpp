// The update notice on a real display (the test runs under Xvfb): one non-modal dialog whose
// button hands the release's link to the opener, texts from the feed shown as plain text, and
// cleanup closing a dialog the user left open.
#include "updater.h"

#include "updater_feed_server.h"
#include "own_display.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs the update check against a local feed server and inspects the GTK dialog that it raises.
// checkAndWait installs the callbacks, the feed address and the version details before it starts
// the check, then turns the main loop by hand, as no other loop runs here. The tests next look for
// the dialog among the open windows and read or click it. The title goes into the feed's XML as it
// is, so markup meant as text must arrive already escaped.
std::string appcastWith(const std::string& title) {
  return "<rss><channel><item><title>" + title +
         "</title><version>0.0.7</version><link>https://example.org/velnor/0.0.7</link></item></channel></rss>";
}

// Hidden dialogs count as closed. The list is freed here but the widgets are not owned, so the
// pointers are good only while the dialogs live.
std::vector<GtkWidget*> openDialogs() {
  std::vector<GtkWidget*> dialogs;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next)
    if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
      dialogs.push_back(GTK_WIDGET(item->data));
  g_list_free(toplevels);
  return dialogs;
}

// Gives null if no button has the label.
GtkWidget* buttonLabelled(GtkWidget* dialog, const char* label) {
  GtkWidget* found = nullptr;
  GList* buttons = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(dialog))));
  for (GList* item = buttons; item != nullptr; item = item->next)
    if (GTK_IS_BUTTON(item->data) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(item->data)), label) == 0)
      found = GTK_WIDGET(item->data);
  g_list_free(buttons);
  return found;
}

// Handles main loop events without blocking and sleeps 2 ms when none is ready, so that waiting
// does not keep the processor busy.
void spin(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
}

// Runs a check of the feed until the notifier hears of the release (or 10 s pass).
int checkAndWait(const std::string& address) {
  int told = 0;
  // The wait ends on the check's outcome and not on the notice, so a check that tells of no
  // release returns 0 without using up the 10 s.
  bool ended = false;
  updaterSetNotifier([&told](const UpdateRelease&) { ++told; });
  updaterSetObserver([&ended](UpdateOutcome) { ended = true; });
  updaterSetFeedAddress(address);
  updaterSetAppDetails("ZLT", "Velnor", "0.0.4");
  updaterStart();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!ended && std::chrono::steady_clock::now() < deadline) spin(10ms);
  // The extra time lets late events run, so that a second notice would be counted as well.
  spin(100ms);
  // Both callbacks hold references to locals of this function, so they must be removed before it
  // returns.
  updaterSetNotifier(nullptr);
  updaterSetObserver(nullptr);
  return told;
}

class UpdaterNotice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testdisplay::ensureDisplay()) << "no display, and Xvfb could not be started";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "the display cannot be opened";
  }
  void TearDown() override {
    cleanupUpdater();
    updaterSetLinkOpener(nullptr);
    spin(50ms);
  }
};

TEST_F(UpdaterNotice, ANonModalDialogWhoseButtonOpensTheLink) {
  std::vector<std::string> opened;
  updaterSetLinkOpener([&opened](const std::string& link) {
    opened.push_back(link);
    return true;
  });
  FeedServer server([](FeedConnection& c) { c.send(httpAnswer(200, appcastWith("Velnor 0.0.7"))); });
  ASSERT_EQ(checkAndWait(server.url()), 1);

  const auto dialogs = openDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  GtkWidget* dialog = dialogs[0];
  EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Обновление Velnor");
  gchar* text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  EXPECT_STREQ(text, "Вышла новая версия Velnor: 0.0.7");
  g_free(text);
  ASSERT_NE(buttonLabelled(dialog, "Закрыть"), nullptr);
  GtkWidget* open = buttonLabelled(dialog, "Открыть страницу");
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(opened.empty()) << "nothing opens before the user asks";

  gtk_button_clicked(GTK_BUTTON(open));
  spin(50ms);
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/velnor/0.0.7"});
  EXPECT_TRUE(openDialogs().empty()) << "the dialog closes once answered";
}

TEST_F(UpdaterNotice, FeedTextsAreShownAsTheyAre) {
  FeedServer server([](FeedConnection& c) {
    // The title holds escaped tags that would turn bold if read as markup, printf marks that would
    // be expanded if the text served as a format, and a control byte that is absent from the
    // expected text.
    c.send(httpAnswer(200, appcastWith("&lt;b&gt;Big&lt;/b&gt; %s%n release\x01")));
  });
  ASSERT_EQ(checkAndWait(server.url()), 1);
  const auto dialogs = openDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  gchar* secondary = nullptr;
  // Starts as TRUE, so the check passes only if the property is really read as false.
  gboolean markup = TRUE;
  g_object_get(dialogs[0], "secondary-text", &secondary, "secondary-use-markup", &markup, nullptr);
  EXPECT_FALSE(markup);
  EXPECT_STREQ(secondary, "У вас версия 0.0.4.\n\n<b>Big</b> %s%n release");
  g_free(secondary);
}

TEST_F(UpdaterNotice, CleanupClosesADialogLeftOpen) {
  FeedServer server([](FeedConnection& c) { c.send(httpAnswer(200, appcastWith("Velnor 0.0.7"))); });
  ASSERT_EQ(checkAndWait(server.url()), 1);
  ASSERT_EQ(openDialogs().size(), 1u);
  // TearDown calls this again, so cleanup must also cope with having nothing left to close.
  cleanupUpdater();
  // No spin comes before this check: the dialog has to be gone from view when cleanup returns.
  EXPECT_TRUE(openDialogs().empty());
}

}  // namespace
