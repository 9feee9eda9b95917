// The update checker against a feed server on 127.0.0.1: what it tells the user for newer,
// same and older releases, how it ignores broken, slow and oversized feeds, and how cleanup
// stops a fetch in flight. The checks run on a GMainLoop, as in the player; no GTK display is
// opened, so no dialog appears and the notifier hook shows what the user would be told.
#include "updater.h"

#include "updater_feed_server.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each version becomes one item in the given order, and its link ends in the version, so a test
// can tell which release was picked. An empty list gives a well-formed feed without items.
std::string appcast(const std::vector<std::string>& versions) {
  std::string items;
  for (const auto& v : versions)
    items += "<item><title>Velnor " + v + "</title><vn:version>" + v + "</vn:version><link>https://example.org/velnor/" +
             v + "</link></item>\n";
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" xmlns:vn=\"https://example.org/ns\">"
         "<channel><title>Velnor</title>\n" + items + "</channel></rss>\n";
}

FeedServer::Handler serving(std::string answer) {
  return [answer](FeedConnection& c) { c.send(answer); };
}

// What one check did, seen through the hooks.
struct CheckRun {
  // A list, so that a second report of the same check shows up instead of overwriting the first.
  std::vector<UpdateOutcome> outcomes;
  std::vector<UpdateRelease> told;
  std::chrono::milliseconds took{};
};

