// Frame-sequence animations: the tick as a table, the frame path, and the controls on their timer.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <string>

#include "toolkit/sequence_controls.h"

namespace {

using skin::CreateSequenceControl;
using skin::FormatFramePath;
using skin::kSequenceTimerId;
using skin::SequenceState;
using skin::SequenceStep;
using skin::SequenceTick;

// Runs `ticks` ticks and writes the frames shown, "S" where the run stops (and ends).
std::string Ticks(SequenceState s, int ticks, bool patternEmpty = false) {
  std::string out;
  for (int t = 0; t < ticks; ++t) {
    SequenceStep step = SequenceTick(s, patternEmpty);
    if (step.action == SequenceStep::None) {
      out += "-";
    } else if (step.action == SequenceStep::Stop) {
      out += "S";
      break;
    } else {
      out += std::to_string(step.frame);
    }
  }
  return out;
}

SequenceState State(std::uint32_t count, bool loop, bool round) {
  SequenceState s;
  s.count = count;
  s.loop = loop;
  s.round = round;
  return s;
}

TEST(SequenceTick, ShowsFramesInOrder) {
  struct Case {
    std::uint32_t count;
    bool loop, round;
    int ticks;
    const char* frames;
  };
  const Case cases[] = {
      {3, true, false, 8, "01201201"},
      {3, false, false, 8, "012S"},
      {3, true, true, 10, "0121012101"},
      {3, false, true, 10, "0121S"},
      {4, true, true, 10, "0123210123"},
      {1, true, false, 4, "0000"},
      {1, false, false, 4, "0S"},
      {0, true, false, 12, "01234567891011"},  // a count of 0 never wraps
      {0, false, true, 5, "01234"},
      // Round needs two frames to turn; with one it wraps as without round.
      {1, true, true, 4, "0000"},
      {1, false, true, 4, "0S"},
      {2, true, true, 6, "010101"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ticks(State(c.count, c.loop, c.round), c.ticks), c.frames)
        << "count " << c.count << " loop " << c.loop << " round " << c.round;
  }
}

TEST(SequenceTick, EmptyPatternDoesNothing) {
  SequenceState s = State(3, false, true);
  EXPECT_EQ(Ticks(s, 5, true), "-----");
  SequenceTick(s, true);
  EXPECT_EQ(s.index, 0u);
  EXPECT_TRUE(s.forward);
}

TEST(SequenceTick, StartKeepsTheDirection) {
  SequenceState s = State(3, true, true);
  Ticks(s, 0);
  for (int i = 0; i < 4; ++i) SequenceTick(s, false);  // 0 1 2 1: now going back
  EXPECT_FALSE(s.forward);
  s.index = 0;  // Start
  SequenceStep step = SequenceTick(s, false);
  EXPECT_EQ(step.frame, 0u);
  EXPECT_TRUE(s.forward);
}

TEST(FramePath, FillsTheOneIntegerConversion) {
  struct Case {
    const char* pattern;
    std::uint32_t frame;
    const char* path;
  };
  const Case cases[] = {
      {"res\\mainWnd\\progressAnimate\\%.3d.png", 7, "res\\mainWnd\\progressAnimate\\007.png"},
      {"res/anim/%03d.png", 12, "res/anim/012.png"},
      {"f%d.png", 1234, "f1234.png"},
      {"f%x.png", 255, "fff.png"},
      {"100%%/%d.png", 3, "100%/3.png"},
      {"%s%n%p.png", 3, "%s%n%p.png"},  // never reads what is not there
      {"%d-%d.png", 5, "5-%d.png"},
      {"no conversion.png", 9, "no conversion.png"},
      {"tail%", 1, "tail%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFramePath(QString::fromUtf8(c.pattern), c.frame).toStdString(), c.path) << c.pattern;
  }
  EXPECT_EQ(FormatFramePath(QString(300, QLatin1Char('a')) + QStringLiteral("%d"), 1).size(), 259);
}

TEST(SequenceControls, AttributesInAnyCaseAndTheTimer) {
  CSequenceLabelUI label;
  label.setProperty("sequencebkimage", "res\\anim\\%.3d.png");
  label.setProperty("SequenceCount", "3");
  label.setProperty("SEQUENCESPAN", "5");
  label.setProperty("SequenceLoop", "False");  // anything but exactly "false" keeps loop on
  label.setProperty("sequenceround", "true");
  label.setProperty("SequenceBkImage", "ignored: this one is compared with its case");
  EXPECT_EQ(label.animation().pattern(), QStringLiteral("res\\anim\\%.3d.png"));
  EXPECT_EQ(label.animation().count(), 3);
  EXPECT_EQ(label.animation().span(), 5);
  EXPECT_TRUE(label.animation().state().loop);
  EXPECT_TRUE(label.animation().state().round);
  EXPECT_EQ(label.GetClass(), QStringLiteral("SequenceLabel"));

  label.Start();
  EXPECT_TRUE(skin::HasTimer(&label, kSequenceTimerId));
  // A tick of any timer on the control advances the animation.
  label.OnControlTimer(10);
  EXPECT_EQ(skin::BkImage(&label), QStringLiteral("res\\anim\\000.png"));
  label.OnControlTimer(kSequenceTimerId);
  EXPECT_EQ(skin::BkImage(&label), QStringLiteral("res\\anim\\001.png"));

  // The timer itself drives it: without loop and round the run ends on the last frame.
  label.setProperty("sequenceloop", "false");
  label.setProperty("sequenceround", "false");
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!skin::HasTimer(&label, kSequenceTimerId)) loop.quit();
  });
  poll.start(5);
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_FALSE(skin::HasTimer(&label, kSequenceTimerId));
  EXPECT_EQ(skin::BkImage(&label), QStringLiteral("res\\anim\\002.png"));
}

TEST(SequenceControls, StopsByItselfWithoutLoop) {
  CSequenceButtonUI button;
  EXPECT_EQ(button.animation().span(), 60);
  EXPECT_TRUE(button.animation().state().round);
  button.setProperty("sequencebkimage", "f%d.png");
  button.setProperty("sequencecount", "2");
  button.setProperty("sequenceloop", "false");
  button.setProperty("sequenceround", "false");
  button.Start();
  for (int i = 0; i < 3; ++i) button.OnControlTimer(kSequenceTimerId);
  EXPECT_EQ(skin::BkImage(&button), QStringLiteral("f1.png"));
  EXPECT_FALSE(skin::HasTimer(&button, kSequenceTimerId));
}

TEST(SequenceControls, FactoryComparesClassNamesWithoutCase) {
  for (const char* name : {"SequenceLabel", "sequencelabel", "SEQUENCELABEL"}) {
    std::unique_ptr<QWidget> w(CreateSequenceControl(QString::fromLatin1(name), nullptr));
    EXPECT_TRUE(qobject_cast<CSequenceLabelUI*>(w.get())) << name;
  }
  std::unique_ptr<QWidget> b(CreateSequenceControl(QStringLiteral("sequenceButton"), nullptr));
  EXPECT_TRUE(qobject_cast<CSequenceButtonUI*>(b.get()));
  EXPECT_EQ(CreateSequenceControl(QStringLiteral("SequenceLabels"), nullptr), nullptr);
}

}  // namespace
