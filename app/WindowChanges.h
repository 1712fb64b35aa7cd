// What an action on the window's record changed, for the window to repaint:
// job control and the shell actions report it, and the window's controls
// decide what to invalidate. Calls go one way, from the window down.
#pragma once

enum WindowChange : unsigned {
  kNothingChanged = 0,
  kControlsChanged = 1u << 0,    // captions and enabled states (the text column with them)
  kTextColumnChanged = 1u << 1,  // the stage label, the progress and the status line
  kFooterChanged = 1u << 2,      // the version and the package size
  kDiscordChanged = 1u << 3,     // the Discord button's link
  kWindowHidden = 1u << 4,       // closing: the window leaves the screen while its job stops
};

using WindowChanges = unsigned;
