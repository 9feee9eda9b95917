// The update feed's format: the version compare, the web-address check and the appcast
// reader, with the hostile forms a feed from the network may take.
#include "updater_feed.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Parts are compared as numbers, missing parts count as zero and leading zeros do not matter:
// 0.0.10 is above 0.0.9 though its text sorts below, and 1.0 equals 1. Each pair is also tried the
// other way round with the sign turned, so the table lists one direction.
TEST(UpdaterVersions, DottedNumericCompare) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"0.0.5", "0.0.4", 1},   {"0.0.4", "0.0.4", 0},       {"0.0.3", "0.0.4", -1},
      {"0.0.10", "0.0.9", 1},  {"0.1", "0.0.99", 1},        {"1", "0.9.9", 1},
      {"0.0.4.0", "0.0.4", 0}, {"1.0", "1", 0},             {"0.0.04", "0.0.4", 0},
      {"0.0.4.1", "0.0.4", 1}, {"10.0", "9.99", 1},         {"0", "0.0.0", 0},
      // Parts longer than any integer type compare by their digits, without overflow.
      {"0.0.123456789012345678901234567890", "0.0.123456789012345678901234567889", 1},
      {"0.0.99999999999999999999", "0.0.4", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    // The result is an optional; an empty one is unequal to any number, so a version refused by
    // mistake fails here too.
    EXPECT_EQ(compareVersions(c.a, c.b), c.order);
    EXPECT_EQ(compareVersions(c.b, c.a), -c.order);
  }
}

TEST(UpdaterVersions, MalformedVersionsCompareToNothing) {
  // A part needs at least one ASCII digit and nothing else: signs, spaces, a hex prefix, a closing
  // line break and digits of another script are refused.
  for (const char* bad : {"", ".", "1.", ".1", "1..2", "v1.0", "1.0-beta", "1.a", " 1.0", "1,0", "-1", "+1",
                          "0x10", "1.0\n", "١.٠"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(compareVersions(bad, "0.0.4").has_value());
    // A bad version on either side gives no result, which a caller can tell from "equal", the
    // value 0.
    EXPECT_FALSE(compareVersions("0.0.4", bad).has_value());
  }
  // Sixty-five plain digits are refused for their length alone, while the 30-digit part in the
  // compare test passes.
  EXPECT_FALSE(compareVersions(std::string(65, '1'), "0.0.4").has_value()) << "absurdly long version";
}

TEST(UpdaterAddresses, OnlyHttpAndHttpsWithAHost) {
  // The scheme is matched without regard to letter case; a port, a query and a fragment are
  // allowed.
  for (const char* good : {"http://example.org/", "https://example.org/velnor/appcast.xml",
                           "HTTPS://Example.org/x?y=1#z", "http://127.0.0.1:8080/a"})
    EXPECT_TRUE(isWebAddress(good)) << good;
  // Two rules beyond the scheme: the host must not be empty, as when a third slash follows the
  // first two, and a space or control character is refused wherever it stands, even a line break
  // at the very end.
  for (const char* bad : {"", "example.org/appcast.xml", "ftp://example.org/a", "file:///etc/passwd",
                          "javascript:alert(1)", "data:text/html,hi", "http://", "https:///path",
                          "http://exa mple.org/", "http://example.org/\n", "http://example.org/\x7f",
                          "mailto:someone@example.org", "-https://example.org/"})
    EXPECT_FALSE(isWebAddress(bad)) << bad;
}

std::string feedWith(const std::string& items) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<rss version=\"2.0\" xmlns:vn=\"https://example.org/ns/appcast\">\n<channel>\n<title>Velnor</title>\n" +
         items + "</channel>\n</rss>\n";
}

// The versions, links and titles a feed offers, as one text ("" for none), or "unreadable".
std::string offered(const std::string& text) {
  // Keeps two results apart: no value means the text could not be read as a feed, an empty list
  // means a readable feed without a usable item.
  const auto releases = parseAppcast(text);
  if (!releases) return "unreadable";
  std::string out;
  // The title stands in brackets so that an empty one still shows, as [].
  for (const auto& r : *releases) out += (out.empty() ? "" : "; ") + r.version + " " + r.link + " [" + r.title + "]";
  return out;
}

