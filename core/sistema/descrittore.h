// An open file descriptor that closes itself, the write that does not stop
// halfway, and the read that goes on to the end.
#pragma once

#include <string>
#include <string_view>

namespace Sistema {

/// Owns one open descriptor: closed when the object goes, unless handed on
/// with `rilascia`. Moves, never copies. An object made from a negative
/// number holds nothing.
class Descrittore {
public:
  Descrittore() = default;
  explicit Descrittore(int fd) : fd_(fd) {}
  ~Descrittore() { chiudi(); }
  Descrittore(Descrittore&& altro) noexcept : fd_(altro.rilascia()) {}
  Descrittore& operator=(Descrittore&& altro) noexcept;
  Descrittore(const Descrittore&) = delete;
  Descrittore& operator=(const Descrittore&) = delete;

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  /// Closes now; false when close reports an error, which after a write can
  /// mean the bytes did not reach the file. Holding nothing counts as true.
  bool chiudi();
  /// Hands the descriptor to the caller, who closes it.
  int rilascia();

private:
  int fd_ = -1;
};

/// Writes every byte of `testo` to `fd`, going on after short writes and
/// interrupted calls; false when a write fails.
bool scriviTutto(int fd, std::string_view testo);

/// Reads `fd` to its end, after what `testo` holds, going on after
/// interrupted calls; false when a read fails, with what came before the
/// failure kept.
bool leggiTutto(int fd, std::string& testo);

}  // namespace Sistema
