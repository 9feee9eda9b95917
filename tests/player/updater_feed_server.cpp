// The test feed server on POSIX sockets: poll() on the connection and on a pipe that the
// destructor writes to, so that no handler outlives the server.
#include "updater_feed_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// Reads a request's head (up to the empty line), waiting at most two seconds.
std::string readRequest(int fd, int stopFd) {
  std::string request;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Stops at 64 KiB or at the deadline, which is fixed once so that a client sending in dribs
  // cannot stretch it. What was read is returned even without the empty line, as for a TLS hello.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 64 * 1024) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0 || (fds[1].revents & POLLIN)) break;
    char buffer[4096];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  return request;
}

}  // namespace

bool FeedConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // ::send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error; the SIGPIPE would otherwise end the test process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool FeedConnection::waitForClientClose(std::chrono::milliseconds time) {
  const auto deadline = std::chrono::steady_clock::now() + time;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0 || (fds[1].revents & POLLIN)) return false;
    char buffer[4096];
    // Reading is needed to notice the close, and it also drains data that would make poll return
    // at once again. A result of 0 is an orderly close, a negative one an error such as a reset;
    // both count.
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) {
      ++closes_;
      return true;
    }  // anything more the client sends (a TLS hello) is ignored
  }
}

FeedServer::FeedServer(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname reads back which one.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenFd_, 8) != 0 || getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(stopPipe_, O_CLOEXEC) != 0)
    throw std::runtime_error("the test feed server cannot listen on 127.0.0.1");
  port_ = ntohs(address.sin_port);
  // Started last, when the socket listens and the fields that serve reads are set.
  thread_ = std::thread([this] { serve(); });
}

FeedServer::~FeedServer() {
  // The byte is never read, so the pipe stays readable: first a waiting handler sees it and
  // returns, then serve does.
  const char stop = 's';
  (void)!write(stopPipe_[1], &stop, 1);
  // The descriptors are closed after the join, since the thread may still be polling them.
  thread_.join();
  close(listenFd_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

std::string FeedServer::url(std::string_view scheme, std::string_view path) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> FeedServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FeedServer::serve() {
  while (true) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) return;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    FeedConnection connection(fd, stopPipe_[0], readRequest(fd, stopPipe_[0]), closedByClient_);
    {
      // Recorded before the handler runs, so a test can see the request while the handler still
      // holds the connection. The lock is released first, or requests() would block for as long.
      std::lock_guard lock(mutex_);
      requests_.push_back(connection.request());
    }
    handler_(connection);
    shutdown(fd, SHUT_WR);
    close(fd);
  }
}

std::string httpAnswer(int status, std::string_view body, std::string_view contentType) {
  return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Failed") +
         "\r\nContent-Type: " + std::string(contentType) + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// extraHeaders must bring its own line end after each header, because the empty line that closes
// the head is appended right behind it.
std::string httpHeadWithoutLength(std::string_view extraHeaders) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nConnection: close\r\n" +
         std::string(extraHeaders) + "\r\n";
}