TEST(UpdaterAppcast, ReadsTheVersionAndLinkOfEachItem) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // The cases fall into three groups: ways to write the version, items dropped while the rest of
  // the feed is still used, and documents refused as a whole. The predefined ampersand entity is
  // decoded, but a document that declares entities of its own is unreadable, even if just the
  // title uses one and the version beside it is plain.
  const Case cases[] = {
      {"version element with a prefix",
       feedWith("<item><title>Velnor 0.0.5</title><vn:version>0.0.5</vn:version>"
                "<link>https://example.org/r/0.0.5</link></item>"),
       "0.0.5 https://example.org/r/0.0.5 [Velnor 0.0.5]"},
      {"version element without a prefix, spaces around the texts",
       feedWith("<item><version>\n 1.2 </version><link> http://example.org/1.2 </link></item>"),
       "1.2 http://example.org/1.2 []"},
      {"version attribute on the item",
       feedWith("<item vn:version=\"2.0\"><link>https://example.org/2</link></item>"), "2.0 https://example.org/2 []"},
      {"version attribute on the enclosure",
       feedWith("<item><link>https://example.org/3</link>"
                "<enclosure url=\"https://example.org/3.tar.gz\" vn:version=\"3.0.1\" length=\"1\"/></item>"),
       "3.0.1 https://example.org/3 []"},
      {"CDATA and entities in texts",
       feedWith("<item><title><![CDATA[Fixes & <more>]]></title><version>0.1</version>"
                "<link>https://example.org/?a=1&amp;b=2</link></item>"),
       "0.1 https://example.org/?a=1&b=2 [Fixes & <more>]"},
      {"items without a usable version or link are left out",
       feedWith("<item><version>0.9</version></item>"
                "<item><link>https://example.org/none</link></item>"
                "<item><version>beta</version><link>https://example.org/beta</link></item>"
                "<item><version>0.8</version><link>javascript:alert(1)</link></item>"
                "<item><version>0.7</version><link>file:///etc/passwd</link></item>"
                "<item><version>0.6</version><link>https://example.org/0.6</link></item>"),
       "0.6 https://example.org/0.6 []"},
      {"items outside the channel do not count",
       "<rss><item><version>9.0</version><link>https://example.org/9</link></item><channel/></rss>", ""},
      {"a version too long to be one", feedWith("<item><version>" + std::string(5000, '1') +
                                                "</version><link>https://example.org/x</link></item>"),
       ""},
      {"an appcast without items", feedWith(""), ""},
      {"not XML", "<html><body>Not found", "unreadable"},
      {"plain text", "Service unavailable", "unreadable"},
      {"empty", "", "unreadable"},
      {"XML that is not a feed", "<?xml version=\"1.0\"?><html><body>hello</body></html>", "unreadable"},
      {"two roots", "<rss><channel/></rss><rss><channel/></rss>", "unreadable"},
      {"not UTF-8", feedWith("<item><title>\xff\xfe</title><version>1.0</version>"
                             "<link>https://example.org/1</link></item>"),
       "unreadable"},
      {"a declared entity",
       "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY v \"9.9\">]><rss><channel><item><version>&v;</version>"
       "<link>https://example.org/e</link></item></channel></rss>",
       "unreadable"},
      {"an external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><rss><channel><item>"
       "<title>&x;</title><version>9.9</version><link>https://example.org/x</link></item></channel></rss>",
       "unreadable"},
      {"nested entities",
       "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">"
       "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;\">]><rss><channel><item><title>&lol3;</title>"
       "<version>9.9</version><link>https://example.org/l</link></item></channel></rss>",
       "unreadable"},
      {"a nul character reference", feedWith("<item><title>&#0;</title><version>1</version>"
                                             "<link>https://example.org/1</link></item>"),
       "unreadable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(offered(c.text), c.expected);
  }
}

TEST(UpdaterAppcast, RefusesDeepNestingWithoutRecursion) {
  std::string deep = "<rss><channel><item>";
  // None of the 200000 elements is closed. A reader that recursed per level could run out of stack
  // here, so returning at all is part of the test.
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  EXPECT_EQ(offered(deep), "unreadable");
  // The counterpart, long but flat: 900000 spaces stay below 1 MiB and are read, so length alone
  // is no ground for refusal here.
  std::string shallowButLong = feedWith("");
  shallowButLong.insert(shallowButLong.find("</channel>"), std::string(900000, ' '));
  EXPECT_EQ(offered(shallowButLong), "");
}

TEST(UpdaterAppcast, TheNewestOfTheNewerReleasesIsChosen) {
  // The order is mixed and the newest stands second. Compared as text, 0.0.5 would beat 0.0.12.
  const std::vector<UpdateRelease> releases = {
      {"0.0.3", "https://example.org/3", ""},
      {"0.0.12", "https://example.org/12", ""},
      {"0.0.5", "https://example.org/5", ""},
      {"0.0.4", "https://example.org/4", ""},
  };
  const auto newest = newestRelease(releases, "0.0.4");
  ASSERT_TRUE(newest.has_value());
  EXPECT_EQ(newest->version, "0.0.12");
  EXPECT_EQ(newest->link, "https://example.org/12");
  // Equal does not count as newer, so a player on the newest release is told nothing.
  EXPECT_FALSE(newestRelease(releases, "0.0.12").has_value());
  EXPECT_FALSE(newestRelease(releases, "1.0").has_value());
  EXPECT_FALSE(newestRelease({}, "0.0.4").has_value());
  // A running version that is no version finds nothing newer.
  EXPECT_FALSE(newestRelease(releases, "").has_value());
}

}  // namespace
