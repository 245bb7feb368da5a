// Frame-sequence animations: a label and a button that show numbered images one after another as
// their background, driven by timer 2100 on the control. Layout attributes (dynamic properties):
//   `sequencebkimage` (exact case): the frame pattern with one integer conversion, e.g.
//       "res\mainWnd\progressAnimate\%.3d.png";
//   `sequencecount`, `sequencespan` (decimal), `sequenceloop`, `autostart`, `sequenceround` (on unless
//       exactly "false"); these names in any letter case.
#pragma once

#include <QString>

#include <cstdint>

#include "toolkit/control_timer.h"
#include "toolkit/skin_widgets.h"

namespace skin {

constexpr int kSequenceTimerId = 2100;

struct SequenceState {
  std::uint32_t count = 0;
  bool loop = true;
  bool round = false;
  bool forward = true;
  std::uint32_t index = 0;
};

struct SequenceStep {
  enum Action { None, Show, Stop } action = None;
  std::uint32_t frame = 0;  // with Show
};

// One timer tick: which frame to show (and the index advanced past it), or Stop when the run has
// ended without loop (the last frame stays), or None for an empty pattern. Counts compare as
// unsigned 32-bit numbers, so a count of 0 never wraps. Round mode needs two frames to turn around;
// with fewer it wraps as without round.
SequenceStep SequenceTick(SequenceState& state, bool patternEmpty);

// The frame's path: `pattern` with its integer conversion (flags, width, precision; d, i, u, x or X)
// filled with `frame`; "%%" is a percent sign. Any other conversion is kept as text, so a pattern can
// never read arguments that are not there. At most 259 characters, as the frame buffer held.
QString FormatFramePath(const QString& pattern, std::uint32_t frame);

// What the two controls share; the control supplies where the frame goes.
class SequenceAnimator {
 public:
  explicit SequenceAnimator(QWidget* control, int defaultSpan, bool defaultRound);
  // Index 0, timer 2100 with the span. The direction is kept.
  void Start();
  void Stop();
  // Runs the auto-start attribute once the layout is built.
  void Init();
  void Tick();
  // Takes the sequence attributes out of a dynamic property change; true when it was one of them.
  bool ApplyProperty(const QByteArray& name);

  QString pattern() const { return pattern_; }
  void setPattern(const QString& pattern) { pattern_ = pattern; }
  int count() const { return int(state_.count); }
  void setCount(int count) { state_.count = std::uint32_t(count); }
  int span() const { return span_; }
  void setSpan(int span) { span_ = span; }
  const SequenceState& state() const { return state_; }

 private:
  QWidget* control_;
  QString pattern_;
  int span_;
  bool autoStart_ = false;
  SequenceState state_;
};

}  // namespace skin

class CSequenceLabelUI : public SkinLabel, public skin::ControlTimerTarget {
  Q_OBJECT
 public:
  static constexpr const char* kClassName = "SequenceLabel";
  explicit CSequenceLabelUI(QWidget* parent = nullptr);
  ~CSequenceLabelUI() override;
  QString GetClass() const { return QString::fromLatin1(kClassName); }
  skin::SequenceAnimator& animation() { return animation_; }
  void Start() { animation_.Start(); }
  void Stop() { animation_.Stop(); }
  void OnControlTimer(int id) override;

 protected:
  bool event(QEvent* e) override;

 private:
  skin::SequenceAnimator animation_;
};

class CSequenceButtonUI : public SkinButton, public skin::ControlTimerTarget {
  Q_OBJECT
 public:
  static constexpr const char* kClassName = "SequenceButton";
  explicit CSequenceButtonUI(QWidget* parent = nullptr);
  ~CSequenceButtonUI() override;
  QString GetClass() const { return QString::fromLatin1(kClassName); }
  skin::SequenceAnimator& animation() { return animation_; }
  void Start() { animation_.Start(); }
  void Stop() { animation_.Stop(); }
  void OnControlTimer(int id) override;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  skin::SequenceAnimator animation_;
};

// For a window's control factory: a sequence control for "SequenceLabel" or "SequenceButton" (any
// letter case), nullptr for any other class name.
namespace skin {

QWidget* CreateSequenceControl(const QString& className, QWidget* parent);

}  // namespace skin
