// One fetch of the update feed with libsoup on the thread-default GLib main context: a GET of
// one http or https address, bounded in connection time, total time and size. The fetch never
// blocks its context; it reports once through its callback, on that context, unless it was
// cancelled first.
//
// Lifetime: start() returns a handle; the fetch object itself stays alive while an operation
// of libsoup is in flight, even when every handle is gone, and goes away when that operation
// comes back (cancelled, if need be).
#pragma once

#include "updater.h"

#include <functional>
#include <memory>
#include <string>

enum class FetchFailure { None, Unreachable, ConnectTimedOut, TimedOut, HttpStatus, TooLarge };

struct FetchResult {
  FetchFailure failure = FetchFailure::None;
  std::string body;  // the whole body when failure is None
};

class FeedFetch {
 public:
  using Done = std::function<void(FetchResult)>;

  // Starts the GET; address must be an http or https address. `done` is called once, later,
  // from the main context, never from inside start().
  static std::shared_ptr<FeedFetch> start(const std::string& address, const std::string& userAgent,
                                          const UpdaterLimits& limits, Done done);

  // Stops the fetch at once: timers and connections go, `done` is never called.
  virtual void cancel() = 0;
  virtual ~FeedFetch() = default;
};
