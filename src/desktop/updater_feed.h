// The update feed's format: an RSS appcast read with GLib's markup parser, the dotted version
// compare and the check of web addresses. Pure functions over texts; no network, no UI.
//
// An appcast is an <rss> document whose <channel> holds <item>s. An item offers a release when
// it has a version (a "version" element, or a "version" attribute on the item or on its
// <enclosure>, with or without a namespace prefix) and an http or https <link>. Anything the
// parser refuses (not well-formed, not UTF-8, entities other than XML's own, nesting deeper
// than a few levels) makes the whole feed unreadable.
#pragma once

#include "updater.h"

#include <optional>
#include <string_view>
#include <vector>

// Compares two dotted numeric versions ("0.0.4", "1.10"): negative, zero or positive as a is
// older than, the same as or newer than b. Missing parts count as zero ("1.0" equals "1");
// leading zeros do not matter; parts may have any number of digits. Empty when either text is
// not digits separated by single dots.
std::optional<int> compareVersions(std::string_view a, std::string_view b);

// True for an absolute http or https address with a host and no spaces or control characters.
bool isWebAddress(std::string_view address);

// The releases an appcast offers, in the feed's order; empty when the text is not an appcast.
// Items without a usable version or link are left out.
std::optional<std::vector<UpdateRelease>> parseAppcast(std::string_view text);

// The newest of the releases that are newer than currentVersion, if any.
std::optional<UpdateRelease> newestRelease(const std::vector<UpdateRelease>& releases,
                                           std::string_view currentVersion);
