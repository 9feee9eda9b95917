// The feed fetch on libsoup. One session per fetch, so that ending the fetch can close every
// connection it opened. The fetch runs as a chain of asynchronous steps (send, then read the
// body chunk by chunk); exactly one step is in flight at any time, and `inFlight_` keeps the
// object alive until that step's callback has come back. Two timers bound the time: one until
// the connection is made (after the TLS handshake for https), one for the whole fetch.
#include "updater_fetch.h"

#include "updater_gref.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <optional>

namespace {

constexpr gsize kChunkBytes = 64 * 1024;

GSourceRef startTimer(std::chrono::milliseconds delay, GSourceFunc callback, gpointer data) {
  GSource* source = g_timeout_source_new(static_cast<guint>(std::max<long long>(delay.count(), 0)));
  g_source_set_callback(source, callback, data, nullptr);
  g_source_attach(source, g_main_context_get_thread_default());
  return GSourceRef(source);
}

class SoupFeedFetch final : public FeedFetch, public std::enable_shared_from_this<SoupFeedFetch> {
 public:
  SoupFeedFetch(const UpdaterLimits& limits, Done done) : limits_(limits), done_(std::move(done)) {}
  ~SoupFeedFetch() override { release(); }

  void begin(const std::string& address, const std::string& userAgent);
  void cancel() override { finish(std::nullopt); }

 private:
  static void onSent(GObject* source, GAsyncResult* result, gpointer data);
  static void onRead(GObject* source, GAsyncResult* result, gpointer data);
  static void onNetworkEvent(SoupMessage*, GSocketClientEvent event, GIOStream*, gpointer data);
  static gboolean onConnectLimit(gpointer data);
  static gboolean onTotalLimit(gpointer data);

  void readMore();
  void fail(FetchFailure failure) { finish(FetchResult{failure, {}}); }
  // Ends the fetch: everything is released, and `done` hears the result when there is one.
  void finish(std::optional<FetchResult> result);
  void release();

  UpdaterLimits limits_;
  Done done_;
  GObjectRef<GCancellable> cancellable_{g_cancellable_new()};
  GObjectRef<SoupSession> session_;
  GObjectRef<SoupMessage> message_;
  GObjectRef<GInputStream> body_;
  GSourceRef connectTimer_;
  GSourceRef totalTimer_;
  std::string received_;
  bool finished_ = false;
  std::shared_ptr<SoupFeedFetch> inFlight_;
};

void SoupFeedFetch::begin(const std::string& address, const std::string& userAgent) {
  session_.reset(soup_session_new_with_options("user-agent", userAgent.c_str(), nullptr));
  message_.reset(soup_message_new("GET", address.c_str()));
  if (message_ == nullptr) {
    // Not an address libsoup accepts; reported from the main loop like every other end.
    totalTimer_ = startTimer(std::chrono::milliseconds(0), [](gpointer data) -> gboolean {
      static_cast<SoupFeedFetch*>(data)->fail(FetchFailure::Unreachable);
      return G_SOURCE_REMOVE;
    }, this);
    return;
  }
  soup_message_headers_replace(soup_message_get_request_headers(message_.get()), "Accept",
                               "application/rss+xml, application/xml;q=0.9, text/xml;q=0.9, */*;q=0.1");
  g_signal_connect(message_.get(), "network-event", G_CALLBACK(onNetworkEvent), this);
  connectTimer_ = startTimer(limits_.connect, onConnectLimit, this);
  totalTimer_ = startTimer(limits_.total, onTotalLimit, this);
  inFlight_ = shared_from_this();
  soup_session_send_async(session_.get(), message_.get(), G_PRIORITY_DEFAULT, cancellable_.get(), onSent, this);
}

void SoupFeedFetch::onSent(GObject* source, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<SoupFeedFetch*>(data);
  const auto keep = std::move(self->inFlight_);
  GError* rawError = nullptr;
  GObjectRef<GInputStream> body(soup_session_send_finish(SOUP_SESSION(source), result, &rawError));
  GErrorRef error(rawError);
  if (self->finished_) return;
  if (body == nullptr) return self->fail(FetchFailure::Unreachable);
  self->connectTimer_.reset();
  SoupMessage* message = self->message_.get();
  if (!SOUP_STATUS_IS_SUCCESSFUL(soup_message_get_status(message))) return self->fail(FetchFailure::HttpStatus);
  SoupMessageHeaders* headers = soup_message_get_response_headers(message);
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
      soup_message_headers_get_content_length(headers) > static_cast<goffset>(self->limits_.maxFeedBytes))
    return self->fail(FetchFailure::TooLarge);
  self->body_ = std::move(body);
  self->readMore();
}

void SoupFeedFetch::readMore() {
  inFlight_ = shared_from_this();
  g_input_stream_read_bytes_async(body_.get(), kChunkBytes, G_PRIORITY_DEFAULT, cancellable_.get(), onRead, this);
}

void SoupFeedFetch::onRead(GObject* source, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<SoupFeedFetch*>(data);
  const auto keep = std::move(self->inFlight_);
  GError* rawError = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &rawError);
  GErrorRef error(rawError);
  const std::unique_ptr<GBytes, decltype(&g_bytes_unref)> owned(chunk, g_bytes_unref);
  if (self->finished_) return;
  if (chunk == nullptr) return self->fail(FetchFailure::Unreachable);
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
  if (size == 0) return self->finish(FetchResult{FetchFailure::None, std::move(self->received_)});
  if (self->received_.size() + size > self->limits_.maxFeedBytes) return self->fail(FetchFailure::TooLarge);
  self->received_.append(bytes, size);
  self->readMore();
}

void SoupFeedFetch::onNetworkEvent(SoupMessage*, GSocketClientEvent event, GIOStream*, gpointer data) {
  if (event == G_SOCKET_CLIENT_COMPLETE) static_cast<SoupFeedFetch*>(data)->connectTimer_.reset();
}

gboolean SoupFeedFetch::onConnectLimit(gpointer data) {
  static_cast<SoupFeedFetch*>(data)->fail(FetchFailure::ConnectTimedOut);
  return G_SOURCE_REMOVE;
}

gboolean SoupFeedFetch::onTotalLimit(gpointer data) {
  static_cast<SoupFeedFetch*>(data)->fail(FetchFailure::TimedOut);
  return G_SOURCE_REMOVE;
}

void SoupFeedFetch::finish(std::optional<FetchResult> result) {
  if (finished_) return;
  finished_ = true;
  const auto keep = shared_from_this();
  release();
  Done done = std::move(done_);
  done_ = nullptr;
  if (result && done) done(std::move(*result));
}

void SoupFeedFetch::release() {
  connectTimer_.reset();
  totalTimer_.reset();
  if (message_ != nullptr) g_signal_handlers_disconnect_by_data(message_.get(), this);
  // Cancelling first lets the stream close without reading what is left of the body, and
  // aborting the session closes its connections.
  if (cancellable_ != nullptr) g_cancellable_cancel(cancellable_.get());
  if (session_ != nullptr) soup_session_abort(session_.get());
  body_.reset();
  message_.reset();
  session_.reset();
  received_.clear();
  received_.shrink_to_fit();
}

}  // namespace

std::shared_ptr<FeedFetch> FeedFetch::start(const std::string& address, const std::string& userAgent,
                                            const UpdaterLimits& limits, Done done) {
  auto fetch = std::make_shared<SoupFeedFetch>(limits, std::move(done));
  fetch->begin(address, userAgent);
  return fetch;
}
