// When DrumoApp's loop makes its next pass: every `ogni` seconds, sooner
// when something changed (a watched folder, an action in the panel), never
// two passes closer than `minimo`, so that a folder that changes without
// pause (a build running in a worktree) costs a few passes a second, not a
// core. Every moment is the monotonic clock's: a step of the wall clock
// neither stops the passes nor runs them back to back.
#pragma once

class Ritmo {
public:
  explicit Ritmo(double ogni, double minimo = 0.1) : ogni_(ogni), minimo_(minimo) {}

  /// A pass ended at `monotono`.
  void fatto(double monotono) {
    ultimo_ = monotono;
    svegliato_ = false;
  }
  /// Something changed: the next pass comes as soon as `minimo` allows.
  void sveglia() { svegliato_ = true; }
  /// True from a wake-up until the pass it brings.
  bool svegliato() const { return svegliato_; }

  /// Seconds to wait at `monotono` before the next pass; 0 when it is due.
  double attesa(double monotono) const {
    const double dopo = svegliato_ ? minimo_ : ogni_;
    const double resta = ultimo_ + dopo - monotono;
    return resta > 0 ? resta : 0;
  }

private:
  double ogni_;
  double minimo_;
  double ultimo_ = -1e300;
  bool svegliato_ = false;
};
