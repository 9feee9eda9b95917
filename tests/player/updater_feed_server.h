// A small HTTP server on 127.0.0.1 (an ephemeral port) for the update checker's tests. It
// serves one connection at a time on a thread of its own; a handler decides what each
// connection gets: a feed, a status, silence, a body dripping or without end.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class FeedConnection {
 public:
  FeedConnection(int fd, int stopFd, std::string request, std::atomic<int>& closes)
      : fd_(fd), stopFd_(stopFd), request_(std::move(request)), closes_(closes) {}
  const std::string& request() const { return request_; }
  // False once the client has gone.
  bool send(std::string_view bytes);
  // Waits up to `time` or until the client closes the connection or the server stops; true
  // when the client closed it.
  bool waitForClientClose(std::chrono::milliseconds time);

 private:
  int fd_;
  int stopFd_;
  std::string request_;
  std::atomic<int>& closes_;
};

class FeedServer {
 public:
  using Handler = std::function<void(FeedConnection&)>;
  explicit FeedServer(Handler handler);
  ~FeedServer();
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view scheme = "http", std::string_view path = "/appcast.xml") const;
  int connections() const { return connections_; }
  std::vector<std::string> requests() const;
  // How many connections the client closed while a handler waited for it.
  int closedByClient() const { return closedByClient_; }

 private:
  void serve();

  Handler handler_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<int> closedByClient_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A complete HTTP/1.1 answer with a Content-Length, closing the connection afterwards.
std::string httpAnswer(int status, std::string_view body, std::string_view contentType = "application/rss+xml");
// Only the head of an answer whose body runs until the connection closes (no length).
std::string httpHeadWithoutLength(std::string_view extraHeaders = {});
