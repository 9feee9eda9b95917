// The notice that a newer release exists: a non-modal GTK dialog with a button that opens the
// release's page in the user's browser, and one that closes it. It lives until the user
// answers or its owner goes; the UI thread only.
#pragma once

#include "updater.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

using LinkOpener = std::function<bool(const std::string&)>;

// True when GTK has a display to show windows on.
bool displayAvailable();

// Opens an http or https link with the desktop's default handler (openWebLink); false when
// the link is not such a link or could not be opened.
bool openUpdateLink(const std::string& link);

class UpdateNotice {
 public:
  // Shows the dialog; empty when there is no display. `opener` opens the link when the user
  // asks for it.
  static std::unique_ptr<UpdateNotice> show(const UpdateRelease& release, std::string_view appName,
                                            std::string_view currentVersion, LinkOpener opener);
  UpdateNotice(std::string link, LinkOpener opener) : link_(std::move(link)), opener_(std::move(opener)) {}
  ~UpdateNotice();
  UpdateNotice(const UpdateNotice&) = delete;
  UpdateNotice& operator=(const UpdateNotice&) = delete;

  // The dialog while it is open, else null.
  void* dialog() const { return dialog_; }

 private:
  static void onResponse(void* dialog, int response, void* data);
  static void onDestroy(void* dialog, void* data);

  std::string link_;
  LinkOpener opener_;
  void* dialog_ = nullptr;  // GtkWidget*, kept as void* so that this header needs no GTK
};
