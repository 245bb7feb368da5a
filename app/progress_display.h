// What a silent run shows on its standard output: a progress bar redrawn in place (phase, percent,
// speed, size) when the output is a terminal, plain lines otherwise (one per phase change and per five
// percent). Used from the main thread only.
#pragma once

#include <cstdint>
#include <string>

class ProgressDisplay {
 public:
  explicit ProgressDisplay(bool terminal);

  // percent of the whole job (the bar of the window), the phase's name, and for the download the
  // bytes received so far and the expected total (0 when unknown).
  void Update(int percent, const std::string& phase, uint64_t bytes = 0, uint64_t total = 0);

  // A line of text below the bar (the bar is finished first when one is shown).
  void Line(const std::string& text);

  // Ends the bar's line, if one is drawn.
  void Finish();

  // "1.5 MiB" style size text.
  static std::string Size(uint64_t bytes);

 private:
  bool terminal_;
  bool barShown_ = false;
  int lastPercent_ = -100;
  std::string lastPhase_;
  uint32_t speedTick_ = 0;
  uint64_t speedBytes_ = 0;
  double speed_ = 0.0;  // bytes per second, smoothed
};
