// A barrier around a thread's body or one pass of a loop: whatever it throws
// (an allocation that fails, a missing key) is caught and put into words, so
// that one fault ends that pass only, never DrumoApp.
#pragma once

#include <functional>
#include <optional>
#include <string>

/// Runs `fai`. Nothing when it ended normally; otherwise what it threw, in
/// words ("" when even the words could not be had).
std::optional<std::string> alRiparo(const std::function<void()>& fai) noexcept;
