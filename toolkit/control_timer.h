// Timers on controls, identified by the ids the program gives them. When one fires, the control's
// window gets the notification "timer" (sender the control, value the id), and a control that
// implements ControlTimerTarget gets the tick itself afterwards. A control's timers die with it.
// Window thread only.
#pragma once

#include <QWidget>

namespace skin {

class ControlTimerTarget {
 public:
  virtual ~ControlTimerTarget() = default;
  virtual void OnControlTimer(int id) = 0;
};

// Starts (or restarts with the new period) timer `id` on `control`. Periods above 0x7FFFFFFF ms are
// clamped to it. False for a null control.
bool SetTimer(QWidget* control, int id, quint32 periodMs);
void KillTimer(QWidget* control, int id);
bool HasTimer(const QWidget* control, int id);

}  // namespace skin
