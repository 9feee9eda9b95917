// The update notice on GTK 3. The dialog is a top-level window without a parent and without
// modality, so the game window keeps working while it is open. Its texts come from the feed
// and are shown as plain text, never as markup.
#include "updater_notice.h"

#include "shell/i18n.h"
#include "updater_feed.h"
#include "weblink.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace {

constexpr int kResponseOpen = 1;
constexpr std::size_t kMaxShownTitle = 200;

// A feed's title made fit for one line of the dialog: no control characters, not too long.
std::string shownTitle(const std::string& title) {
  std::string shown;
  for (const char* p = title.c_str(); *p != '\0' && g_utf8_strlen(shown.c_str(), -1) < static_cast<glong>(kMaxShownTitle);
       p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (g_unichar_iscntrl(c)) {
      shown += ' ';
      continue;
    }
    char buffer[8];
    shown.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
  }
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  return shown;
}

}  // namespace

bool displayAvailable() { return gdk_display_get_default() != nullptr; }

bool openUpdateLink(const std::string& link) { return isWebAddress(link) && openWebLink(link); }

std::unique_ptr<UpdateNotice> UpdateNotice::show(const UpdateRelease& release, std::string_view appName,
                                                 std::string_view currentVersion, LinkOpener opener) {
  if (!displayAvailable()) return nullptr;
  auto notice = std::make_unique<UpdateNotice>(release.link, std::move(opener));
  const std::string name(appName);
  const std::string headline = velnor::tr("Вышла новая версия ") + name + ": " + release.version;
  std::string details = velnor::tr("У вас версия ") + std::string(currentVersion) + ".";
  if (const std::string title = shownTitle(release.title); !title.empty()) details += "\n\n" + title;

  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_NONE, "%s", headline.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", details.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), (velnor::tr("Обновление ") + name).c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  gtk_dialog_add_button(GTK_DIALOG(dialog), velnor::tr("Закрыть"), GTK_RESPONSE_CLOSE);
  gtk_dialog_add_button(GTK_DIALOG(dialog), velnor::tr("Открыть страницу"), kResponseOpen);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kResponseOpen);
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), notice.get());
  g_signal_connect(dialog, "destroy", G_CALLBACK(onDestroy), notice.get());
  notice->dialog_ = dialog;
  gtk_widget_show_all(dialog);
  return notice;
}

UpdateNotice::~UpdateNotice() {
  if (dialog_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(dialog_, this);
  gtk_widget_destroy(GTK_WIDGET(dialog_));
}

void UpdateNotice::onResponse(void* dialog, int response, void* data) {
  auto* notice = static_cast<UpdateNotice*>(data);
  if (response == kResponseOpen) {
    const bool opened = isWebAddress(notice->link_) && notice->opener_ && notice->opener_(notice->link_);
    if (!opened) std::fprintf(stderr, "%s%s\n", velnor::tr("Не удалось открыть URL: "), notice->link_.c_str());
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));  // clears dialog_ through the destroy signal
}

void UpdateNotice::onDestroy(void*, void* data) { static_cast<UpdateNotice*>(data)->dialog_ = nullptr; }