// Lets the main context do what is pending, for at most `time`.
void spin(std::chrono::milliseconds time) {
  const auto end = Clock::now() + time;
  while (Clock::now() < end) {
    // The iteration does not block and returns false when nothing was ready; the 2 ms sleep then
    // keeps the wait from using a whole core.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
}

// Both hooks keep a reference to run, so a caller must unset them before run goes out of scope.
// With a null loop the caller drives the context itself through spin.
void installHooks(CheckRun& run, GMainLoop* loop) {
  updaterSetNotifier([&run](const UpdateRelease& r) { run.told.push_back(r); });
  updaterSetObserver([&run, loop](UpdateOutcome o) {
    run.outcomes.push_back(o);
    if (loop != nullptr) g_main_loop_quit(loop);
  });
}

// Runs one check of `address` on a GMainLoop until it ends (or 10 s pass), then cleans up and
// lets the context settle so that a second report or notice would be seen.
CheckRun runCheck(const std::string& address, const UpdaterLimits& limits = {}) {
  CheckRun run;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  installHooks(run, loop);
  // If no outcome is reported, this ends the loop, and the test fails on an empty list of outcomes
  // instead of hanging.
  const guint guard = g_timeout_add(10'000, [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  updaterSetFeedAddress(address);
  updaterSetAppDetails("ZLT", "Velnor", "0.0.4");
  updaterSetLimits(limits);
  const auto start = Clock::now();
  updaterStart();
  // A check can end inside updaterStart, as a refused address may. Its g_main_loop_quit then came
  // before the loop ran and has no effect on a later run, which would wait for the 10 s guard.
  if (run.outcomes.empty()) g_main_loop_run(loop);
  run.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  g_source_remove(guard);
  spin(100ms);
  cleanupUpdater();
  // The first spin catches a second report from the check itself; this one catches callbacks that
  // arrive because of the cleanup.
  spin(50ms);
  // The hooks refer to the local run, and the limits outlive this call, so both are reset for the
  // next test.
  updaterSetNotifier(nullptr);
  updaterSetObserver(nullptr);
  updaterSetLimits({});
  g_main_loop_unref(loop);
  return run;
}

// Joins with commas, so one comparison checks kind and count together: two reports read
// "NewerFound,NewerFound", none reads as an empty text.
std::string names(const std::vector<UpdateOutcome>& outcomes) {
  std::string out;
  for (auto o : outcomes) out += (out.empty() ? "" : ",") + std::string(updateOutcomeName(o));
  return out;
}

TEST(UpdaterCheck, TellsOnceOfTheNewestNewerRelease) {
  // The newest version stands third, after an older one and a smaller newer one, so taking the
  // first newer item (0.0.5) or the last item would fail.
  FeedServer server(serving(httpAnswer(200, appcast({"0.0.3", "0.0.5", "0.1.0", "0.0.4"}))));
  const CheckRun run = runCheck(server.url());
  EXPECT_EQ(names(run.outcomes), "NewerFound");
  ASSERT_EQ(run.told.size(), 1u);
  EXPECT_EQ(run.told[0].version, "0.1.0");
  EXPECT_EQ(run.told[0].link, "https://example.org/velnor/0.1.0");
  EXPECT_EQ(run.told[0].title, "Velnor 0.1.0");
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string request = server.requests()[0];
  EXPECT_EQ(request.rfind("GET /appcast.xml HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("\r\nUser-Agent: Velnor/0.0.4\r\n"), std::string::npos) << request;
}

TEST(UpdaterCheck, FeedsWithoutANewerReleaseAreSilent) {
  struct Case {
    const char* name;
    std::string answer;
    UpdateOutcome outcome;
  };
  const std::string bigFeed = [] {
    // A valid feed just under the size limit is still read.
    std::string text = appcast({"0.0.9"});
    // The spaces go between the rss and channel tags, where they mean nothing, and bring the text
    // to 1048575 bytes, one short of 1 MiB.
    text.insert(text.find("<channel>"), std::string(1024 * 1024 - text.size() - 1, ' '));
    return text;
  }();
  // UpToDate stands for a readable feed with nothing newer that can be offered, NotAFeed for a
  // body that cannot be read as one. The 404 and 500 answers carry a newer release to show that
  // the status settles the matter, and the broken XML is cut off inside its first item.
  const Case cases[] = {
      {"the same version", httpAnswer(200, appcast({"0.0.4"})), UpdateOutcome::UpToDate},
      {"older versions", httpAnswer(200, appcast({"0.0.1", "0.0.3"})), UpdateOutcome::UpToDate},
      {"an appcast without items", httpAnswer(200, appcast({})), UpdateOutcome::UpToDate},
      {"a newer version without a web link",
       httpAnswer(200, "<rss><channel><item><version>9.0</version><link>file:///bin/sh</link></item></channel></rss>"),
       UpdateOutcome::UpToDate},
      {"broken XML", httpAnswer(200, appcast({"0.0.5"}).substr(0, 150)), UpdateOutcome::NotAFeed},
      {"an HTML page", httpAnswer(200, "<html><body><h1>Welcome</h1></body></html>", "text/html"),
       UpdateOutcome::NotAFeed},
      {"binary content", httpAnswer(200, std::string("\x89PNG\r\n\x1a\n\0\0\0", 11), "image/png"),
       UpdateOutcome::NotAFeed},
      {"an empty body", httpAnswer(200, ""), UpdateOutcome::NotAFeed},
      {"an entity trick",
       httpAnswer(200, "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY v \"9.9\">]><rss><channel><item>"
                       "<version>&v;</version><link>https://example.org/e</link></item></channel></rss>"),
       UpdateOutcome::NotAFeed},
      {"not found", httpAnswer(404, appcast({"0.0.5"})), UpdateOutcome::HttpError},
      {"a server error", httpAnswer(500, appcast({"0.0.5"})), UpdateOutcome::HttpError},
      {"a garbage answer", "SSH-2.0-OpenSSH_9.2\r\n", UpdateOutcome::Unreachable},
      // libsoup refuses to follow it and ends the request with an error.
      {"a redirect away from the web is not followed",
       "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
       UpdateOutcome::Unreachable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeedServer server(serving(c.answer));
    const CheckRun run = runCheck(server.url());
    EXPECT_EQ(names(run.outcomes), updateOutcomeName(c.outcome));
    EXPECT_TRUE(run.told.empty());
  }
  // Kept out of the table because the loop above demands that the user is told nothing, and this
  // feed does offer a newer release.
  FeedServer server(serving(httpAnswer(200, bigFeed)));
  const CheckRun run = runCheck(server.url());
  EXPECT_EQ(names(run.outcomes), "NewerFound") << "a feed just under the limit";
}

TEST(UpdaterCheck, OversizedFeedsAreDropped) {
  const std::string newer = appcast({"0.0.5"});
  struct Case {
    const char* name;
    FeedServer::Handler handler;
  };
  const Case cases[] = {
      {"announced as too long",
       [](FeedConnection& c) {
         // The announced length is 1 MiB plus one and no body follows, so only the header can
         // decide. The wait leaves it to the client to close.
         c.send("HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: 1048577\r\n\r\n");
         c.waitForClientClose(5s);
       }},
      {"one byte over the limit, with its length",
       serving(httpAnswer(200, newer + std::string(1024 * 1024 + 1 - newer.size(), ' ')))},
      {"a body without end",
       [&newer](FeedConnection& c) {
         if (!c.send(httpHeadWithoutLength() + newer)) return;
         const std::string spaces(64 * 1024, ' ');
         // The count is a backstop of about 62 MiB; the loop is meant to end when send returns
         // false because the client has left.
         for (int i = 0; i < 1000 && c.send(spaces); ++i) {
         }
       }},
      {"a body without end, in chunks",
       [&newer](FeedConnection& c) {
         if (!c.send(httpHeadWithoutLength("Transfer-Encoding: chunked\r\n"))) return;
         const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
         for (int i = 0; i < 1000 && c.send(chunk); ++i) {
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeedServer server(c.handler);
    const CheckRun run = runCheck(server.url());
    EXPECT_EQ(names(run.outcomes), "TooLarge");
    EXPECT_TRUE(run.told.empty());
  }
}

std::string gzipAnswer(const std::string& body) {
  GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 9);
  // Everything is converted in one call, so the buffer must hold the whole result. The 4096 covers
  // short feeds and gzip's own bytes; for 64 MiB of spaces the hundredth part adds about 671 kB,
  // far more than they pack to.
  std::string packed(body.size() / 100 + 4096, '\0');
  gsize read = 0, written = 0;
  const GConverterResult result = g_converter_convert(G_CONVERTER(compressor), body.data(), body.size(), packed.data(),
                                                      packed.size(), G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
  g_object_unref(compressor);
  EXPECT_EQ(result, G_CONVERTER_FINISHED);
  packed.resize(written);
  return "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Encoding: gzip\r\nContent-Length: " +
         std::to_string(packed.size()) + "\r\nConnection: close\r\n\r\n" + packed;
}

// A small compressed body that inflates far beyond the limit: the limit counts what the feed
// inflates to.
TEST(UpdaterCheck, ACompressedFeedIsMeasuredAfterDecoding) {
  const std::string feed = appcast({"0.0.5"});
  std::string bomb = feed;
  bomb.insert(bomb.find("<channel>"), std::string(64 * 1024 * 1024, ' '));
  const std::string packedBomb = gzipAnswer(bomb);
  // Rules out that the announced length alone triggers TooLarge: it is under the limit, so the
  // inflated bytes must be counted.
  ASSERT_LT(packedBomb.size(), 1024u * 1024u);
  struct Case {
    const char* name;
    std::string answer;
    const char* outcome;
  };
  const Case cases[] = {{"a feed that inflates beyond the limit", packedBomb, "TooLarge"},
                        {"a compressed feed within the limit", gzipAnswer(feed), "NewerFound"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeedServer server(serving(c.answer));
    EXPECT_EQ(names(runCheck(server.url()).outcomes), c.outcome);
  }
}

TEST(UpdaterCheck, SlowFeedsAreDroppedAtTheTimeLimits) {
  const std::string newer = appcast({"0.0.5"});
  struct Case {
    const char* name;
    std::string scheme;
    FeedServer::Handler handler;
    // Given in the order connect limit, limit for the whole fetch, size limit.
    UpdaterLimits limits;
    UpdateOutcome outcome;
    // The moment the check should end. For the slow answer this is the server's delay of 1500 ms,
    // not one of the limits.
    std::chrono::milliseconds limit;
  };
  const Case cases[] = {
      {"no answer at all", "http", [](FeedConnection& c) { c.waitForClientClose(10s); },
       {2000ms, 400ms, 1024 * 1024}, UpdateOutcome::TimedOut, 400ms},
      // The connection itself is made at once: the connect limit must not end this one.
      {"an answer slower than the connect limit", "http",
       [newer](FeedConnection& c) {
         if (!c.waitForClientClose(1500ms)) c.send(httpAnswer(200, newer));
       },
       {1000ms, 5000ms, 1024 * 1024}, UpdateOutcome::NewerFound, 1500ms},
      {"a body that drips", "http",
       [newer](FeedConnection& c) {
         if (!c.send(httpHeadWithoutLength())) return;
         // One byte every 50 ms would keep resetting an idle timer, so it takes a limit on the
         // total time to stop this body, after some ten bytes.
         for (char byte : newer)
           if (!c.send(std::string(1, byte)) || c.waitForClientClose(50ms)) return;
       },
       {2000ms, 500ms, 1024 * 1024}, UpdateOutcome::TimedOut, 500ms},
      // A server that takes the connection but never finishes the TLS handshake.
      {"a TLS handshake that never ends", "https", [](FeedConnection& c) { c.waitForClientClose(10s); },
       {400ms, 5000ms, 1024 * 1024}, UpdateOutcome::ConnectTimedOut, 400ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeedServer server(c.handler);
    const CheckRun run = runCheck(server.url(c.scheme), c.limits);
    EXPECT_EQ(names(run.outcomes), updateOutcomeName(c.outcome));
    EXPECT_EQ(run.told.size(), c.outcome == UpdateOutcome::NewerFound ? 1u : 0u);
    // The 20 ms allow for timer rounding. The upper bound is generous for a busy machine yet stays
    // below runCheck's 10 s guard.
    EXPECT_GE(run.took, c.limit - 20ms);
    EXPECT_LT(run.took, c.limit + 3000ms);
  }
}

TEST(UpdaterCheck, AnUnreachableServerIsSilent) {
  int port = 0;
  {
    // The server is opened just to learn a port and closed again at the end of the block, so
    // nothing should listen there when the check connects.
    FeedServer closed(serving(""));
    port = closed.port();
  }
  const CheckRun run = runCheck("http://127.0.0.1:" + std::to_string(port) + "/appcast.xml");
  EXPECT_EQ(names(run.outcomes), "Unreachable");
  EXPECT_TRUE(run.told.empty());
}

TEST(UpdaterCheck, OnlyAnHttpOrHttpsAddressIsFetched) {
  FeedServer server(serving(httpAnswer(200, appcast({"0.0.5"}))));
  // Several bad addresses point at the running server, so a checker that let one through could be
  // seen in the connection count below.
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
  struct Case {
    std::string address;
    UpdateOutcome outcome;
  };
  const Case cases[] = {
      {"", UpdateOutcome::NoAddress},
      {"ftp://" + hostPort + "/appcast.xml", UpdateOutcome::BadAddress},
      {"file:///etc/hosts", UpdateOutcome::BadAddress},
      {hostPort + "/appcast.xml", UpdateOutcome::BadAddress},
      {"javascript:fetch('http://" + hostPort + "/')", UpdateOutcome::BadAddress},
      {"http://" + hostPort + "/app cast.xml", UpdateOutcome::BadAddress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const CheckRun run = runCheck(c.address);
    EXPECT_EQ(names(run.outcomes), updateOutcomeName(c.outcome));
    EXPECT_TRUE(run.told.empty());
  }
  EXPECT_EQ(server.connections(), 0);
}

TEST(UpdaterCheck, TheBuiltInAddressIsEmptyByDefault) {
  // With a feed address built in, startUpdater would go out to the network, so the test is
  // skipped.
  if (appcastUrl[0] != '\0') GTEST_SKIP() << "this build sets a feed address";
  CheckRun run;
  installHooks(run, nullptr);
  startUpdater();
  spin(50ms);
  cleanupUpdater();
  updaterSetNotifier(nullptr);
  updaterSetObserver(nullptr);
  EXPECT_EQ(names(run.outcomes), "NoAddress");
}

TEST(UpdaterCheck, CleanupCancelsAFetchInFlightAtOnce) {
  FeedServer server([](FeedConnection& c) { c.waitForClientClose(20s); });
  CheckRun run;
  installHooks(run, nullptr);
  updaterSetFeedAddress(server.url());
  updaterSetAppDetails("ZLT", "Velnor", "0.0.4");
  updaterStart();
  // The fetch needs the context iterated to advance, so the wait for the request has to spin.
  // Cleaning up earlier could cancel before a connection exists.
  const auto deadline = Clock::now() + 5s;
  while (server.requests().empty() && Clock::now() < deadline) spin(10ms);
  ASSERT_EQ(server.requests().size(), 1u) << "the request never arrived";

  const auto before = Clock::now();
  cleanupUpdater();
  EXPECT_LT(Clock::now() - before, 200ms) << "cleanup must not wait for the fetch";
  // The connection is closed, and nothing reaches the hooks afterwards.
  const auto closeDeadline = Clock::now() + 3s;
  while (server.closedByClient() == 0 && Clock::now() < closeDeadline) spin(10ms);
  // closedByClient counts a close seen by the waiting handler, so 1 proves the client hung up
  // rather than the 20 s running out.
  EXPECT_EQ(server.closedByClient(), 1);
  spin(100ms);
  EXPECT_TRUE(run.outcomes.empty()) << names(run.outcomes);
  EXPECT_TRUE(run.told.empty());
  updaterSetNotifier(nullptr);
  updaterSetObserver(nullptr);
}

TEST(UpdaterCheck, StartAndCleanupInAnyOrder) {
  cleanupUpdater();  // without a start
  cleanupUpdater();  // and twice
  FeedServer server(serving(httpAnswer(200, appcast({"0.0.5"}))));
  CheckRun run;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  installHooks(run, loop);
  updaterSetFeedAddress(server.url());
  updaterSetAppDetails("ZLT", "Velnor", "0.0.4");
  updaterStart();
  updaterStart();  // a second start while the first check runs does nothing
  g_main_loop_run(loop);
  spin(200ms);
  updaterStart();  // nor after it ended, until cleanup
  spin(200ms);
  EXPECT_EQ(names(run.outcomes), "NewerFound");
  EXPECT_EQ(run.told.size(), 1u);
  // One connection after three starts: the ignored ones did not fetch quietly either.
  EXPECT_EQ(server.connections(), 1);
  cleanupUpdater();
  cleanupUpdater();
  // After cleanup the checker can run again.
  updaterStart();
  // Address, details and hooks are not set again, so cleanup has to leave them in place.
  g_main_loop_run(loop);
  cleanupUpdater();
  EXPECT_EQ(names(run.outcomes), "NewerFound,NewerFound");
  EXPECT_EQ(server.connections(), 2);
  updaterSetNotifier(nullptr);
  updaterSetObserver(nullptr);
  g_main_loop_unref(loop);
}

}  // namespace
